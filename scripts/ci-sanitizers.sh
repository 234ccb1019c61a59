#!/usr/bin/env bash
# The whole test suite under AddressSanitizer with UndefinedBehaviorSanitizer
# (build-asan/), and the concurrency tests under ThreadSanitizer
# (build-tsan/). Both must be clean: any report, from a test or from the
# service the tests start as a process, fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs="$(nproc)"

# Tests with threads of their own: the log, the store lock with the import
# flag, another program writing the store under lookups, spr_lan's threads,
# the service's start and stop, the checker network under abuse.
concurrency='DailyLogTest\.LinesFromManyThreads|TimerTest|PriceCheckConcurrencyTest'
concurrency+='|ArticleStoreTest\.SessionsOfTwoStores|ServiceProcessTest'
concurrency+='|ServiceFaultsTest\.(StopsInTime|KilledUnderLookupLoad)'
concurrency+='|LanServerTest|LanAbuseTest|LanTerminalTest|OutsideWriterTest'
concurrency+='|CheckerNetworkAbuseTest|LanHttpTest|CheckerTerminalsTest\.Browsers'

# run_suite NAME FLAGS CTEST_ARGS...
run_suite() {
  local name="$1" flags="$2"
  shift 2
  local dir="build-$name" reports
  reports="$PWD/$dir/sanitizer-reports"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_CXX_FLAGS="-O1 -g1 -fno-omit-frame-pointer $flags" \
    -DCMAKE_C_FLAGS="-O1 -g1 -fno-omit-frame-pointer $flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
    -DCMAKE_MODULE_LINKER_FLAGS="$flags" >/dev/null || return 1
  cmake --build "$dir" -j"$jobs" || return 1
  rm -rf "$reports" && mkdir -p "$reports"
  local status=0
  # log_path: reports of the service processes the tests start land here too.
  ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1" \
    UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=1" \
    TSAN_OPTIONS="log_path=$reports/tsan:halt_on_error=1:second_deadlock_stack=1" \
    ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 600 "$@" ||
    status=1
  if compgen -G "$reports/*" >/dev/null; then
    echo "== $name: sanitizer reports" >&2
    cat "$reports"/* >&2
    status=1
  fi
  [ "$status" -eq 0 ] && echo "== $name: clean"
  return "$status"
}

status=0
# GCC's maybe-uninitialized warnings are unreliable under the sanitizers.
run_suite asan "-fsanitize=address,undefined -fno-sanitize-recover=undefined \
-Wno-maybe-uninitialized" || status=1
run_suite tsan "-fsanitize=thread" -R "$concurrency" || status=1
exit "$status"
