#!/usr/bin/env bash
# Builds the Windows installer on Debian, with wixl:
#   scripts/package-msi.sh [--version V] [--output FILE]
# writes dist/sprawdzarka-VERSION-x86.msi from the 32-bit (i686) Release
# build in build-win32, of which only the three shipped files are built
# here. They are copied to build-win32/msi-files, stripped of their debug
# sections and symbols (a third to a half smaller), and checked (PE header,
# version information, no debug sections, spr_lan.dll's export table)
# before they go into the package (packaging/windows/sprawdzarka.wxs);
# msitools' msibuild then completes the tables wixl leaves incomplete.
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
  binutils-mingw-w64-i686 wixl msitools googletest dpkg-dev tcl >/dev/null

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
# What wixl leaves out (msitools' msibuild):
# - the files' versions (their VERSIONINFO, the project's version), so
#   that a later installer replaces them by the rules of versioned files;
# - a build of the version already installed replaces it rather than
#   installing a second product beside it (the Upgrade row that finds
#   earlier versions takes the same one too: VersionMaxInclusive, 0x200).
msibuild "$out" -q "UPDATE \`File\` SET \`Version\` = '$(project_version).0'"
# The maximum version is part of the Upgrade table's key: the table goes
# out and back in with the attribute added.
upgrade_table=$build/msi-upgrade.idt
msiinfo export "$out" Upgrade | awk -F'\t' 'BEGIN { OFS = "\t" }
  { sub(/\r$/, "", $NF) }
  NR > 3 && $7 == "WIX_UPGRADE_DETECTED" && int($5 / 512) % 2 == 0 {
    $5 = $5 + 512 }
  { printf "%s\r\n", $0 }' >"$upgrade_table"
msibuild "$out" -i "$upgrade_table"
echo "package-msi: $out ($(stat -c %s "$out") bytes)"
