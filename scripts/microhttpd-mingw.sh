#!/usr/bin/env bash
# Builds GNU libmicrohttpd as a static library for a Windows build, from
# Debian's source package as unpacked by scripts/debian-source.sh, with
# its own configure and make:
#   scripts/microhttpd-mingw.sh SOURCE_DIR BUILD_DIR HOST CC OUT_LIB
# HOST is the mingw-w64 triple (i686-w64-mingw32, x86_64-w64-mingw32), CC
# the build's C compiler. Plain HTTP only (no GnuTLS), the library alone
# (no docs, examples or tests), Windows' own threads, as its configure
# picks for mingw-w64. OUT_LIB is written last, so that it exists only
# when complete; a run after an interrupted one starts the configure over.
#
# Its configure marks every public function __declspec(dllexport), which
# would put them all in the export table of any DLL the library is linked
# into: they are made plain extern before it is compiled, and the archive
# is checked for export directives.
set -euo pipefail
usage="usage: $0 SOURCE_DIR BUILD_DIR HOST CC OUT_LIB"
src=${1:?$usage}
bld=${2:?$usage}
host=${3:?$usage}
cc=${4:?$usage}
out_lib=${5:?$usage}
src=$(cd "$src" && pwd)
# The make of a CMake build passes its job server on; this make is one job
# of that build.
unset MAKEFLAGS MFLAGS MAKELEVEL

# Without -w: configure judges some features by the compiler's warnings.
configure=("$src/configure" --host="$host" CC="$cc" CFLAGS="-O2"
  --disable-https --disable-doc --disable-examples --disable-curl
  --disable-nls --enable-static --disable-shared
  --disable-dependency-tracking)
# The configure that made BUILD_DIR; another one starts it over.
configured=$bld/.sprawdzarka-configured
if [ "$(cat "$configured" 2>/dev/null)" != "${configure[*]}" ]; then
  rm -rf "$bld"
  mkdir -p "$bld"
  cd "$bld"
  if ! "${configure[@]}" >configure.out 2>&1; then
    cat configure.out >&2
    echo "libmicrohttpd's configure failed (see $bld/config.log)" >&2
    exit 1
  fi
  grep -q '^#define MHD_USE_W32_THREADS 1' MHD_config.h || {
    echo "libmicrohttpd's configure chose no W32 threads" >&2
    exit 1
  }
  sed -i 's/^#define _MHD_EXTERN .*/#define _MHD_EXTERN extern/' MHD_config.h
  echo "${configure[*]}" >"$configured"
fi

cd "$bld"
# Not our code: none of its warnings concern us.
make -s -C src/microhttpd CFLAGS="-O2 -w" libmicrohttpd.la >make.out 2>&1 || {
  cat make.out >&2
  exit 1
}
lib=src/microhttpd/.libs/libmicrohttpd.a
if LC_ALL=C grep -qaF -- '-export:' "$lib"; then
  echo "$bld/$lib still exports its functions" >&2
  exit 1
fi
mkdir -p "$(dirname "$out_lib")"
cp "$lib" "$out_lib.tmp"
mv "$out_lib.tmp" "$out_lib"
echo "libmicrohttpd $(sed -n '1s/.*(\(.*\)).*/\1/p' "$src/debian/changelog") for $host: $out_lib"
