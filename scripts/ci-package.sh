#!/usr/bin/env bash
# The installable product, proved as a new administrator meets it:
#   scripts/ci-package.sh
# 1. A native Release build of everything (tests and benchmark included,
#    build-release/) with warnings as errors: g++ at -O3 warns of things
#    the default build never sees.
# 2. scripts/package.sh deb.
# 3. A pristine Debian 12 root (debootstrap, variant minbase plus systemd,
#    from this machine's Debian mirror; kept as a tarball in $cache between
#    runs), the .deb installed into it with apt, which pulls in its
#    dependencies; then the root booted with systemd as PID 1
#    (systemd-nspawn, no network of its own) and checked from inside:
#    the unit enabled and active after boot and running as sprawdzarka, the
#    folder's rights, a query answered over TCP (checker-sim), a price file
#    in /var/tmp applied at start, a SIGKILLed service restarted, a failed
#    start retried until it succeeds, an upgrade that keeps the data and
#    restarts, a remove that keeps it and a purge that removes it and the
#    user.
# 4. scripts/ci-package-msi.sh, the Windows installer's proof, if present.
# Installs the Debian packages it needs when they are missing (as root).
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
cache=/var/cache/sprawdzarka-ci

scripts/install-deps.sh
scripts/install-deps.sh dpkg-dev debootstrap systemd-container

echo "== Release build with warnings as errors (build-release/)"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DSPR_BENCH=ON \
  -DSPR_WERROR=ON >/dev/null
nice cmake --build build-release -j2 >/dev/null

echo "== the Debian package"
deb="$(SPR_WERROR=ON scripts/package.sh deb | tail -n 1)"
echo "$deb"

# This machine's Debian mirror, from its apt sources.
mirror() {
  local uri
  uri="$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
    awk '/^URIs:/ { print $2 }' | grep -m1 '/debian/\?$' || true)"
  [ -n "$uri" ] || uri="$(cat /etc/apt/sources.list 2>/dev/null |
    awk '$1 == "deb" && $2 ~ /\/debian\/?$/ { print $2; exit }' || true)"
  echo "${uri:-http://deb.debian.org/debian}"
}

# A pristine root as a tarball, made once.
root_tarball() {
  local tarball="$cache/bookworm-minbase-systemd.tar.gz"
  if [ ! -s "$tarball" ]; then
    local made
    made="$(mktemp -d /var/tmp/spr-debootstrap.XXXXXX)"
    debootstrap --variant=minbase --include=systemd,systemd-sysv bookworm \
      "$made/root" "$(mirror)" >"$made/log" 2>&1 ||
      { tail -n 20 "$made/log" >&2; exit 1; }
    mkdir -p "$cache"
    tar -C "$made/root" -czf "$tarball.new" .
    mv "$tarball.new" "$tarball"
    rm -rf "$made"
  fi
  echo "$tarball"
}

echo "== a pristine Debian 12 root"
tarball="$(root_tarball)"
work="$(mktemp -d /var/tmp/spr-ci-package.XXXXXX)"
root="$work/root"
nspawn_pid=""
leader=""
# Shuts the booted root down, or kills it when it does not go.
stop_root() {
  [ -n "$nspawn_pid" ] || return 0
  if [ -n "$leader" ]; then
    nsenter -t "$leader" -a -r -w systemctl poweroff 2>/dev/null || true
  fi
  for _ in $(seq 150); do
    kill -0 "$nspawn_pid" 2>/dev/null || break
    sleep 0.2
  done
  if kill -0 "$nspawn_pid" 2>/dev/null; then
    [ -z "$leader" ] || kill -KILL "$leader" 2>/dev/null || true
    kill -KILL "$nspawn_pid" 2>/dev/null || true
  fi
  wait "$nspawn_pid" 2>/dev/null || true
  nspawn_pid=""
}
cleanup() {
  stop_root
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$root"
tar -C "$root" -xzf "$tarball"
cp "$deb" "$root/root/"
debname="$(basename "$deb")"

echo "== apt install ./$debname (not booted)"
systemd-nspawn -q -D "$root" --register=no --keep-unit \
  sh -c "apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq /root/$debname" >"$work/apt.log" 2>&1 ||
  { tail -n 30 "$work/apt.log" >&2; exit 1; }

# An upgrade: the same package under a later version.
mkdir "$work/upgrade"
dpkg-deb -R "$deb" "$work/upgrade/tree"
sed -i 's/^Version: .*/&+ci1/' "$work/upgrade/tree/DEBIAN/control"
dpkg-deb --root-owner-group -b "$work/upgrade/tree" "$root/root/upgrade.deb" \
  >/dev/null
upgrade_version="$(sed -n 's/^Version: //p' "$work/upgrade/tree/DEBIAN/control")"

echo "== boot"
systemd-nspawn -q -D "$root" -b --register=no --keep-unit --private-network \
  >"$work/console.log" 2>&1 </dev/null &
nspawn_pid=$!
for _ in $(seq 100); do  # the container's systemd, a child of nspawn
  leader="$(ps -o pid=,comm= --ppid "$nspawn_pid" |
    awk '$2 == "systemd" { print $1 }' || true)"
  [ -n "$leader" ] && break
  sleep 0.2
done
[ -n "$leader" ] || { cat "$work/console.log" >&2; exit 1; }

# Runs a command inside the booted root.
inside() { nsenter -t "$leader" -a -r -w "$@"; }

fail() {
  echo "ci-package: FAIL: $*" >&2
  inside journalctl -u Service1 --no-pager -n 40 >&2 || true
  exit 1
}
check() {  # check WHAT COMMAND...: the command must succeed
  local what="$1"
  shift
  "$@" >/dev/null 2>&1 || fail "$what"
  echo "ok: $what"
}
await() {  # await SECONDS COMMAND...: until the command succeeds
  local seconds="$1"
  shift
  for _ in $(seq $((seconds * 5))); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  return 1
}
booted() {
  local state
  state="$(inside systemctl is-system-running --wait)" || true
  [ "$state" = running ] || [ "$state" = degraded ]
}
unit_is() { [ "$(inside systemctl is-active Service1)" = "$1" ]; }
not_active() { ! unit_is active; }
main_pid() { inside systemctl show -p MainPID --value Service1; }
restarts() { inside systemctl show -p NRestarts --value Service1; }
restarted_since() { unit_is active && [ "$(main_pid)" != "$1" ]; }
retried_since() { [ "$(restarts)" -gt "$1" ]; }
answers() { inside /opt/sprawdzarka/checker-sim --timeout 10 "$1" | grep -qF -- "$2"; }
log_has() { inside sh -c "cat /opt/sprawdzarka/LOG/*.log" | grep -qF -- "$1"; }
rights() { inside stat -c '%U:%G %a' "$@" | tr '\n' ' '; }

dir=/opt/sprawdzarka
check "the root booted" await 120 booted
check "unit enabled" test "$(inside systemctl is-enabled Service1)" = enabled
check "unit active after boot" unit_is active
check "runs as sprawdzarka" \
  test "$(inside stat -c %U "/proc/$(main_pid)")" = sprawdzarka
check "folder root:sprawdzarka 1770, programs root's" test \
  "$(rights $dir $dir/sprawdzarka $dir/spr_lan.so)" = \
  "root:sprawdzarka 1770 root:root 755 root:root 644 "
check "example pomo.ini installed" inside grep -q '^# The service' $dir/pomo.ini
check "LOG/ made by the service" \
  test "$(inside stat -c %U $dir/LOG)" = sprawdzarka
check "a query answered over TCP" answers 5901234123457 "BRAK TOWARU O KODZIE"

# A price file in /var/tmp, which the unit's private /tmp would hide:
# INSTALL sees TillDir and binds the folder in.
sed '1s/.*/TillDir=\/var\/tmp\/kasa/' demo/pomo.ini |
  inside sh -c "cat > $dir/pomo.ini"
inside mkdir -p /var/tmp/kasa
inside sh -c 'cat > /var/tmp/kasa/till.ok' <demo/till.ok
inside $dir/sprawdzarka INSTALL USER=sprawdzarka SILENT
inside systemctl restart Service1 || fail "restart with a price file"
# READY comes first; the price file is looked at right after it.
check "price file in /var/tmp applied at start" \
  await 60 log_has "Fill.ok - OK SizeOfFile: $(stat -c %s demo/till.ok)"
check "its prices answered" await 30 answers 5901234123457 "2,99"

pid="$(main_pid)"
inside sh -c "kill -KILL $pid"
check "SIGKILL: restarted" await 60 restarted_since "$pid"

# A failed start (a bad spr_lan.ini) is retried until it succeeds.
inside sh -c "echo 'no_such_key = 1' > $dir/spr_lan.ini"
inside systemctl restart Service1 && fail "a bad spr_lan.ini did not fail"
count="$(restarts)"
check "failed start retried" await 60 retried_since "$count"
inside sh -c "echo 'max_connections = 16' > $dir/spr_lan.ini"
check "retried until it starts" await 60 unit_is active

data="pomo.ini pomo.dat last_date.txt spr_lan.ini"
sums() { inside sh -c "cd $dir && sha256sum $data && ls LOG"; }
before="$(sums)"
pid="$(main_pid)"
inside dpkg -i /root/upgrade.deb >"$work/upgrade.log" 2>&1 ||
  { cat "$work/upgrade.log" >&2; fail "upgrade"; }
check "upgraded" test "$(inside dpkg-query -W -f '${Version}' sprawdzarka)" = \
  "$upgrade_version"
check "upgrade restarted the service" restarted_since "$pid"
check "upgrade kept the data" test "$(sums)" = "$before"
check "upgrade kept the articles" answers 5901234123457 "2,99"

inside dpkg -r sprawdzarka >"$work/remove.log" 2>&1 ||
  { cat "$work/remove.log" >&2; fail "remove"; }
check "remove stopped the service" not_active
check "remove took the unit and programs" inside sh -c \
  "! test -e /etc/systemd/system/Service1.service && ! test -e $dir/sprawdzarka"
check "remove kept the data" test "$(sums)" = "$before"

inside dpkg --purge sprawdzarka >"$work/purge.log" 2>&1 ||
  { cat "$work/purge.log" >&2; fail "purge"; }
check "purge removed the data" inside sh -c "! test -e $dir"
check "purge removed the user" inside sh -c "! getent passwd sprawdzarka"

stop_root
echo "ci-package: the Debian package passed ($(($(date +%s) - start)) s)"

if [ -x scripts/ci-package-msi.sh ]; then
  scripts/ci-package-msi.sh
fi
