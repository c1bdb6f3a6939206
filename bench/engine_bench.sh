#!/usr/bin/env bash
# engine_bench.sh -- runs the Google Benchmarks of the archive engine and the password history
# (create with and without compression, extract, open 10,000 entries, remove an entry from the
# middle of a 1 GiB archive, history add and read, peak memory for a 1 GiB file) and the
# crypto primitives, with SC_WORKERS=1 and with the default number of workers.
#
#   engine_bench.sh [--build DIR] [--workers LIST] [--no-1gib] [--out FILE]
#
#   --build DIR    build folder holding bench/ (default: <repo>/build-bench); build it with
#                  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
#                  cmake --build build-bench --target archive_ops_bench archive_format_bench \
#                    archive_open_bench archive_remove_bench history_bench crypto_bench
#   --workers L    SC_WORKERS values for the engine programs, comma-separated, "default" = unset
#                  (default "1,default")
#   --no-1gib      leave out the 1 GiB peak-memory case (SC_BENCH_1GIB=1 otherwise; about 5 min)
#   --out FILE     also write the full output there
#
# Scratch files go to SC_BENCH_DIR or the temporary folder (about 3.5 GiB at the peak).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)

build=$repo/build-bench workers="1,default" big=1 out=""
while [[ $# -gt 0 ]]; do
  case $1 in
    --build) build=$(readlink -f "$2"); shift 2 ;;
    --workers) workers=$2; shift 2 ;;
    --no-1gib) big=0; shift ;;
    --out) out=$2; shift 2 ;;
    -h|--help) sed -n '2,19p' "$0"; exit 0 ;;
    *) echo "engine_bench.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
for p in archive_ops_bench archive_format_bench archive_open_bench archive_remove_bench \
         history_bench crypto_bench; do
  [[ -x $build/bench/$p ]] || { echo "engine_bench.sh: $build/bench/$p is missing (see --help)" >&2; exit 1; }
done
[[ -n $out ]] && exec > >(tee "$out") 2>&1

run() { # PROGRAM [ARGS...]: one program, condensed to its result lines
  echo "-- $1 (load $(cut -d' ' -f1-3 /proc/loadavg))"
  "$build/bench/$@" --benchmark_counters_tabular=false 2>&1 \
    | grep -E '^(BM_|peak resident)' || { echo "engine_bench.sh: $1 failed" >&2; return 1; }
}

echo "engine benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "cpu: $(lscpu | sed -n 's/^Model name:[[:space:]]*//p'), $(nproc) CPUs; kernel $(uname -r)"
echo "build: $build"
run crypto_bench
run history_bench
run archive_format_bench
run archive_open_bench
IFS=, read -r -a list <<<"$workers"
for w in "${list[@]}"; do
  echo "== SC_WORKERS=$w"
  if [[ $w == default ]]; then unset SC_WORKERS; else export SC_WORKERS=$w; fi
  run archive_remove_bench
  if [[ $big == 1 ]]; then SC_BENCH_1GIB=1 run archive_ops_bench; else run archive_ops_bench; fi
done
