#!/usr/bin/env bash
# Builds the program and runs the whole test suite three times: in the normal
# build, under AddressSanitizer with UndefinedBehaviorSanitizer, and under
# ThreadSanitizer; between the last two it runs every fuzz target briefly
# (DV_FUZZ_SECONDS each, default 10; 0 skips them).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
JOBS=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j"$JOBS"
  (cd "$dir" && ctest -j"$JOBS" --output-on-failure --timeout 300)
}
run_suite build
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite build-asan -DDV_ASAN=ON
FUZZ_SECONDS="${DV_FUZZ_SECONDS:-10}"
if [ "$FUZZ_SECONDS" -gt 0 ]; then
  bash scripts/fuzz.sh "$FUZZ_SECONDS"
fi
TSAN_OPTIONS=halt_on_error=0:second_deadlock_stack=1 \
  run_suite build-tsan -DDV_TSAN=ON
