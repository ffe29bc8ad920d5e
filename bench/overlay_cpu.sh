#!/bin/sh
# CPU of the overlay animation on a real X server (targets: recording under 2 % of one core in
# every run, processing under 3 %).
#   bench/overlay_cpu.sh [build-dir] [seconds-per-phase] [recording|processing|all] [runs]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build"}
cmake --build "$build" --target overlay_bench >/dev/null
exec "$here/scripts/with-desktop" "$build/tests/overlay/overlay_bench" "${2:-5}" "${3:-all}" "${4:-1}"
