#!/usr/bin/env bash
# Checks shipped Windows files with binutils, without running them:
#   scripts/check-windows-files.sh [--stripped] OBJDUMP WINDRES VERSION FILE...
# - the PE header states Windows Vista (OS and subsystem version 6.0), the
#   oldest Windows that has every function the files import;
# - a VERSIONINFO resource carries VERSION (numeric and as text) and the
#   file's own name;
# - with --stripped: no debug sections are left (the installed copies).
set -euo pipefail
stripped=0
if [ "${1:-}" = --stripped ]; then
  stripped=1
  shift
fi
usage="usage: $0 [--stripped] OBJDUMP WINDRES VERSION FILE..."
objdump=${1:?$usage}
windres=${2:?$usage}
version=${3:?$usage}
shift 3
[ $# -gt 0 ] || { echo "$usage" >&2; exit 2; }

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# VERSION as the four numbers of FILEVERSION: 1.2.3 -> "1, 2, 3, 0".
numbers=$(tr -c '0-9\n' ' ' <<<"$version" | awk '{
  for (i = 1; i <= 4; i++) printf "%s%s", (i > 1 ? ", " : ""), ($i == "" ? 0 : $i)
}')

check_header() {
  local file=$1 name=$2 header field want got
  header=$("$objdump" -p "$file")
  for field in MajorOSystemVersion:6 MinorOSystemVersion:0 \
    MajorSubsystemVersion:6 MinorSubsystemVersion:0; do
    want=${field#*:}
    got=$(awk -v f="${field%%:*}" '$1 == f { print $2; exit }' <<<"$header")
    if [ "$got" != "$want" ]; then
      fail "$name: ${field%%:*} is ${got:-missing}, expected $want"
      return
    fi
  done
  echo "ok: $name states Windows 6.0 (Vista) in its PE header"
}

check_version_info() {
  local file=$1 name=$2 rc value
  rc=$("$windres" -J coff -O rc -i "$file" 2>/dev/null || true)
  if ! grep -q VERSIONINFO <<<"$rc"; then
    fail "$name has no VERSIONINFO resource"
    return
  fi
  if ! grep -Eq "^ *FILEVERSION $numbers\$" <<<"$rc"; then
    fail "$name: $(grep -E '^ *FILEVERSION' <<<"$rc"), expected $numbers"
  fi
  for value in "FileVersion:$version" "ProductVersion:$version" \
    "OriginalFilename:$name"; do
    if ! grep -qF "VALUE \"${value%%:*}\", \"${value#*:}\"" <<<"$rc"; then
      fail "$name: ${value%%:*} is not \"${value#*:}\":"$'\n'"$rc"
      return
    fi
  done
  echo "ok: $name carries version $version ($numbers)"
}

check_stripped() {
  local file=$1 name=$2 debug
  debug=$("$objdump" -h "$file" | awk '$2 ~ /^\.debug/ { print $2 }')
  if [ -n "$debug" ]; then
    fail "$name keeps debug sections: $(tr '\n' ' ' <<<"$debug")"
  else
    echo "ok: $name has no debug sections ($(stat -c %s "$file") bytes)"
  fi
}

for file in "$@"; do
  name=$(basename "$file")
  if [ ! -f "$file" ]; then
    fail "$file is missing"
    continue
  fi
  check_header "$file" "$name"
  check_version_info "$file" "$name"
  if [ "$stripped" = 1 ]; then
    check_stripped "$file" "$name"
  fi
done
exit $failed
