#!/usr/bin/env bash
# The Windows installer proven under wine's own installer:
#   scripts/ci-package-msi.sh
# Builds dist/sprawdzarka-VERSION-x86.msi (scripts/package-msi.sh) and, from
# the same files, an installer of a later version. In a 64-bit wine prefix
# made fresh for this run (the 32-bit service runs in it as on a 64-bit
# Windows), with settings and a price file already in the folder:
# - msiexec /i /qn: the three files in the 32-bit Program Files folder,
#   the service registered as the program's own INSTALL registers it,
#   started and RUNNING, the price file imported after it, a checker query from
#   Linux over TCP answered, and the installed checker-sim.exe answered too;
# - the later version over it: one product left, of the later version, the
#   service RUNNING again, settings, store, stamp and log kept (the price
#   file is not applied again);
# - msiexec /x /qn: the service stopped (END JOB logged) and gone, the
#   programs gone, the settings and the data left.
# 32-bit Windows programs need 32-bit wine (wine32:i386 beside wine64):
# installed, with the i386 architecture, when missing (as root).
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)
start=$(date +%s)

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
scripts/install-deps.sh wine64 wine32:i386 wixl >/dev/null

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

prefix=$work/prefix
folder="$prefix/drive_c/Program Files (x86)/Sprawdzarka"
# Every wine command is bounded, so a hang fails the run instead.
run() { timeout 300 "$source_dir/scripts/wine-run.sh" "$prefix" "$@"; }
stop_wine() {
  if [ -d "$prefix" ]; then
    WINEPREFIX=$prefix /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  fi
}
stop_wine
rm -rf "$prefix" "$prefix.lock" "$work"/*.log
trap stop_wine EXIT

# shellcheck source=scripts/check-lib.sh
. scripts/check-lib.sh
not() { ! "$@" >/dev/null 2>&1; }
windows_path() { echo "Z:${1//\//\\}"; }

# msiexec ACTION MSI LOG: the installer without a user interface.
msiexec() {
  local code=0
  run msiexec "$1" "$(windows_path "$2")" /qn /l*v "$(windows_path "$3")" ||
    code=$?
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
wait_running() {  # up to 2 minutes
  for _ in $(seq 120); do
    [ "$(service_state)" = RUNNING ] && return 0
    sleep 1
  done
  return 1
}
log() { cat "$folder"/LOG/*.log 2>/dev/null | tr -d '\r'; }
# Up to 2 minutes for the log to hold $1: the price file waiting at start
# is looked at right after RUNNING.
await_log() {
  for _ in $(seq 120); do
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
# The Sprawdzarka products the installer knows, as NAME VERSION lines,
# from both registry views (a 32-bit package's is the 32-bit one).
products() {
  local view
  for view in 'HKLM\Software' 'HKLM\Software\Wow6432Node'; do
    run reg query "$view\Microsoft\Windows\CurrentVersion\Uninstall" /s ||
      true
  done | tr -d '\r' | awk '$1 == "DisplayName" { name = $3 }
      $1 == "DisplayVersion" && name == "Sprawdzarka" { print name, $3 }'
}

# The prefix, and the folder with what an operator put there first: the
# settings, a price file, and the checker network on any free port of the
# loopback (not the usual 9101, which this machine may use otherwise).
run reg query 'HKLM\Software' >/dev/null
mkdir -p "$folder"
cp demo/pomo.ini demo/till.ok "$folder/"
printf 'listen = 127.0.0.1:0\r\n' >"$folder/spr_lan.ini"
cp "$folder/spr_lan.ini" "$work/spr_lan.ini.before"

echo "--- install $msi"
check "msiexec /i exits 0" msiexec /i "$msi" "$work/install.log"
for f in sprawdzarka.exe spr_lan.dll checker-sim.exe; do
  check "$f in Program Files (x86)\\Sprawdzarka" test -f "$folder/$f"
done
registry=$(run reg query 'HKLM\System\CurrentControlSet\Services\Service1' |
  tr -d '\r')
echo "$registry"
check_registration "$registry"
# The path with or without quotes: wine's installer writes none.
check "the installed program's path" \
  grep -Eq 'ImagePath +REG_(EXPAND_)?SZ +"?C:\\Program Files \(x86\)\\Sprawdzarka\\sprawdzarka\.exe"?$' \
  <<<"$registry"
check "Service1 RUNNING after the install" wait_running
check "log: OK START" contains "$(log)" "IP = ----------, OK START !!!"
check "log: the price file applied after the start" \
  await_log "Modified = 0, Inserted = 9, Deleted = 0"
# The import's flag goes down just after its summary line.
for _ in $(seq 10); do
  answer=$(ask 5901234123457)
  contains "$answer" "MLEKO" && break
  sleep 1
done
echo "answer: [$(iconv -f CP852 -t UTF-8 <<<"$answer" || true)]"
check "a query over TCP answered with the article" \
  contains "$answer" "MLEKO 3,2% 1L"
port=$(log | sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' | tail -n 1)
sim=$(run "C:\\Program Files (x86)\\Sprawdzarka\\checker-sim.exe" \
  --port "${port:-9101}" 5901234123457 | tr -d '\r' || true)
echo "checker-sim.exe: $sim"
check "the installed checker-sim.exe gets the price" contains "$sim" "2,99"
check "the product $version installed" test "$(products)" = "Sprawdzarka $version"

echo "--- upgrade to $later"
stamp=$(cat "$folder/last_date.txt")
check "msiexec /i of the later version exits 0" \
  msiexec /i "$later_msi" "$work/upgrade.log"
check "one product left, of version $later" \
  test "$(products)" = "Sprawdzarka $later"
check "Service1 RUNNING after the upgrade" wait_running
check "the service started again" test "$(count "OK START")" = 2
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
# The checker library may log its held-back counts after the end.
check "the service stopped cleanly (END JOB)" test "$(log |
  grep -E 'OK START|END JOB' | tail -n 1 | grep -c 'END JOB !!!')" = 1
check "no product left" test -z "$(products)"
for f in sprawdzarka.exe spr_lan.dll checker-sim.exe; do
  check "$f removed" test ! -e "$folder/$f"
done
for f in pomo.ini spr_lan.ini pomo.dat last_date.txt till.ok; do
  check "$f left" test -s "$folder/$f"
done
check "LOG left" test -n "$(log)"

echo "Windows installer under wine: $failures failed, $(($(date +%s) - start)) s"
[ "$failures" = 0 ]
