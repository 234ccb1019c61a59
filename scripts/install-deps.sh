#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing;
# with arguments, those packages instead.
#   scripts/install-deps.sh [PACKAGE...]
set -euo pipefail
packages=(g++ cmake make libgtest-dev libgmock-dev libsqlite3-dev sqlite3
  libbenchmark-dev systemd pkgconf libmicrohttpd-dev)
# The browser test: headless Chromium driven over WebDriver, and a font with
# the Polish letters for its screenshots.
packages+=(chromium chromium-driver python3-selenium fonts-dejavu-core)
[ $# -gt 0 ] && packages=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing Debian packages: ${missing[*]}; installing them needs root:" \
      "sudo scripts/install-deps.sh ${missing[*]}" >&2
    exit 1
  fi
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
