#!/usr/bin/env bash
# Builds everything and runs the service in the foreground on demo data:
# build/bin gets the demo's pomo.ini and till.ok, the service imports the
# price list at start (ten seconds to see that the file has settled) and
# then answers checkers on 127.0.0.1:9101 and browsers on
# http://127.0.0.1:8080/. Stop it with Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
cp demo/pomo.ini build/bin/pomo.ini
cp demo/till.ok build/bin/till.ok   # a new time stamp: imported at start
cp demo/spr_lan.ini build/bin/spr_lan.ini
export SPR_LAN_LISTEN="${SPR_LAN_LISTEN:-127.0.0.1:9101}"
cat <<MSG
Starting the service in build/bin, checkers on $SPR_LAN_LISTEN.
It imports demo/till.ok first (about 10 s), then answers. In another terminal:
  build/bin/checker-sim 5901234123457 2901234012345 2812345678901 5900000000099
or open http://127.0.0.1:8080/ in a browser (its status: /status).
The log is build/bin/LOG/$(date +%Y%m%d).log; Ctrl-C stops the service.
MSG
exec build/bin/sprawdzarka
