#!/bin/sh
# Clean optimised build of a source tree with no compiler cache, each compile
# timed: writes <build>/compile-times.log and <build>/build-time.txt, then
# prints the per-folder summary (scripts/compile_cost.py).
# Usage: scripts/compile-cost.sh <source dir> <build dir> [jobs]
set -eu
src=$(cd "$1" && pwd)
build=$2
jobs=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$build"
mkdir -p "$build"
build=$(cd "$build" && pwd)
export CCACHE_DISABLE=1
export KORVEL_COMPILE_LOG="$build/compile-times.log"
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCCACHE_PROGRAM="$here/timed-compile.sh" >"$build/configure.txt"
# The machine is shared: the load average beside the figures, sampled.
(while :; do echo "$(date +%T) $(cut -d' ' -f1-3 /proc/loadavg)"; sleep 30; done) \
  >"$build/load.txt" &
sampler=$!
trap 'kill $sampler 2>/dev/null' EXIT
/usr/bin/time -o "$build/build-time.txt" -f "%U user %S sys %e wall" \
  cmake --build "$build" -j "$jobs" >"$build/build.txt"
kill $sampler
python3 "$here/compile_cost.py" "$src" "$build"
