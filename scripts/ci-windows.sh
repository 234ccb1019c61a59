#!/usr/bin/env bash
# The Windows part of CI: cross-builds both Windows targets with mingw-w64
# and tests them.
#   scripts/ci-windows.sh
# - build-win64 (x86_64): every test under wine64 through CTest, in a wine
#   prefix made fresh for this run, including the service's end-to-end run
#   under wine's service manager;
# - build-win32 (i686, the build that ships): compiled and linked, tests
#   included, and its binaries checked with objdump (its test programs are
#   not run: 32-bit wine is there only for the installer's proof,
#   scripts/ci-package-msi.sh); the installer is made from it
#   (scripts/package-msi.sh: the shipped files stripped and checked).
# Installs the Debian packages it needs when they are missing (as root).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=2  # the machine's two cores are shared
start=$(date +%s)

packages=(cmake make g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  binutils-mingw-w64-x86-64 binutils-mingw-w64-i686 wine64 googletest
  dpkg-dev tcl)
scripts/install-deps.sh "${packages[@]}" >/dev/null

for target in x86_64:build-win64 i686:build-win32; do
  toolchain=cmake/mingw-${target%%:*}.cmake
  dir=${target#*:}
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
done

# A fresh wine prefix for every run; its wineserver ends with the run.
prefix=build-win64/wineprefix
stop_wine() {
  if [ -d "$prefix" ]; then
    WINEPREFIX=$(cd "$prefix" && pwd) /usr/lib/wine/wineserver -k \
      >/dev/null 2>&1 || true
  fi
}
stop_wine
rm -rf "$prefix" "$prefix.lock"
trap stop_wine EXIT

cmake --build build-win32 -j"$jobs"
ctest --test-dir build-win32 --output-on-failure --timeout 120
scripts/package-msi.sh

# Building the 64-bit tests lists their cases under wine64 already.
cmake --build build-win64 -j"$jobs"
# A test that fails is run once more: wine itself now and then fails to
# start a program (seen once: a test of a pure function ended in 0.01 s
# with no output, and passed in every run after). A test of ours that
# fails twice in a row still fails the run.
ctest --test-dir build-win64 --output-on-failure -j"$jobs" --timeout 600 \
  --repeat until-pass:2

echo "Windows builds and tests: $(($(date +%s) - start)) s"
