#!/usr/bin/env bash
# Checks a Windows build's binaries with objdump:
#   scripts/check-exports.sh OBJDUMP BIN_DIR
# - spr_lan.dll exports exactly the two entry points, under their plain
#   names (no @20 decoration of the 32-bit __stdcall one);
# - on 32-bit, the start entry point removes its own five arguments
#   (ret $0x14), as a __stdcall function must;
# - sprawdzarka.exe and spr_lan.dll need no runtime DLL of the compiler
#   (libstdc++, libgcc, winpthread): the runtime is linked in statically.
set -euo pipefail
objdump=${1:?usage: $0 OBJDUMP BIN_DIR}
bin=${2:?usage: $0 OBJDUMP BIN_DIR}
dll=$bin/spr_lan.dll
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# The names of the export table, one a line.
exports=$("$objdump" -p "$dll" |
  awk '/\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
       on && /^[[:space:]]*\[ *[0-9]+\]/ { print $NF; next }
       on { on = 0 }')
expected=$'UruchomionoObslugeSprawdzarek\nZatrzymanieObslugiSprawdzarek'
if [ "$(sort <<<"$exports")" != "$expected" ]; then
  fail "spr_lan.dll exports:"$'\n'"$exports"$'\n'"expected exactly:"$'\n'"$expected"
else
  echo "ok: spr_lan.dll exports exactly: $(tr '\n' ' ' <<<"$exports")"
fi

header=$("$objdump" -f "$dll")
if grep -q 'pei-i386' <<<"$header"; then
  # The body of the start entry point, up to its return.
  code=$("$objdump" -d --no-show-raw-insn "$dll")
  body=$(awk '/<_?UruchomionoObslugeSprawdzarek(@20)?>:$/ { on = 1; next }
              on && /^$/ { on = 0 }
              on { print }' <<<"$code")
  if [ -z "$body" ]; then
    fail "no code found for UruchomionoObslugeSprawdzarek"
  elif ! grep -Eq 'ret[lw]? +\$0x14' <<<"$body"; then
    fail "UruchomionoObslugeSprawdzarek does not remove its 20 bytes of arguments:"$'\n'"$(grep -E 'ret' <<<"$body")"
  else
    echo "ok: UruchomionoObslugeSprawdzarek ends with ret \$0x14 (__stdcall)"
  fi
fi

for file in "$bin/sprawdzarka.exe" "$dll"; do
  imports=$("$objdump" -p "$file")
  runtime=$(awk '/DLL Name:/ { print $3 }' <<<"$imports" |
    grep -Ei '^(libstdc\+\+|libgcc|libwinpthread)' || true)
  if [ -n "$runtime" ]; then
    fail "$(basename "$file") needs the runtime DLLs: $runtime"
  else
    echo "ok: $(basename "$file") needs no compiler runtime DLL"
  fi
done
exit $failed
