#!/usr/bin/env bash
# The Windows part of CI: cross-builds both Windows targets with mingw-w64
# and tests them.
#   scripts/ci-windows.sh
# - build-win32 (i686, the build that ships) and build-win64 (x86_64):
#   every test under wine through CTest, each in a 64-bit wine prefix made
#   fresh for this run (the 32-bit programs run in it as on a 64-bit
#   Windows), including the service's end-to-end run under wine's service
#   manager, and their binaries checked with objdump;
# - the installer made from build-win32 (scripts/package-msi.sh: the
#   shipped files stripped and checked).
# Installs the Debian packages it needs when they are missing (as root),
# 32-bit wine (wine32:i386) with the i386 architecture.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=2  # the machine's two cores are shared
start=$(date +%s)

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
packages=(cmake make g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  binutils-mingw-w64-x86-64 binutils-mingw-w64-i686 wine64 wine32:i386
  googletest dpkg-dev tcl)
scripts/install-deps.sh "${packages[@]}" >/dev/null

builds=(build-win32 build-win64)
for target in i686:build-win32 x86_64:build-win64; do
  toolchain=cmake/mingw-${target%%:*}.cmake
  dir=${target#*:}
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_CROSSCOMPILING_EMULATOR=$PWD/scripts/wine-run.sh;$PWD/$dir/wineprefix" \
    >/dev/null
done

# A fresh wine prefix per build for every run; its wineserver ends with
# the run.
stop_wine() {
  local dir
  for dir in "${builds[@]}"; do
    if [ -d "$dir/wineprefix" ]; then
      WINEPREFIX=$PWD/$dir/wineprefix /usr/lib/wine/wineserver -k \
        >/dev/null 2>&1 || true
    fi
  done
}
stop_wine
for dir in "${builds[@]}"; do
  rm -rf "$dir/wineprefix" "$dir/wineprefix.lock"
done
trap stop_wine EXIT

# Building the tests lists their cases under wine already.
for dir in "${builds[@]}"; do
  cmake --build "$dir" -j"$jobs"
done
# A test that fails is run once more: wine itself now and then fails to
# start a program (seen once: a test of a pure function ended in 0.01 s
# with no output, and passed in every run after). A test of ours that
# fails twice in a row still fails the run.
for dir in "${builds[@]}"; do
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 600 \
    --repeat until-pass:2
done
scripts/package-msi.sh

echo "Windows builds and tests: $(($(date +%s) - start)) s"
