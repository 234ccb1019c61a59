#!/usr/bin/env bash
# Builds an installable package in dist/:
#   scripts/package.sh deb   dist/sprawdzarka_VERSION_ARCH.deb, for Debian 12
#   scripts/package.sh msi   the Windows installer (scripts/package-msi.sh)
# The .deb comes from a clean Release build (build-deb/, no tests): the three
# programs in /opt/sprawdzarka, the maintainer scripts of packaging/deb/
# (user sprawdzarka, the folder's rights, the unit through INSTALL), the
# copyright file and changelog in /usr/share/doc/sprawdzarka, and the
# library dependencies dpkg-shlibdeps finds. The archive lists no /opt: that
# folder is the system's (preinst makes it where it is missing), and dpkg
# would remove it, empty, with the package's purge.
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
  local doc="$stage/usr/share/doc/sprawdzarka"
  install -D -m 0644 packaging/deb/copyright "$doc/copyright"
  local logged
  logged="$(sed -n '1s/^sprawdzarka (\([^)]*\)).*/\1/p' packaging/deb/changelog)"
  [ "$logged" = "$version" ] || {
    echo "package.sh: packaging/deb/changelog's last entry is $logged," \
      "the project is $version" >&2
    exit 1
  }
  gzip -9 -n -c packaging/deb/changelog >"$doc/changelog.Debian.gz"
  chmod 0644 "$doc/changelog.Debian.gz"
  mkdir -p "$stage/DEBIAN"
  install -m 0755 packaging/deb/preinst packaging/deb/postinst \
    packaging/deb/prerm packaging/deb/postrm "$stage/DEBIAN/"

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
  (cd "$stage" && find . -path ./DEBIAN -prune -o -type f -print |
    LC_ALL=C sort | sed 's|^\./||' | xargs md5sum) >"$stage/DEBIAN/md5sums"
  chmod 0644 "$stage/DEBIAN/md5sums"
  mkdir -p dist
  local deb="dist/sprawdzarka_${version}_${arch}.deb"
  assemble_deb "$stage" "$deb"
  dpkg-deb --info "$deb" >/dev/null  # dpkg reads it as a package
  echo "$deb"
}

# What dpkg-deb --build makes of `stage`, but without the entry ./opt/, the
# system's folder (see the top).
assemble_deb() {
  local stage="$1" deb="$2" parts
  parts="$(mktemp -d)"
  local tar_options=(--owner=0 --group=0 --numeric-owner --format=gnu
    --no-recursion --mtime=@"${SOURCE_DATE_EPOCH:-$(date +%s)}")
  (cd "$stage/DEBIAN" && find . | LC_ALL=C sort |
    tar -c "${tar_options[@]}" -T - | xz -c) >"$parts/control.tar.xz"
  (cd "$stage" && find . -path ./DEBIAN -prune -o ! -path ./opt -print |
    LC_ALL=C sort | tar -c "${tar_options[@]}" -T - | xz -c) \
    >"$parts/data.tar.xz"
  echo 2.0 >"$parts/debian-binary"
  rm -f "$deb"
  (cd "$parts" && ar -rc "$OLDPWD/$deb" debian-binary control.tar.xz \
    data.tar.xz)
  rm -rf "$parts"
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
