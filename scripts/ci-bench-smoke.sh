#!/usr/bin/env bash
# The benchmark in its smoke mode (a small store, one second per load run),
# so it keeps building and running; its figures mean nothing here.
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
bench/run --smoke --benchmark_min_time=0.01 | tee "$out"
tail -n 1 "$out" | grep -Eq '^RESULT p50_ratio=[0-9.]+ p99_us=[0-9.]+ qps_ratio=[0-9.]+ p99_ratio64=[0-9.]+ rss_mb=[0-9.]+ import_ratio=[0-9.]+ ready_ms=[0-9.]+ find_us=[0-9.]+ miss_us=[0-9.]+ lib_qps_ratio=[0-9.]+ cpu_over_lib_us=-?[0-9.]+ reload_ms=[0-9.]+ http_cpu_ratio=[0-9.]+$' ||
  { echo "ci-bench-smoke: no RESULT line at the end" >&2; exit 1; }
