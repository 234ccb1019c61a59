#!/usr/bin/env bash
# Builds everything, the tests included, with clang (build-clang/), whose
# -Wthread-safety checks the code against what it says about which lock
# guards what; with -Werror a finding fails the build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/install-deps.sh clang
CC=clang CXX=clang++ cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Debug \
  -DSPR_BENCH=ON -DSPR_WERROR=ON >/dev/null
cmake --build build-clang -j"$(nproc)"
