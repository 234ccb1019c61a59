#!/usr/bin/env bash
# Runs a Windows program under wine64 in the given prefix, making the
# prefix on first use:
#   scripts/wine-run.sh PREFIX PROGRAM.exe [ARGS...]
# A new prefix gets the crash debugger switched off (a crash must stay a
# failure, not become exit code 0 after a debugger dialog). One wineserver
# is kept for the prefix (wineserver -p) so each program starts quickly;
# whoever made the prefix ends it with: WINEPREFIX=PREFIX wineserver -k.
# Exit codes come back cut to 8 bits.
# With SPR_WINE_SERVICES_LOG=FILE, the services the prefix's service
# manager starts (they inherit its standard error and WINEDEBUG) write wine's
# error messages to FILE, among them what they report to the Event Log
# (wine keeps no Event Log: its ReportEventW writes an error entry as
# "err:eventlog:ReportEventW" there). It takes effect when this starts the
# prefix's wineserver.
set -euo pipefail
prefix=${1:?usage: $0 PREFIX PROGRAM [ARGS...]}
shift
mkdir -p "$prefix"
export WINEPREFIX=$(cd "$prefix" && pwd)
export WINEDEBUG=${WINEDEBUG:--all}
export WINEARCH=win64
# Debian's wine64 package keeps wine64 and wineserver here.
export PATH=/usr/lib/wine:$PATH
# No Mono or Gecko installer dialogs when the prefix is made.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

wine_prepare() {
  if [ -f "$WINEPREFIX/.spr-ready" ]; then
    return 0
  fi
  wine64 wineboot -i </dev/null >/dev/null 2>&1
  wine64 reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
    /v Debugger /t REG_SZ /d '' /f >/dev/null 2>&1
  wine64 reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
    /v Auto /t REG_SZ /d 0 /f >/dev/null 2>&1
  # Making a prefix leaves two service managers running, each answering
  # for its own list of services: end that wine, so the next start has one.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  touch "$WINEPREFIX/.spr-ready"
}

# Whether the prefix's wineserver runs: Debian's wine keeps the name of its
# folder below /tmp in the prefix, and the server's socket there.
server_running() {
  local tmp id
  tmp=$(cat "$WINEPREFIX/wineserver" 2>/dev/null) || return 1
  id=$(stat -c '%d %i' "$WINEPREFIX")
  # shellcheck disable=SC2086  # two numbers
  [ -S "/tmp/$tmp/server-$(printf '%x-%x' $id)/socket" ]
}

# Several tests may start at once: one of them makes the prefix. The
# wineserver must not inherit the lock or the caller's output pipes (CTest
# would wait for them to close).
exec 9>"$WINEPREFIX.lock"
flock 9
wine_prepare </dev/null 9>&-
if ! server_running; then
  # The prefix's wineserver, kept running, and its own processes (service
  # manager, devices): started here, not under the first program, whose
  # output pipes they would hold open for as long as they run.
  wineserver -p </dev/null >/dev/null 2>&1 9>&- || true
  if [ -n "${SPR_WINE_SERVICES_LOG:-}" ]; then
    WINEDEBUG=-all,err+eventlog wine64 wineboot </dev/null >/dev/null \
      2>>"$SPR_WINE_SERVICES_LOG" 9>&- || true
  else
    wine64 wineboot </dev/null >/dev/null 2>&1 9>&- || true
  fi
fi
flock -u 9
exec 9>&-
exec wine64 "$@"
