#!/usr/bin/env bash
# The Windows service end to end, under wine64, in a prefix made fresh for
# this run:
#   scripts/windows-service-e2e.sh BUILD_DIR SOURCE_DIR
# A copy of build/bin with the demo settings and price file is installed
# with INSTALL, its registration is read back from the registry, the
# service is started through the service manager and must pass through
# START_PENDING (the demo price file is imported during the start) to
# RUNNING; a checker query is sent from Linux over TCP to spr_lan.dll; it
# is paused and continued; the log must show the start, the import and the
# lookup; the service is
# stopped (STOPPED, exit code 0, END JOB logged) and removed with
# UNINSTALL. A failed start (no spr_lan.dll) must end STOPPED with the
# service-specific exit code, and a start from a console must say at once
# how to install. The service is removed and wine ended whatever happens.
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR SOURCE_DIR}" && pwd)
source_dir=$(cd "${2:?usage: $0 BUILD_DIR SOURCE_DIR}" && pwd)

work=$build/e2e
prefix=$work/prefix
install=$work/install
# Every wine command is bounded, so a hang fails the test instead.
run() { timeout 300 "$source_dir/scripts/wine-run.sh" "$prefix" "$@"; }
ctl() { run "$build/tests/service-ctl.exe" "$@"; }

# shellcheck source=scripts/check-lib.sh
. "$source_dir/scripts/check-lib.sh"

teardown() {
  if [ -d "$prefix" ]; then
    run "$install/sprawdzarka.exe" UNINSTALL SILENT >/dev/null 2>&1 || true
    WINEPREFIX=$prefix /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  fi
}
trap teardown EXIT

# A fresh prefix and installation folder for every run: a service
# installed for automatic start would otherwise come back with the next
# wine command.
if [ -d "$prefix" ]; then
  WINEPREFIX=$prefix /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
fi
rm -rf "$work"
mkdir -p "$install"
cp "$build/bin/sprawdzarka.exe" "$build/bin/spr_lan.dll" "$install/"
cp "$source_dir/demo/pomo.ini" "$source_dir/demo/till.ok" "$install/"
# Any free port; spr_lan's start line in the log tells which.
printf 'listen = 127.0.0.1:0\r\n' >"$install/spr_lan.ini"

# Started from a console, not by the service manager: help at once.
set +e
console=$(timeout 120 "$source_dir/scripts/wine-run.sh" "$prefix" \
  "$install/sprawdzarka.exe" 2>&1)
console_code=$?
set -e
check "a console start exits at once with 2 (got $console_code)" \
  test "$console_code" = 2
check "a console start says how to install" \
  contains "$console" "sprawdzarka.exe INSTALL"

check "INSTALL SILENT prints nothing" \
  test -z "$(run "$install/sprawdzarka.exe" INSTALL SILENT)"
check "UNINSTALL SILENT prints nothing" \
  test -z "$(run "$install/sprawdzarka.exe" UNINSTALL SILENT)"
installed=$(run "$install/sprawdzarka.exe" INSTALL)
echo "INSTALL said: $installed"
check "INSTALL tells the user" contains "$installed" "Service1"

key='HKLM\System\CurrentControlSet\Services\Service1'
registry=$(run reg query "$key" | tr -d '\r')
echo "$registry"
check_registration "$registry"
check "the program's own path" contains "$registry" 'install\sprawdzarka.exe"'

# Start through the service manager: the demo price file is imported
# within the start (10 s settle), which the manager sees as START_PENDING.
check "the service manager starts Service1" ctl start Service1
states=$(ctl wait Service1 RUNNING 180 | tr -d '\r' || true)
echo "states: $(tr '\n' ',' <<<"$states")"
check "START_PENDING while the start works" contains "$states" "START_PENDING"
check "RUNNING after the start" contains "$states" "RUNNING 0 0"

port=$(cat "$install"/LOG/*.log | tr -d '\r' |
  sed -n 's/.*spr_lan listening on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' |
  tail -n 1)
echo "spr_lan listens on port ${port:-?}"
answer=""
if [ -n "$port" ] && exec 3<>"/dev/tcp/127.0.0.1/$port"; then
  printf '5901234123457\r\n' >&3
  IFS= read -r -t 60 answer <&3 || true
  exec 3>&-
fi
answer=${answer%$'\r'}
echo "answer: [$answer]"
check "the checker's answer is the imported article" \
  contains "$answer" "MLEKO 3,2% 1L"
check "... with its price" contains "$answer" "2,99"

# Pause and continue are taken; the checkers are answered throughout.
check "the service manager pauses Service1" ctl pause Service1
check "PAUSED" contains "$(ctl wait Service1 PAUSED 60 | tr -d '\r' || true)" PAUSED
check "the service manager continues Service1" ctl continue Service1
check "RUNNING again" \
  contains "$(ctl wait Service1 RUNNING 60 | tr -d '\r' || true)" RUNNING

check "the service manager stops Service1" ctl stop Service1
stopped=$(ctl wait Service1 STOPPED 120 | tr -d '\r' || true)
check "STOPPED with exit code 0" contains "$stopped" "STOPPED 0 0"

log=$(cat "$install"/LOG/*.log 2>/dev/null | tr -d '\r' || true)
echo "--- log"
echo "$log"
echo "---"
check "log: OK START" contains "$log" "IP = ----------, OK START !!!"
check "log: the import" contains "$log" "Fill.ok - OK SizeOfFile: "
check "log: the import's summary" contains "$log" "Inserted = "
check "log: the lookup with the checker's address" \
  contains "$log" "IP = 127.0.0.1, EAN: 5901234123457"
check "log: END JOB" contains "$log" "IP = ----------, END JOB !!!"
check "log lines end with CR LF" grep -q $'\r$' "$install"/LOG/*.log

# A failed start: without spr_lan.dll the service stops again at once,
# STOPPED with the service-specific exit code (1066, 1).
rm "$install/spr_lan.dll"
ctl start Service1 || true
ctl wait Service1 STOPPED 120 >/dev/null || true
sleep 1
final=$(ctl state Service1 | tr -d '\r')
echo "failed start: $final"
check "a failed start ends STOPPED, service-specific exit code 1" \
  test "$final" = "STOPPED 1066 1"
check "log: the missing library" \
  grep -q "Brak biblioteki spr_lan.dll" "$install"/LOG/*.log

removed=$(run "$install/sprawdzarka.exe" UNINSTALL)
echo "UNINSTALL said: $removed"
check "UNINSTALL tells the user" contains "$removed" "removed"
check "Service1 is gone" test "$(ctl state Service1 | tr -d '\r')" = NOT_INSTALLED

echo "$failures failed"
[ "$failures" = 0 ]
