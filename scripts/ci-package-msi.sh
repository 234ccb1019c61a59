#!/usr/bin/env bash
# The Windows installer proven under wine's own installer:
#   scripts/ci-package-msi.sh
# Builds dist/sprawdzarka-VERSION-x86.msi (scripts/package-msi.sh) and, from
# the same files, a second build of that version and an installer of a
# later version. In a 64-bit wine prefix made fresh for this run (the
# 32-bit service runs in it as on a 64-bit Windows), with settings and a
# price file already in the folder, and the checker port spr_lan.ini names
# taken by another program:
# - msiexec /i /qn succeeds all the same: the three files in the 32-bit
#   Program Files folder, with their versions in the File table, the
#   service registered as the program's own INSTALL registers it, with its
#   recovery actions where Windows keeps them (wine's service manager
#   neither carries them out nor reads them back: a failed start stays
#   stopped under wine, and the test starts it again as Windows would 10 s
#   later), the folder remembered, the uninstall entry's InstallLocation
#   and NoModify; the start that failed says why in the Event Log (wine's
#   trace of ReportEventW); once the port is free the service runs, the
#   price file imported, a checker query from Linux over TCP answered, and
#   the installed checker-sim.exe answered too;
# - the second build of the same version over it: one product left;
# - the later version over it: one product left, of the later version, the
#   service RUNNING again, settings, store, stamp and log kept (the price
#   file is not applied again);
# - msiexec /x /qn: the service stopped (END JOB logged) and gone, the
#   programs gone, the settings and the data left;
# - installed with INSTALLDIR to a folder with Polish letters and a price
#   list of 60,000 records waiting, and upgraded without INSTALLDIR with
#   another such list waiting: both succeed, each list is applied
#   afterwards, and the upgrade stays in that folder, with its data.
# 32-bit Windows programs need 32-bit wine (wine32:i386 beside wine64):
# installed, with the i386 architecture, when missing (as root).
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)
start=$(date +%s)

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
scripts/install-deps.sh wine64 wine32:i386 wixl msitools python3 >/dev/null

# The installers: the project's, and a later version of the same files.
rm -f dist/sprawdzarka-*-x86.msi
scripts/package-msi.sh
msi=$(ls dist/sprawdzarka-*-x86.msi)
version=${msi#dist/sprawdzarka-}
version=${version%-x86.msi}
later=${version%.*}.$((${version##*.} + 1))
work=$source_dir/build-win32/msi-test
mkdir -p "$work"
later_msi=$work/sprawdzarka-$later-x86.msi
scripts/package-msi.sh --version "$later" --output "$later_msi" >/dev/null
rebuilt_msi=$work/sprawdzarka-$version-rebuilt-x86.msi
scripts/package-msi.sh --output "$rebuilt_msi" >/dev/null

prefix=$work/prefix
folder="$prefix/drive_c/Program Files (x86)/Sprawdzarka"
polish_windows='C:\Program Files\Sklep Łódź\Sprawdzarka'
polish_folder="$prefix/drive_c/Program Files/Sklep Łódź/Sprawdzarka"
# Every wine command is bounded, so a hang fails the run instead.
run() { timeout 300 "$source_dir/scripts/wine-run.sh" "$prefix" "$@"; }
stop_wine() {
  if [ -d "$prefix" ]; then
    WINEPREFIX=$prefix /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  fi
}
stop_wine
rm -rf "$prefix" "$prefix.lock" "$work"/*.log
# The port spr_lan.ini names, held by another program during the install.
holder_pid=""
release_port() {
  if [ -n "$holder_pid" ]; then
    kill "$holder_pid" 2>/dev/null || true
    wait "$holder_pid" 2>/dev/null || true
    exec {holder_out}<&-
    holder_pid=""
  fi
}
trap 'release_port; stop_wine' EXIT
# What the services report to the Event Log (scripts/wine-run.sh).
export SPR_WINE_SERVICES_LOG=$work/services.err
: >"$SPR_WINE_SERVICES_LOG"
event_log() { tr -d '\r' <"$SPR_WINE_SERVICES_LOG" | grep 'err:eventlog' || true; }

# shellcheck source=scripts/check-lib.sh
. scripts/check-lib.sh
not() { ! "$@" >/dev/null 2>&1; }
windows_path() { echo "Z:${1//\//\\}"; }

# msiexec ACTION MSI LOG [PROPERTY=VALUE...]: the installer without a user
# interface.
msiexec() {
  local code=0
  run msiexec "$1" "$(windows_path "$2")" /qn /l*v "$(windows_path "$3")" \
    "${@:4}" || code=$?
  if [ "$code" != 0 ]; then
    echo "msiexec $1 exited $code; the end of its log:"
    iconv -f UTF-16LE -t UTF-8 "$3" 2>/dev/null | tail -n 30 ||
      tail -n 30 "$3"
  fi
  return "$code"
}

service_state() {  # the service manager's word for Service1's state
  run sc query Service1 | tr -d '\r' |
    awk '$1 == "STATE" { print $4; found = 1 } END { if (!found) print "NONE" }'
}
wait_state() {  # wait_state STATE: up to 2 minutes
  for _ in $(seq 120); do
    [ "$(service_state)" = "$1" ] && return 0
    sleep 1
  done
  return 1
}
wait_running() { wait_state RUNNING; }
wait_stopped() { wait_state STOPPED; }
log() { cat "$folder"/LOG/*.log 2>/dev/null | tr -d '\r'; }
# wait_for_log TEXT: up to 10 minutes (a 60,000-record import under wine):
# the service runs before it looks for a price file.
wait_for_log() {
  for _ in $(seq 600); do
    contains "$(log)" "$1" && return 0
    sleep 1
  done
  return 1
}
count() { grep -cF -- "$1" <<<"$(log)" || true; }
# Asks the service over TCP, on the port of its latest start, as a checker.
ask() {
  local port answer=""
  port=$(log | sed -n 's/.*spr_lan listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' |
    tail -n 1)
  if [ -n "$port" ] && exec 3<>"/dev/tcp/127.0.0.1/$port"; then
    printf '%s\r\n' "$1" >&3
    IFS= read -r -t 30 answer <&3 || true
    exec 3>&-
  fi
  echo "${answer%$'\r'}"
}
# The uninstall entries the installer made, from both registry views (a
# 32-bit package's is the 32-bit one).
uninstall_entries() {
  local view
  for view in 'HKLM\Software' 'HKLM\Software\Wow6432Node'; do
    run reg query "$view\Microsoft\Windows\CurrentVersion\Uninstall" /s ||
      true
  done | tr -d '\r'
}
# The Sprawdzarka products the installer knows, as NAME VERSION lines.
products() {
  uninstall_entries | awk '$1 == "DisplayName" { name = $3 }
      $1 == "DisplayVersion" && name == "Sprawdzarka" { print name, $3 }'
}
# VALUE's data in Sprawdzarka's uninstall entry.
entry_value() {
  uninstall_entries | awk -v value="$1" '/^HKEY/ { key = $0; mine = 0 }
    $1 == "DisplayName" && $3 == "Sprawdzarka" { mine = 1 }
    { lines[key] = lines[key] "\n" $0; is[key] = is[key] || mine }
    END { for (k in lines) if (is[k]) print lines[k] }' |
    sed -n "s/^ *$1 \{1,\}REG_[A-Z_]* \{1,\}//p"
}

# The prefix, and the folder with what an operator put there first: the
# settings, a price file, and the checker network on a port that another
# program holds (not the usual 9101, which this machine may use otherwise).
run reg query 'HKLM\Software' >/dev/null
mkdir -p "$folder"
cp demo/pomo.ini demo/till.ok "$folder/"
# A listener on a free port of the loopback, which says its port once it
# listens.
exec {holder_out}< <(exec python3 -c 'import socket, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(1)
print(s.getsockname()[1], flush=True)
time.sleep(3600)')
holder_pid=$!
busy_port=""
read -r -t 60 busy_port <&"$holder_out" || true
check "a program holds a port (got ${busy_port:-none})" test -n "$busy_port"
printf 'listen = 127.0.0.1:%s\r\n' "$busy_port" >"$folder/spr_lan.ini"
cp "$folder/spr_lan.ini" "$work/spr_lan.ini.before"

echo "--- the MSI's tables"
file_table=$(msiinfo export "$msi" File | tr -d '\r')
for f in sprawdzarka.exe spr_lan.dll checker_sim.exe; do
  check "$f's version in the File table" \
    grep -Eq "^$f	.*	$version\\.0		" <<<"$file_table"
done

echo "--- install $msi with port $busy_port taken"
check "msiexec /i exits 0 though the service cannot start" \
  msiexec /i "$msi" "$work/install.log"
for f in sprawdzarka.exe spr_lan.dll checker-sim.exe; do
  check "$f in Program Files (x86)\\Sprawdzarka" test -f "$folder/$f"
done
registry=$(run reg query 'HKLM\System\CurrentControlSet\Services\Service1' |
  tr -d '\r')
echo "$registry"
check_registration "$registry"
check_recovery_actions "$registry"
# The path with or without quotes: wine's installer writes none.
check "the installed program's path" \
  grep -Eq 'ImagePath +REG_(EXPAND_)?SZ +"?C:\\Program Files \(x86\)\\Sprawdzarka\\sprawdzarka\.exe"?$' \
  <<<"$registry"
check "the Event Log source Service1" \
  run reg query 'HKLM\System\CurrentControlSet\Services\EventLog\Application\Service1'
check "the folder remembered" \
  contains "$(run reg query 'HKLM\Software\Wow6432Node\TALOX\Sprawdzarka' /v InstallDir | tr -d '\r')" \
  'C:\Program Files (x86)\Sprawdzarka\'
echo "uninstall entry: InstallLocation=$(entry_value InstallLocation) NoModify=$(entry_value NoModify)"
check "uninstall entry: InstallLocation" \
  test "$(entry_value InstallLocation)" = 'C:\Program Files (x86)\Sprawdzarka\'
check "uninstall entry: no Change button (NoModify 1)" \
  test "$(entry_value NoModify)" = 0x1
check "Service1 stopped: its port is taken" wait_stopped
check "Event Log: why the start failed, with the port" \
  contains "$(event_log)" "127.0.0.1:$busy_port"
event_log | tail -n 3
release_port
# Windows' service manager would start it again 10 s after the failure;
# wine's does not carry out recovery actions: started here instead.
run sc start Service1 >/dev/null || true
check "Service1 RUNNING once the port is free" wait_running
check "log: OK START" contains "$(log)" "IP = ----------, OK START !!!"
check "log: the price file applied after the start" \
  wait_for_log "Modified = 0, Inserted = 9, Deleted = 0"
answer=$(ask 5901234123457)
echo "answer: [$(iconv -f CP852 -t UTF-8 <<<"$answer" || true)]"
check "a query over TCP answered with the article" \
  contains "$answer" "MLEKO 3,2% 1L"
sim=$(run "C:\\Program Files (x86)\\Sprawdzarka\\checker-sim.exe" \
  --port "$busy_port" 5901234123457 | tr -d '\r' || true)
echo "checker-sim.exe: $sim"
check "the installed checker-sim.exe gets the price" contains "$sim" "2,99"
check "the product $version installed" test "$(products)" = "Sprawdzarka $version"

echo "--- a second build of $version over it"
check "msiexec /i of the rebuilt $version exits 0" \
  msiexec /i "$rebuilt_msi" "$work/rebuilt.log"
check "one product left, of version $version" \
  test "$(products)" = "Sprawdzarka $version"
check "Service1 RUNNING after the reinstall" wait_running

echo "--- upgrade to $later"
stamp=$(cat "$folder/last_date.txt")
starts=$(count "OK START")
check "msiexec /i of the later version exits 0" \
  msiexec /i "$later_msi" "$work/upgrade.log"
check "one product left, of version $later" \
  test "$(products)" = "Sprawdzarka $later"
check "Service1 RUNNING after the upgrade" wait_running
check "the service started again" test "$(count "OK START")" = $((starts + 1))
check "pomo.ini kept" cmp -s demo/pomo.ini "$folder/pomo.ini"
check "spr_lan.ini kept" cmp -s "$work/spr_lan.ini.before" "$folder/spr_lan.ini"
check "last_date.txt kept" test "$(cat "$folder/last_date.txt")" = "$stamp"
check "the price file not applied again" test "$(count "Fill.ok")" = 1
check "the store kept: the article still answered" \
  contains "$(ask 5901234123457)" "MLEKO 3,2% 1L"

echo "--- uninstall"
check "msiexec /x exits 0" msiexec /x "$later_msi" "$work/uninstall.log"
check "Service1 is gone" test "$(service_state)" = NONE
check "the registration is gone" \
  not run reg query 'HKLM\System\CurrentControlSet\Services\Service1'
check "... and the Event Log source" \
  not run reg query 'HKLM\System\CurrentControlSet\Services\EventLog\Application\Service1'
check "the service stopped cleanly (END JOB)" \
  contains "$(log | tail -n 1)" "END JOB !!!"
check "no product left" test -z "$(products)"
for f in sprawdzarka.exe spr_lan.dll checker-sim.exe; do
  check "$f removed" test ! -e "$folder/$f"
done
for f in pomo.ini spr_lan.ini pomo.dat last_date.txt till.ok; do
  check "$f left" test -s "$folder/$f"
done
check "LOG left" test -n "$(log)"

echo "--- INSTALLDIR with Polish letters and 60,000 records waiting, and an upgrade without it"
# big_price_list PRICE: the demo's records, then generated ones up to
# 60,000, every generated one at PRICE (hundredths), CR LF.
big_price_list() {
  { tr -d '\r' <demo/till.ok | grep -a '^01' | head -n 9
    awk -v price="$1" 'BEGIN { for (i = 1; i <= 59991; i++)
      printf "0121%011d%-20s%08d\n", i, sprintf("ARTYKUL %d", i), price }'
  } | sed 's/$/\r/'
}
folder=$polish_folder
mkdir -p "$folder"
cp demo/pomo.ini "$folder/"
big_price_list 100 >"$folder/till.ok"
printf 'listen = 127.0.0.1:0\r\n' >"$folder/spr_lan.ini"
check "msiexec /i INSTALLDIR=$polish_windows with 60,000 records waiting exits 0" \
  msiexec /i "$msi" "$work/polish.log" "INSTALLDIR=$polish_windows"
check "sprawdzarka.exe in $polish_windows" test -f "$folder/sprawdzarka.exe"
check "Service1 RUNNING from there" wait_running
check "the 60,000 records applied afterwards" \
  wait_for_log "Modified = 0, Inserted = 60000, Deleted = 0"
stamp=$(cat "$folder/last_date.txt" 2>/dev/null || true)
big_price_list 200 >"$folder/till.ok"
check "msiexec /i of the later version, without INSTALLDIR, with another \
60,000 records waiting, exits 0" \
  msiexec /i "$later_msi" "$work/polish-upgrade.log"
check "one product left, of version $later" \
  test "$(products)" = "Sprawdzarka $later"
check "the upgrade stayed in $polish_windows" \
  test -f "$folder/sprawdzarka.exe" -a ! -e "$prefix/drive_c/Program Files (x86)/Sprawdzarka/sprawdzarka.exe"
check "Service1 RUNNING after the upgrade" wait_running
check "... from there, with its data: started twice in its log" \
  test "$(count "OK START")" = 2
check "the new list applied afterwards" \
  wait_for_log "Modified = 60000, Inserted = 0, Deleted = 0"
check "last_date.txt is the new list's" \
  test "$(cat "$folder/last_date.txt")" != "$stamp"
check "the store kept: the article still answered" \
  contains "$(ask 5901234123457)" "MLEKO 3,2% 1L"
check "msiexec /x exits 0" msiexec /x "$later_msi" "$work/polish-uninstall.log"
check "no product left" test -z "$(products)"

echo "Windows installer under wine: $failures failed, $(($(date +%s) - start)) s"
[ "$failures" = 0 ]
