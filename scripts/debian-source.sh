#!/usr/bin/env bash
# Unpacks Debian's own source package of third-party code the Windows
# builds compile, as Debian ships it (dpkg-source applies the package's
# patches while it unpacks):
#   scripts/debian-source.sh PACKAGE DIR
# DIR becomes the unpacked source tree (DIR/debian/changelog says which
# version). Does nothing when DIR already holds one; an interrupted run
# leaves no DIR, only DIR.part, which the next run starts afresh.
# The deb-src entry apt-get source needs is derived from the machine's own
# apt sources (the same mirrors, suites, components and keys as its deb
# entries), so no host name is written here. Needs root the first time,
# to add that entry and dpkg-dev.
set -euo pipefail
package=${1:?usage: $0 PACKAGE DIR}
dir=${2:?usage: $0 PACKAGE DIR}
if [ -s "$dir/debian/changelog" ]; then
  exit 0
fi

src_list=/etc/apt/sources.list.d/sprawdzarka-deb-src.sources
ensure_deb_src() {
  if apt-get source --print-uris "$package" >/dev/null 2>&1; then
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

part=$dir.part
rm -rf "$part"
mkdir -p "$part"
(cd "$part" && { apt-get source -qq "$package" >/dev/null 2>&1 || apt-get source "$package" >&2; })
tree=$(find "$part" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1)
[ -n "$tree" ] && [ -s "$tree/debian/changelog" ] || {
  echo "apt-get source $package left no source tree" >&2
  exit 1
}
rm -rf "$dir"
mv "$tree" "$dir"
rm -rf "$part"
