#!/usr/bin/env bash
# Builds an installable package in dist/:
#   scripts/package.sh deb   dist/sprawdzarka_VERSION_ARCH.deb, for Debian 12
#   scripts/package.sh msi   the Windows installer (scripts/package-msi.sh)
# The .deb comes from a clean Release build (build-deb/, no tests): the three
# programs in /opt/sprawdzarka, the maintainer scripts of packaging/deb/
# (user sprawdzarka, the folder's rights, the unit through INSTALL) and the
# library dependencies dpkg-shlibdeps finds.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { echo "usage: scripts/package.sh deb|msi" >&2; exit 2; }

build_deb() {
  scripts/install-deps.sh g++ cmake make libsqlite3-dev dpkg-dev
  local build=build-deb stage
  rm -rf "$build"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    >/dev/null
  cmake --build "$build" -j"$(nproc)"
  local version arch
  version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
  arch="$(dpkg --print-architecture)"
  stage="$build/stage"
  DESTDIR="$PWD/$stage" cmake --install "$build" --prefix /opt/sprawdzarka \
    --strip >/dev/null
  install -D -m 0644 packaging/deb/pomo.ini.example \
    "$stage/usr/share/sprawdzarka/pomo.ini.example"
  mkdir -p "$stage/DEBIAN"
  install -m 0755 packaging/deb/postinst packaging/deb/prerm \
    packaging/deb/postrm "$stage/DEBIAN/"

  # dpkg-shlibdeps reads the package's name from a debian/control.
  mkdir -p "$build/shlibs/debian"
  printf 'Source: sprawdzarka\n\nPackage: sprawdzarka\nArchitecture: any\n' \
    >"$build/shlibs/debian/control"
  local depends
  depends="$(cd "$build/shlibs" &&
    dpkg-shlibdeps -O -e"$PWD/../stage/opt/sprawdzarka/sprawdzarka" \
      -e"$PWD/../stage/opt/sprawdzarka/spr_lan.so" \
      -e"$PWD/../stage/opt/sprawdzarka/checker-sim" 2>/dev/null |
    sed -n 's/^shlibs:Depends=//p')"
  [ -n "$depends" ] || { echo "package.sh: dpkg-shlibdeps found nothing" >&2; exit 1; }

  cat >"$stage/DEBIAN/control" <<CONTROL
Package: sprawdzarka
Version: $version
Architecture: $arch
Maintainer: sprawdzarka <root@localhost>
Section: misc
Priority: optional
Installed-Size: $(du -sk --exclude=DEBIAN "$stage" | cut -f1)
Depends: $depends, passwd
Recommends: systemd
Description: price-checker service of a retail store
 Answers the store's price-checker terminals over TCP from its article
 store, which it fills from the till system's price file. Installs in
 /opt/sprawdzarka and runs as the systemd service Service1, user
 sprawdzarka.
CONTROL
  mkdir -p dist
  local deb="dist/sprawdzarka_${version}_${arch}.deb"
  dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
  echo "$deb"
}

case "${1:-}" in
  deb) build_deb ;;
  msi)
    [ -x scripts/package-msi.sh ] ||
      { echo "package.sh: scripts/package-msi.sh is missing" >&2; exit 1; }
    exec scripts/package-msi.sh
    ;;
  *) usage ;;
esac
