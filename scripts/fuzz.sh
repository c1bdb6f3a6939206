#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on its seed corpus.
# Each target runs with a temporary folder of its own, which must be empty once the target has
# stopped: a fuzz target leaves no file behind.
#
# Usage: fuzz.sh [seconds per target] [target name ...]   (build folder: $SC_FUZZ_BUILD or
# build-fuzz beside the sources)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
shift || true
build=${SC_FUZZ_BUILD:-"$root/build-fuzz"}
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSC_FUZZ=ON -DSC_BENCH=OFF \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
if [ $# -gt 0 ]; then
  cmake --build "$build" -j "$(nproc)" --target "$@"
else
  cmake --build "$build" -j "$(nproc)"
fi
shopt -s nullglob dotglob
failed=0
for exe in "$build"/fuzz/*_fuzz; do
  name=$(basename "$exe")
  if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
  seeds="$root/fuzz/corpus/${name%_fuzz}"
  work=$(mktemp -d)
  scratch=$(mktemp -d)
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work"/
  echo "-- $name for ${seconds}s"
  TMPDIR="$scratch" "$exe" -max_total_time="$seconds" -max_len=1200000 -rss_limit_mb=2048 \
    -timeout=10 "$work" || failed=1
  # A target that ended abnormally leaves the removal to its helper process: give it a moment.
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    left=("$scratch"/*)
    [ ${#left[@]} -eq 0 ] && break
    sleep 0.2
  done
  if [ ${#left[@]} -ne 0 ]; then
    echo "$name left files behind:" "${left[@]}" >&2
    failed=1
  fi
  rm -rf "$work" "$scratch"
done
exit $failed
