#!/bin/sh
# CPU of the overlay animation on a real X server (target: under 3 % of one core).
#   bench/overlay_cpu.sh [build-dir] [seconds-per-phase] [recording|processing]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build"}
cmake --build "$build" --target overlay_bench >/dev/null
exec "$here/scripts/with-desktop" "$build/tests/overlay/overlay_bench" "${2:-5}" ${3:+"$3"}
