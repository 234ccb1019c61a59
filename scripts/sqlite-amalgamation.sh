#!/usr/bin/env bash
# Makes SQLite's single-file amalgamation (sqlite3.c, sqlite3.h) for the
# Windows builds from Debian's own source package of sqlite3:
#   scripts/sqlite-amalgamation.sh OUT_DIR
# Does nothing when OUT_DIR already holds both files. The source comes
# through scripts/debian-source.sh, with Debian's patches.
set -euo pipefail
out=${1:?usage: $0 OUT_DIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)
if [ -s "$out/sqlite3.c" ] && [ -s "$out/sqlite3.h" ]; then
  exit 0
fi

here=$(cd "$(dirname "$0")" && pwd)
work="$out/source"
rm -rf "$work"
"$here/debian-source.sh" sqlite3 "$work/sqlite3"
mkdir -p "$work/bld"
cd "$work/bld"
../sqlite3/configure --disable-tcl >/dev/null
make -s sqlite3.c >/dev/null
cp sqlite3.c sqlite3.h "$out/"
cd "$out"
rm -rf "$work"
echo "sqlite amalgamation: $out/sqlite3.c ($(sed -n 's/^#define SQLITE_VERSION  *"\(.*\)"/\1/p' sqlite3.h))"
