#!/usr/bin/env bash
# Runs web_price_check.py (its arguments passed on) with Debian's Python,
# Chromium, Chromium's WebDriver and the Selenium bindings. Without them it
# says which packages are missing and is skipped (exit 77) on a developer's
# machine; in CI (CI set, or SPR_WERROR=ON as .ci/run exports it) it fails.
set -uo pipefail
# Debian's own python3: the Selenium bindings are a Debian package, which
# another python3 first on PATH (pyenv's, a venv's) does not see.
python=/usr/bin/python3
missing=()
[ -x "$python" ] || missing+=(python3)
[ -x /usr/bin/chromium ] || missing+=(chromium)
[ -x /usr/bin/chromedriver ] || missing+=(chromium-driver)
{ [ -x "$python" ] && "$python" -c 'import selenium'; } 2>/dev/null ||
  missing+=(python3-selenium)
if [ ${#missing[@]} -gt 0 ]; then
  must_run=false
  case "${CI:-}" in "" | false | 0) ;; *) must_run=true ;; esac
  case "${SPR_WERROR:-}" in
    [Oo][Nn] | 1 | [Tt][Rr][Uu][Ee]) must_run=true ;;
  esac
  reason="missing Debian packages: ${missing[*]}"
  reason+=" (scripts/install-deps.sh installs them)"
  if "$must_run"; then
    echo "FAILED: $reason" >&2
    exit 1
  fi
  echo "SKIPPED: $reason"
  exit 77
fi
exec "$python" "$(dirname "$0")/web_price_check.py" "$@"
