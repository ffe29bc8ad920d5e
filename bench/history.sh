#!/usr/bin/env bash
# History at scale through the real binary: memory with History open on 100 000 records against
# an empty store, a search typed into it until the list settles, and memory once History was
# left and the dashboard closed.
#   bench/history.sh [pairs=3] [records=100000]
# Builds Release into build-release (the application and the probe), then runs bench_history
# inside a private desktop session (scripts/with-desktop). BUILD_DIR=DIR takes a build folder that
# is configured already (build/, RelWithDebInfo) and only brings those two targets up to date.
# BENCH_LOCK=FILE runs the measurement (not the build) under `flock FILE`, for machines where
# benchmarks that use the keyring take turns.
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
