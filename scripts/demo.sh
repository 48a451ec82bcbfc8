#!/usr/bin/env bash
# The program's main job in a generated sample installation: builds the
# program and its tools, creates a fresh terminal tree under demo/, generates
# a sample feed of all 24 products, serves it with dvserver on a free
# loopback port, runs `dovizovu console` until every product has processed
# its last record, stops it with ESC and reports what was written where.
#
#   scripts/demo.sh            (DV_BUILD_DIR=dir to build elsewhere than build/,
#                               DV_DEMO_LIMIT=seconds to change the 90 s limit)
set -euo pipefail
cd "$(dirname "$0")/.."
REPO=$(pwd)
BUILD=${DV_BUILD_DIR:-build}
LIMIT=${DV_DEMO_LIMIT:-90}
CLIENT=8001
PASSWORD=demo1234

say() { printf 'demo: %s\n' "$*"; }
die() { printf 'demo: FAILED: %s\n' "$*" >&2; exit 1; }

bash scripts/bootstrap.sh
say "building in $BUILD/"
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target dovizovu dvserver dvfeedgen dvinspect >/dev/null ||
  die "build failed (run: cmake --build $BUILD)"

# The installation tree. The working directory lies two levels inside the
# main tree, because some products write to "../../sysdata/tnzx/" and
# "../../syscfg/cfg/" relative to it.
DEMO=$REPO/demo
ROOT=$DEMO/tessaron
MAIN=$ROOT/main
TEMP=$ROOT/temp
WORK=$MAIN/run/dovizovu
KFINFO=$ROOT/Share/ZA018001/sysdata/kfinfo
PRODUCT_INI=$KFINFO/product.ini
rm -rf "$DEMO"
mkdir -p "$ROOT/bin" "$KFINFO" "$ROOT/Log/SA018003" "$MAIN/syscfg/cfg" "$TEMP" "$WORK"
cp "$BUILD/dovizovu" "$ROOT/bin/dovizovu"
{
  for p in $(seq 1 24); do printf '[PRODUCT%d]\r\nEnable=1\r\nIndex=0\r\nFindex=0\r\n' "$p"; done
} >"$PRODUCT_INI"
printf '[INFO]\r\nCLIENT=%s\r\nPASSWORD=%s\r\n[PRODUCTMAIN]\r\nTempPath=%s/\r\nmlpath=%s/\r\nComponentMainTitle=kfinfo\r\n' \
  "$CLIENT" "$PASSWORD" "$TEMP" "$MAIN" >"$WORK/dvf10.ini"
printf '[INFO74]\r\nEnable=1\r\n[INFO77]\r\nEnable=1\r\n' >"$WORK/dvparam.ini"

say "generating the sample feed"
"$BUILD/dvfeedgen" --out "$DEMO/feed" --terminal "$MAIN" | tail -n 1
declare -a WANT
TOTAL=0
for p in $(seq 1 24); do
  WANT[$p]=$(find "$DEMO/feed/P$p" -name '*.dat' | wc -l)
  TOTAL=$((TOTAL + WANT[p]))
done

SERVER_PID=""
PROGRAM_PID=""
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -n "$PROGRAM_PID" ] && kill "$PROGRAM_PID" 2>/dev/null || true
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
  return 0
}
trap cleanup EXIT

"$BUILD/dvserver" --feed "$DEMO/feed" --port 0 --port-file "$DEMO/port" \
  --client "$CLIENT" --password "$PASSWORD" --frame-size 1000 >"$DEMO/server.log" 2>&1 &
SERVER_PID=$!
for _ in $(seq 1 50); do [ -s "$DEMO/port" ] && break; sleep 0.1; done
[ -s "$DEMO/port" ] || die "dvserver did not start (see demo/server.log)"
PORT=$(tr -d '\r\n' <"$DEMO/port")
say "dvserver serving $TOTAL records on 127.0.0.1:$PORT"
printf '[SERVERCHOICE]\r\nNET=5\r\n[FIRST_SERVER]\r\nSERVERIP=127.0.0.1\r\nSERVERPORT=%s\r\n' "$PORT" >"$WORK/srvlist.ini"

# `dovizovu console` reads its keys from a pipe the script holds open.
mkfifo "$DEMO/keys"
START=$(date +%s)
(cd "$WORK" && DV_NO_CLEAR=1 exec "$ROOT/bin/dovizovu" console <"$DEMO/keys" >"$DEMO/console.log" 2>&1) &
PROGRAM_PID=$!
exec 3>"$DEMO/keys"
say "dovizovu console started in $WORK (pid $PROGRAM_PID)"

# INI value of key in section [PRODUCTn] of the product settings file.
ini_value() {
  awk -v sec="[PRODUCT$1]" -v key="$2" '
    { sub(/\r$/, "") }
    /^\[/ { insec = (toupper($0) == toupper(sec)); next }
    insec && (eq = index($0, "=")) {
      k = substr($0, 1, eq - 1); v = substr($0, eq + 1)
      gsub(/^[ \t]+|[ \t]+$/, "", k); gsub(/^[ \t]+|[ \t]+$/, "", v)
      if (toupper(k) == toupper(key)) { print v; exit }
    }
  ' "$PRODUCT_INI"
}

DONE=0
LAST=""
while :; do
  kill -0 "$PROGRAM_PID" 2>/dev/null || die "dovizovu ended early (see demo/console.log)"
  X=0; Z=0; COMPLETE=1
  for p in $(seq 1 24); do
    i=$(ini_value "$p" Index); f=$(ini_value "$p" Findex)
    i=${i:-0}; f=${f:-0}
    X=$((X + i)); Z=$((Z + f))
    [ "$f" -ge "${WANT[$p]}" ] || COMPLETE=0
  done
  WAITING=$(find "$TEMP" -name "*.dat" 2>/dev/null | wc -l)
  NOW=$(($(date +%s) - START))
  LINE="downloaded $X/$TOTAL records, processed $Z packages, $WAITING waiting"
  if [ "$LINE" != "$LAST" ]; then say "[${NOW}s] $LINE"; LAST=$LINE; fi
  if [ "$COMPLETE" = 1 ]; then DONE=1; break; fi
  [ "$NOW" -ge "$LIMIT" ] && break
  sleep 1
done

say "sending ESC"
printf '\033' >&3
for _ in $(seq 1 200); do kill -0 "$PROGRAM_PID" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$PROGRAM_PID" 2>/dev/null; then die "dovizovu did not end within 20 s after ESC"; fi
set +e; wait "$PROGRAM_PID"; RC=$?; set -e
PROGRAM_PID=""
exec 3>&-
ENDED=0
iconv -f GB18030 -t UTF-8 <"$DEMO/console.log" 2>/dev/null | grep -q '系统已经结束' && ENDED=1
kill -TERM "$SERVER_PID"; wait "$SERVER_PID" || true; SERVER_PID=""
ELAPSED=$(($(date +%s) - START))

echo
say "--- server ---"
grep -E '^(connection|login|stopped|records sent)' "$DEMO/server.log" | sed 's/^/  /'
echo
say "--- installation status (dvinspect status) ---"
"$BUILD/dvinspect" status "$ROOT" --work "$WORK" --errors 5 | sed 's/^/  /'
echo
say "--- files written (count per directory) ---"
(cd "$ROOT" && find main -type f ! -path 'main/run/*' -printf '%h\n' | sort | uniq -c | sed 's/^/  /')
echo
say "try: $BUILD/dvinspect index $MAIN/sysdata/tnzx/tnzx32.idx"
say "     $BUILD/dvinspect text $MAIN/sysdata/history/shase/base/kfinfo/600000.f10 1"
say "     $BUILD/dvinspect log $ROOT/Log/SA018003/s$(date +%y%m%d).log"
echo

ERRORS=0
CNT="$ROOT/Log/SA018003/$(date +%Y%m%d).cnt"
[ -f "$CNT" ] && ERRORS=$(grep -c -- ' -1000' "$CNT" || true)
[ "$RC" = 0 ] && [ "$ENDED" = 1 ] || die "dovizovu did not end cleanly (exit $RC; see demo/console.log)"
[ "$DONE" = 1 ] || die "not every record arrived within ${LIMIT}s: $LAST"
[ "$ERRORS" = 0 ] || die "$ERRORS product error-log entries in $CNT"
say "OK: $TOTAL records of 24 products downloaded and processed in ${ELAPSED}s; dovizovu ended cleanly"
