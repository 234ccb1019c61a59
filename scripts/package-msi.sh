#!/usr/bin/env bash
# Builds the Windows installer on Debian, with wixl:
#   scripts/package-msi.sh [--version V] [--output FILE]
# writes dist/sprawdzarka-VERSION-x86.msi from the 32-bit (i686) Release
# build in build-win32, of which only the three shipped files are built
# here. They are copied to build-win32/msi-files, stripped of their debug
# sections and symbols (about half their size), and checked (PE header,
# version information, no debug sections, spr_lan.dll's export table)
# before they go into the package (packaging/windows/sprawdzarka.wxs).
# VERSION is the project's (project(... VERSION ...) in CMakeLists.txt,
# 1.0.0 without one); --version V gives the installer another product
# version for the same files, as the upgrade test needs, and --output FILE
# another place.
# Installs the Debian packages it needs when they are missing (as root).
set -euo pipefail
cd "$(dirname "$0")/.."

project_version() {
  local v
  v=$(sed -n 's/^project(sprawdzarka[^)]*VERSION \([0-9][0-9.]*\).*/\1/p' \
    CMakeLists.txt | head -n 1)
  echo "${v:-1.0.0}"
}

usage="usage: $0 [--version V] [--output FILE]"
version=$(project_version)
out=""
while [ $# -gt 0 ]; do
  case $1 in
    --version) version=${2:?$usage} ;;
    --output) out=${2:?$usage} ;;
    *)
      echo "$usage" >&2
      exit 2
      ;;
  esac
  shift 2
done
if ! [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
  echo "package-msi: the version must be x.y.z, not '$version'" >&2
  exit 2
fi

triple=i686-w64-mingw32
build="build-win32"
stage=$build/msi-files
out=${out:-dist/sprawdzarka-$version-x86.msi}

scripts/install-deps.sh cmake make g++-mingw-w64-i686-posix \
  binutils-mingw-w64-i686 wixl googletest dpkg-dev tcl >/dev/null

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target sprawdzarka spr_lan checker-sim

rm -rf "$stage"
mkdir -p "$stage" "$(dirname "$out")"
files=(sprawdzarka.exe spr_lan.dll checker-sim.exe)
for f in "${files[@]}"; do
  "$triple-strip" --strip-all -o "$stage/$f" "$build/bin/$f"
done

# The files as they ship: the project's version in each (not --version's).
# Stripping leaves code and export table as they were; the export check
# reads the build's copies, whose symbols find the entry point's code.
scripts/check-windows-files.sh --stripped "$triple-objdump" \
  "$triple-windres" "$(project_version)" "${files[@]/#/$stage/}"
scripts/check-exports.sh "$triple-objdump" "$build/bin"

wixl --arch x86 --define Version="$version" --define BinDir="$stage" \
  --output "$out" packaging/windows/sprawdzarka.wxs
echo "package-msi: $out ($(stat -c %s "$out") bytes)"
