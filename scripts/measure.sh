#!/bin/sh
# Builds the benchmark programs in build-perf and runs the resource
# measurements: the daemon (idle, catch-up) and the product workers.
# DV_IDLE_SECONDS shortens the idle window (default 60).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$root/build-perf" -DDV_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build-perf" -j"$(nproc)" --target dovizovu system_daemon_bench system_worker_bench download_catchup_bench
cd "$root/build-perf"
echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2), load $(cut -d' ' -f1-3 /proc/loadavg)"
./system_daemon_bench "$@"
./system_worker_bench 2>/dev/null | grep -a BM_
./download_catchup_bench
