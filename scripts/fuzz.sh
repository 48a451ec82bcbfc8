#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, build-fuzz/) when needed and runs each
# for SECONDS (default 60) on a temporary copy of its seed corpus.
#   scripts/fuzz.sh [SECONDS] [TARGET...]   (targets: framing lzw ini products index etcmenu)
# Prints executions and findings per target; crashing inputs are kept in
# build-fuzz/findings/<target>/. Exits non-zero when a target crashed.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/bootstrap.sh"
SECONDS_PER_TARGET="${1:-60}"
shift || true
ALL=(framing lzw ini products index etcmenu)
TARGETS=("$@")
[ ${#TARGETS[@]} -eq 0 ] && TARGETS=("${ALL[@]}")
BUILD="$ROOT/build-fuzz"

max_len() {
  case "$1" in
    framing) echo 20000 ;;
    lzw) echo 8192 ;;
    ini) echo 4096 ;;
    products) echo 16384 ;;
    index) echo 16384 ;;
    etcmenu) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD" -DDV_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
make -C "$BUILD" -j"$(nproc)" "${TARGETS[@]/%/_fuzz}" >/dev/null

failed=0
for t in "${TARGETS[@]}"; do
  # The targets' private trees go into the run's directory too; memory-backed
  # when possible, as the products sync every file they replace.
  base="${TMPDIR:-/tmp}"
  [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
  work="$(mktemp -d "$base/dvfuzzrun.XXXXXX")"
  mkdir -p "$work/corpus" "$BUILD/findings/$t"
  cp -r "$ROOT/tests/fuzz/corpus/$t/." "$work/corpus/" 2>/dev/null || true
  log="$BUILD/findings/$t.log"
  set +e
  TMPDIR="$work" "$BUILD/${t}_fuzz" "$work/corpus" -max_len="$(max_len "$t")" -max_total_time="$SECONDS_PER_TARGET" \
    -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$BUILD/findings/$t/" >"$log" 2>&1
  rc=$?
  set -e
  execs="$(grep -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}')"
  found="$(find "$BUILD/findings/$t" -type f -newer "$work/corpus" | wc -l)"
  printf '%-10s rc=%d executions=%s findings=%s corpus=%s\n' "$t" "$rc" "${execs:-?}" "$found" \
    "$(ls "$work/corpus" | wc -l)"
  [ "$rc" -ne 0 ] && { failed=1; grep -m3 -E 'ERROR|SUMMARY|runtime error' "$log" || true; }
  rm -rf "$work"
done
exit "$failed"
