#!/usr/bin/env bash
# Makes SQLite's single-file amalgamation (sqlite3.c, sqlite3.h) for the
# Windows builds from Debian's own source package of sqlite3:
#   scripts/sqlite-amalgamation.sh OUT_DIR
# Does nothing when OUT_DIR already holds both files. The deb-src entry is
# derived from the machine's own apt sources (the same mirrors, suites,
# components and keys as its deb entries), so no host name is written here.
set -euo pipefail
out=${1:?usage: $0 OUT_DIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)
if [ -s "$out/sqlite3.c" ] && [ -s "$out/sqlite3.h" ]; then
  exit 0
fi

src_list=/etc/apt/sources.list.d/sprawdzarka-deb-src.sources
ensure_deb_src() {
  if apt-get source --print-uris sqlite3 >/dev/null 2>&1; then
    return 0
  fi
  # Every "Types: deb" stanza of the deb822 files, and every "deb" line of
  # the one-line files, again as deb-src.
  {
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -e "$f" ] || continue
      case "$f" in "$src_list") continue ;; esac
      awk 'BEGIN { RS = ""; ORS = "\n\n" }
           /(^|\n)Types:[^\n]*(^| )deb( |\n|$)/ && /(^|\n)URIs:[^\n]*debian/ {
             sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, "");
             print }' "$f"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -e "$f" ] || continue
      awk '$1 == "deb" && /debian/ {
             $1 = "deb-src"; print "# from " FILENAME; print }' "$f"
    done
  } | sed '/^#.*from/d' > "$src_list.tmp"
  # One-line entries cannot sit in a .sources file: keep them apart.
  grep '^deb-src ' "$src_list.tmp" > "${src_list%.sources}.list" || rm -f "${src_list%.sources}.list"
  grep -v '^deb-src ' "$src_list.tmp" > "$src_list" || true
  rm -f "$src_list.tmp"
  [ -s "$src_list" ] || rm -f "$src_list"
  apt-get update -qq
}

command -v dpkg-source >/dev/null || {
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends dpkg-dev
}
ensure_deb_src

work="$out/source"
rm -rf "$work"
mkdir -p "$work"
cd "$work"
apt-get source -qq sqlite3 >/dev/null 2>&1 || apt-get source sqlite3
tree=$(find . -mindepth 1 -maxdepth 1 -type d -name 'sqlite3-*' | head -n 1)
[ -n "$tree" ] || { echo "apt-get source sqlite3 left no source tree" >&2; exit 1; }
mkdir -p "$work/bld"
cd "$work/bld"
"../$tree/configure" --disable-tcl >/dev/null
make -s sqlite3.c >/dev/null
cp sqlite3.c sqlite3.h "$out/"
cd "$out"
rm -rf "$work"
echo "sqlite amalgamation: $out/sqlite3.c ($(sed -n 's/^#define SQLITE_VERSION  *"\(.*\)"/\1/p' sqlite3.h))"
