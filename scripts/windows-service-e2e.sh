#!/usr/bin/env bash
# The Windows service end to end, under wine64, in a prefix made fresh for
# this run:
#   scripts/windows-service-e2e.sh BUILD_DIR SOURCE_DIR
# A copy of build/bin is installed with INSTALL in a folder with Polish
# letters ("Program Files/Sklep Łódź/Sprawdzarka") under the ANSI code page
# 1252, which lacks some of them; its pomo.ini is saved as Notepad saves it
# (UTF-8 with a byte-order mark) and names a price-file folder with Polish
# letters, which holds the demo price file. Its registration is read back
# from the registry, the service is started through the service manager
# and must reach RUNNING with spr_lan.ini's settings; the demo price file
# is imported right after (its 10 s settle no longer keeps the service
# starting); then a checker query
# is sent from Linux over TCP to spr_lan.dll; it is paused and continued;
# the log must show the start, the import and the lookup; the service is
# stopped (STOPPED, exit code 0, END JOB logged). A start applies a price
# list that the till writes anew with copy /y during its import: one
# version whole, never a mix. A bad key in spr_lan.ini
# and a missing spr_lan.dll must each end a start STOPPED with the
# service-specific exit code; then UNINSTALL removes it. A start from a
# console must say at once how to install, without waiting on the service
# manager, while one started by a double click (a console of its own)
# waits for a key; INSTALL USER= is refused; messages in a console show the
# folder's letters. INSTALL stores the recovery actions where Windows keeps
# them (wine's service manager neither carries them out nor reads them
# back), registers the Event Log source, and can be run again; the failed
# starts' reasons reach the Event Log (wine keeps none: its ReportEventW
# writes them among the services' error messages). A stop is taken during
# the start. The service is removed and wine ended whatever happens.
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR SOURCE_DIR}" && pwd)
source_dir=$(cd "${2:?usage: $0 BUILD_DIR SOURCE_DIR}" && pwd)

work=$build/e2e
prefix=$work/prefix
install="$work/Program Files/Sklep Łódź/Sprawdzarka"
till_dir="$work/Kasa Żółć"
# The C locale: wine takes the ANSI code page 1252 from it, which has ó but
# neither Ł nor ź, and a UTF-8 terminal.
export LC_ALL=C.UTF-8
# Every wine command is bounded, so a hang fails the test instead.
run() { timeout 300 "$source_dir/scripts/wine-run.sh" "$prefix" "$@"; }
# A program in a console: a terminal here, which wine's console writes in
# UTF-8 whatever the code pages; it breaks lines at 80 columns, so the line
# breaks are dropped.
run_in_console() {
  timeout 300 script -q -e -c "$(printf '%q ' \
    "$source_dir/scripts/wine-run.sh" "$prefix" "$@")" /dev/null </dev/null |
    tr -d '\r\n'
}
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
mkdir -p "$install" "$till_dir"
# What the services report to the Event Log (scripts/wine-run.sh).
export SPR_WINE_SERVICES_LOG=$work/services.err
event_log() { tr -d '\r' <"$SPR_WINE_SERVICES_LOG" | grep 'err:eventlog' || true; }
cp "$build/bin/sprawdzarka.exe" "$build/bin/spr_lan.dll" "$install/"
cp "$source_dir/demo/till.ok" "$till_dir/"
# pomo.ini as Notepad saves it: UTF-8 with a byte-order mark, CR LF.
{
  printf '\xEF\xBB\xBFTillDir=Z:%s\r\n' "${till_dir//\//\\}"
  tail -n +2 "$source_dir/demo/pomo.ini" | sed 's/$/\r/'
} >"$install/pomo.ini"
# Any free port, and the checkers' network; spr_lan's start line in the
# log tells which port, and that the allow list was read.
printf 'listen = 127.0.0.1:0\r\nallow = 127.0.0.0/8\r\n' >"$install/spr_lan.ini"

acp=$(run reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' \
  /v ACP | tr -d '\r' | awk '$1 == "ACP" { print $3 }')
check "the ANSI code page is 1252 (got $acp)" test "$acp" = 1252

# Started from a console, not by the service manager: help at once, not
# after the service manager's control pipe was waited for in vain (wine's
# dispatcher waits 10 s for it); its trace shows whether it was asked.
console_start() {  # console_start WHEN
  local output code
  set +e
  output=$(WINEDEBUG=+service run_in_console "$install/sprawdzarka.exe")
  code=$?
  set -e
  check "a console start $1 exits with 2 (got $code)" test "$code" = 2
  check "a console start $1 says how to install" \
    contains "$output" "sprawdzarka.exe INSTALL"
  check "a console start $1 does not wait for the control dispatcher" \
    bash -c '! grep -q StartServiceCtrlDispatcher <<<"$1"' _ "$output"
}
console_start "before INSTALL"

# A double click gives the program a console of its own, which closes when
# it ends: it waits for a key (`start` makes such a console). Killed here.
mkdir -p "$work/double-click"
cp "$install/sprawdzarka.exe" "$work/double-click/"
set +e
timeout 10 "$source_dir/scripts/wine-run.sh" "$prefix" cmd /c start /wait \
  "Z:${work//\//\\}\\double-click\\sprawdzarka.exe" >/dev/null 2>&1
waited=$?
set -e
check "started by a double click it waits for a key (still open after 10 s)" \
  test "$waited" = 124
run taskkill /f /im sprawdzarka.exe >/dev/null 2>&1 || true
# Without a console (output into a pipe) the dispatcher tells.
set +e
piped=$(run "$install/sprawdzarka.exe" 2>&1)
piped_code=$?
set -e
check "a start without a console exits with 2 (got $piped_code)" \
  test "$piped_code" = 2
check "... and says how to install" contains "$piped" "sprawdzarka.exe INSTALL"

set +e
user=$(run "$install/sprawdzarka.exe" INSTALL USER=kasa 2>&1)
user_code=$?
set -e
echo "INSTALL USER=kasa said: $user"
check "INSTALL USER= is refused (exit $user_code)" test "$user_code" != 0
check "... with one line saying why" \
  test "$(grep -c . <<<"$user")" = 1 -a -n "$(grep -F 'USER=' <<<"$user")"
check "... and installs nothing" \
  test "$(ctl state Service1 | tr -d '\r')" = NOT_INSTALLED
usage=$(run "$install/sprawdzarka.exe" /bogus 2>&1 || true)
check "the usage text offers no USER= on Windows" \
  bash -c 'grep -q "usage: sprawdzarka \[INSTALL | UNINSTALL\]" <<<"$1"' _ "$usage"

check "INSTALL SILENT prints nothing" \
  test -z "$(run "$install/sprawdzarka.exe" INSTALL SILENT)"
check "UNINSTALL SILENT prints nothing" \
  test -z "$(run "$install/sprawdzarka.exe" UNINSTALL SILENT)"
installed=$(run "$install/sprawdzarka.exe" INSTALL)
echo "INSTALL said: $installed"
check "INSTALL tells the user" contains "$installed" "Service1"
check "... with the folder's letters, as UTF-8 into a pipe" \
  contains "$installed" 'Sklep Łódź\Sprawdzarka\sprawdzarka.exe'
# In a console the text goes as UTF-16, so no code page changes a letter.
run "$install/sprawdzarka.exe" UNINSTALL SILENT
in_console=$(run_in_console "$install/sprawdzarka.exe" INSTALL)
echo "INSTALL in a console said: $in_console"
check "... and in a console" contains "$in_console" 'Sklep Łódź'
console_start "with the service installed and stopped"

key='HKLM\System\CurrentControlSet\Services\Service1'
registry=$(run reg query "$key" | tr -d '\r')
echo "$registry"
check_registration "$registry"
check_recovery_actions "$registry"
# reg writes into a pipe in the OEM code page: the path's letters are
# other bytes there, matched as any.
source_key='HKLM\System\CurrentControlSet\Services\EventLog\Application\Service1'
events=$(run reg query "$source_key" | tr -d '\r')
echo "$events"
check "the Event Log source Service1 with the program as its message file" \
  env LC_ALL=C grep -Eaq \
  'EventMessageFile +REG_EXPAND_SZ +Z:.*Sprawdzarka.sprawdzarka[.]exe$' \
  <<<"$events"
# Again, with spr_lan.ini listening on fixed ports: the firewall's rules
# follow them (wine's netsh takes the rules and keeps none; their text is
# checked by FirewallTest).
cp "$install/spr_lan.ini" "$work/spr_lan.ini.kept"
printf 'listen = 127.0.0.1:9101\r\nudp_listen = 127.0.0.1:9102\r\n' \
  >"$install/spr_lan.ini"
again=$(run "$install/sprawdzarka.exe" INSTALL)
cp "$work/spr_lan.ini.kept" "$install/spr_lan.ini"
echo "INSTALL again said: $again"
check "INSTALL over an installed service renews it" \
  contains "$again" "installed again"
check "... and opens the firewall for spr_lan.ini's ports" \
  contains "$again" "rules Service1: TCP 9101, UDP 9102"
# reg writes into a pipe in the OEM code page, which has no Ł or ź: only a
# console shows the path as it is registered.
check "the program's own path, letters and all" \
  contains "$(run_in_console reg query "$key" /v ImagePath)" \
  'Program Files\Sklep Łódź\Sprawdzarka\sprawdzarka.exe"'

# Start through the service manager: RUNNING as soon as checkers are
# answered; the demo price file is imported after it (10 s settle).
check "the service manager starts Service1" ctl start Service1
states=$(ctl wait Service1 RUNNING 180 | tr -d '\r' || true)
echo "states: $(tr '\n' ',' <<<"$states")"
check "RUNNING after the start" contains "$states" "RUNNING 0 0"
imported() { cat "$install"/LOG/*.log 2>/dev/null | grep -q "Inserted = "; }
for _ in $(seq 600); do imported && break; sleep 0.2; done
check "the price file imported after RUNNING" imported
console_start "while the service runs"

port=$(cat "$install"/LOG/*.log 2>/dev/null | tr -d '\r' |
  sed -n 's/.*spr_lan listening on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' |
  tail -n 1 || true)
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

# checker-sim.exe's Polish letters: on a console whatever its code page
# (CP852, a Polish console's, and 65001), UTF-8 into a pipe. Wine's console
# shows in this terminal, as UTF-8, what the program's bytes or UTF-16 mean
# in the console's code page: UTF-8 bytes under CP852 would show MAS┼üO.
sim="Z:${build//\//\\}\\bin\\checker-sim.exe --port ${port:-9101} 5900000000017"
for code_page in 852 65001; do
  shown=$(run_in_console cmd /c "chcp $code_page >nul & $sim")
  echo "checker-sim.exe under chcp $code_page: $shown"
  check "checker-sim.exe under chcp $code_page shows MASŁO" \
    contains "$shown" "MASŁO EXTRA"
done
piped=$(run "$build/bin/checker-sim.exe" --port "${port:-9101}" 5900000000017 |
  tr -d '\r' || true)
check "checker-sim.exe into a pipe writes UTF-8" contains "$piped" "MASŁO EXTRA"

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
check "log: spr_lan.ini beside spr_lan.dll was read (its allow list)" \
  contains "$log" "127.0.0.0/8"
check "log: the import" contains "$log" "Fill.ok - OK SizeOfFile: "
check "log: the import's summary" contains "$log" "Inserted = "
check "log: the lookup with the checker's address" \
  contains "$log" "IP = 127.0.0.1, EAN: 5901234123457"
check "log: END JOB" contains "$log" "IP = ----------, END JOB !!!"
check "log lines end with CR LF" grep -q $'\r$' "$install"/LOG/*.log

# The till writes till.ok anew with copy /y while the service applies it
# right after its start:
# the version read is applied whole, or (copied before it was read) none;
# never a mix. The next start applies the new version.
price_list() {  # price_list NAME PRICE: 2000 records
  local i
  for ((i = 0; i < 2000; i++)); do
    printf '0159100000%05d%-20s%08d\r\n' "$i" "$1 $i" "$2"
  done
}
ask() {  # ask CODE: the answer, on the port of the last start
  local port reply=""
  port=$(cat "$install"/LOG/*.log 2>/dev/null | tr -d '\r' |
    sed -n 's/.*spr_lan listening on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' |
    tail -n 1 || true)
  if [ -n "$port" ] && exec 3<>"/dev/tcp/127.0.0.1/$port"; then
    printf '%s\r\n' "$1" >&3
    IFS= read -r -t 60 reply <&3 || true
    exec 3>&-
  fi
  printf '%s' "${reply%$'\r'}"
}
ask_after_import() {  # ask_after_import CODE: the answer once no import runs
  local reply i
  for ((i = 0; i < 600; i++)); do
    reply=$(ask "$1")
    contains "$reply" "*** IMPORT ***" || break
    sleep 0.5
  done
  printf '%s' "$reply"
}
price_list NNNA 1700 >"$till_dir/till.ok"
touch -d '2012-02-03 04:05:06' "$till_dir/till.ok"
price_list NNNB 2900 >"$till_dir/next.ok"
touch -d '2012-02-03 04:06:00' "$till_dir/next.ok"
imports() { cat "$install"/LOG/*.log | grep -c "Fill.ok - OK" || true; }
await_import() {  # await_import COUNT: until more than COUNT imports began
  local i
  for ((i = 0; i < 1200; i++)); do
    [ "$(imports)" -gt "$1" ] && return 0
    sleep 0.1
  done
  return 1
}
before=$(imports)
check "the service manager starts Service1 with a new price list" \
  ctl start Service1
await_import "$before" || true
sleep 0.5  # about a quarter of the import
win_till="Z:${till_dir//\//\\}"
check "copy /y writes till.ok anew" \
  run cmd /c copy /y "$win_till\\next.ok" "$win_till\\till.ok"
ctl wait Service1 RUNNING 180 >/dev/null || true
first=$(ask_after_import 5910000000000)
last=$(ask 5910000001999)
echo "rewritten during the import: [$first] [$last]"
if contains "$first" "NNNA 0"; then
  check "... the version read is applied whole" contains "$last" "NNNA 1999"
else
  check "... or none of it" contains "$last" "BRAK TOWARU"
fi
check "... and no name of the next one" \
  bash -c '! grep -q NNNB <<<"$1$2"' _ "$first" "$last"
ctl stop Service1 >/dev/null
ctl wait Service1 STOPPED 120 >/dev/null || true
before=$(imports)
check "the service manager starts Service1 again" ctl start Service1
ctl wait Service1 RUNNING 180 >/dev/null || true
await_import "$before" || true
first=$(ask_after_import 5910000000000)
last=$(ask 5910000001999)
echo "at the next start: [$first] [$last]"
check "... the new version is applied whole" \
  contains "$first$last" "NNNB 0"
check "... to its last record" contains "$last" "NNNB 1999"
ctl stop Service1 >/dev/null
ctl wait Service1 STOPPED 120 >/dev/null || true

# A failed start stops the service again at once, STOPPED with the
# service-specific exit code (1066, 1).
failed_start() {  # failed_start WHY LOG_TEXT
  ctl start Service1 || true
  ctl wait Service1 STOPPED 120 >/dev/null || true
  sleep 1
  local final
  final=$(ctl state Service1 | tr -d '\r')
  echo "failed start ($1): $final"
  check "$1: the start fails, STOPPED, service-specific exit code 1" \
    test "$final" = "STOPPED 1066 1"
  check "$1: logged" grep -q "$2" "$install"/LOG/*.log
}
printf 'listen = 127.0.0.1:0\r\ncolour = blue\r\n' >"$install/spr_lan.ini"
failed_start "a bad key in spr_lan.ini" "unknown key .colour."
rm "$install/spr_lan.dll"
failed_start "without spr_lan.dll" "Brak biblioteki spr_lan.dll"
echo "--- the Event Log (wine's trace of ReportEventW)"
event_log
check "Event Log: the failed start's reason" \
  contains "$(event_log)" "unknown key 'colour'"
check "Event Log: the library that cannot be loaded" \
  contains "$(event_log)" 'checker library: .\\spr_lan.dll: '
check "Event Log: nothing said of TillDir, which has Polish letters and is read" \
  bash -c '! grep -q "TillDir" <<<"$1"' _ "$(event_log)"

# A stop during the start: the stand-in library's start waits while
# spr_test_hold_start is there.
cp "$build/tests/test_spr_lan.dll" "$install/spr_lan.dll"
touch "$install/spr_test_hold_start"
ctl start Service1 || true
check "START_PENDING while the library's start waits" \
  contains "$(ctl wait Service1 START_PENDING 60 | tr -d '\r' || true)" \
  START_PENDING
check "a stop is taken during the start" ctl stop Service1
check "... STOP_PENDING" \
  contains "$(ctl wait Service1 STOP_PENDING 60 | tr -d '\r' || true)" \
  STOP_PENDING
rm "$install/spr_test_hold_start"
check "... and the service stops, exit code 0" \
  contains "$(ctl wait Service1 STOPPED 120 | tr -d '\r' || true)" \
  "STOPPED 0 0"

removed=$(run "$install/sprawdzarka.exe" UNINSTALL)
echo "UNINSTALL said: $removed"
check "UNINSTALL tells the user" contains "$removed" "removed"
check "Service1 is gone" test "$(ctl state Service1 | tr -d '\r')" = NOT_INSTALLED
check "... and its Event Log source" not_found run reg query "$source_key"

echo "$failures failed"
[ "$failures" = 0 ]
