#!/usr/bin/env bash
# Where dictated words end up, through the real binary under load (bench_delivery).
#   bench/delivery.sh [dictations=100] [binary=BUILD/src/app/orlune]
# BUILD_DIR=DIR takes the build folder (default: build); LOAD=N busy loops run beside it
# (default: half the cores). Runs inside scripts/with-desktop.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${BUILD_DIR:-"$root/build"}
count=${1:-100}
binary=${2:-"$build/src/app/orlune"}
if [ -z "${ORLUNE_DESKTOP:-}" ]; then
  cmake --build "$build" -j"${JOBS:-4}" --target orlune bench_delivery >/dev/null
  exec "$root/scripts/with-desktop" "$0" "$count" "$binary"
fi
loops=()
for _ in $(seq "${LOAD:-$(( $(nproc) / 2 ))}"); do
  ( while :; do :; done ) &
  loops+=($!)
done
trap 'kill "${loops[@]}" 2>/dev/null || true' EXIT
ORLUNE_E2E_BINARY="$binary" "$build/bench/delivery/bench_delivery" "$count"
