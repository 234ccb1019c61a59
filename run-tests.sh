#!/usr/bin/env bash
# Builds everything in build/ and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPR_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300
# The screenshots the browser test took: the CI keeps them as artifacts.
grep -h '^artifact: ' build/Testing/Temporary/LastTest.log 2>/dev/null || true
