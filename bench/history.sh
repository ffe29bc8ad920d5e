#!/usr/bin/env bash
# History at scale through the real binary (bench_history): Private_Dirty with History open against
# an empty store, a search typed until the list settles, and (from 1 000 000 records) the time to
# the first rows.
#   bench/history.sh [pairs=3] [records=100000]      e.g. bench/history.sh 3 1000000
# Builds Release into build-release, then runs inside scripts/with-desktop. BUILD_DIR=DIR takes a
# configured build folder instead; BENCH_LOCK=FILE runs the measurement under `flock FILE`.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${BUILD_DIR:-"$root/build-release"}
pairs=${1:-3}
records=${2:-100000}
if [ -z "${ORLUNE_DESKTOP:-}" ]; then
  if [ -z "${BUILD_DIR:-}" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLUNE_BUILD_TESTS=ON >/dev/null
  fi
  cmake --build "$build" -j"${JOBS:-4}" --target orlune bench_history >/dev/null
  if [ -n "${BENCH_LOCK:-}" ]; then
    exec flock "$BENCH_LOCK" "$root/scripts/with-desktop" "$0" "$pairs" "$records"
  fi
  exec "$root/scripts/with-desktop" "$0" "$pairs" "$records"
fi
exec "$build/bench/history/bench_history" "$build/src/app/orlune" "$pairs" "$records"
