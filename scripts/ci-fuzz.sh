#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (and AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/, replays each target's
# committed corpus (fuzz/corpus/<target>/) and then fuzzes each briefly.
# A crash, a sanitizer report or a broken invariant fails the run; the
# input is left in build-fuzz/ci-artifacts/.
#   scripts/ci-fuzz.sh [seconds per target, default 5]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-5}"

scripts/install-deps.sh
# clang and libFuzzer's runtime are needed here only.
scripts/install-deps.sh clang libclang-rt-14-dev

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DSPR_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
targets=()
for corpus in fuzz/corpus/*/; do targets+=("$(basename "$corpus")"); done
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]}"

artifacts="$PWD/build-fuzz/ci-artifacts"
rm -rf "$artifacts" build-fuzz/ci-corpus
status=0
for t in "${targets[@]}"; do
  mkdir -p "$artifacts/$t" "build-fuzz/ci-corpus/$t"
  # New inputs go to a scratch copy; the committed corpus stays as it is.
  cp fuzz/corpus/"$t"/* "build-fuzz/ci-corpus/$t/"
  if build-fuzz/fuzz/"$t" -runs=0 -artifact_prefix="$artifacts/$t/" \
      "fuzz/corpus/$t" >"$artifacts/$t.replay.log" 2>&1 &&
    build-fuzz/fuzz/"$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -rss_limit_mb=2048 -artifact_prefix="$artifacts/$t/" \
      "build-fuzz/ci-corpus/$t" >"$artifacts/$t.fuzz.log" 2>&1; then
    echo "== $t: $(grep -c . <(ls "fuzz/corpus/$t")) inputs replayed," \
      "$(grep -o 'stat::number_of_executed_units: [0-9]*' \
        "$artifacts/$t.fuzz.log" | grep -o '[0-9]*$' || true) runs"
  else
    echo "== $t: FAILED" >&2
    tail -n 40 "$artifacts/$t".*.log >&2
    status=1
  fi
done
exit "$status"
