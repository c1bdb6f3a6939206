#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on its seed corpus.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSC_FUZZ=ON -DSC_BENCH=OFF
cmake --build "$build" -j "$(nproc)"
shopt -s nullglob
for exe in "$build"/fuzz/*_fuzz; do
  name=$(basename "$exe")
  seeds="$root/fuzz/corpus/${name%_fuzz}"
  work=$(mktemp -d)
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work"/
  echo "-- $name for ${seconds}s"
  "$exe" -max_total_time="$seconds" -max_len=1200000 -rss_limit_mb=2048 -timeout=10 "$work"
  rm -rf "$work"
done
