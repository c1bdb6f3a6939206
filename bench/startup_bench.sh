#!/usr/bin/env bash
# startup_bench.sh -- how long `sealcase -n -e` takes where the random generator's warm-up weighs
# most: one small file, and the 200 MB mixed corpus.
#
#   startup_bench.sh [--runs N] [--size MB] [--dir PARENT] [--corpus DIR] [--keep] [PROGRAM...]
#
#   --runs N      runs of the one-file case per program (default 10; the warm-up ends at a
#                 whole second of the clock, so one run says little)
#   --size MB     the mixed corpus (default 200)
#   --dir PARENT  where the work folder is made (default $TMPDIR or /tmp)
#   --corpus DIR  use DIR/corpus made by gen_corpus.sh instead of making one
#   --keep        keep the work folder
#   PROGRAM...    the programs to compare (default: $SEALCASE, else the build's sealcase), e.g.
#                 a build before a change and one after it
#
# One file: a 20 KB file of random bytes, `sealcase -n -e<new archive> -c+ file`, timed N times
# per program (mean, fastest, slowest). Corpus: `sealcase -n -e<new archive> -c+ corpus`, once
# per program. Every archive is checked by extracting it and comparing with its source. Private
# HOME and settings as in cli_bench.sh; the password comes from SEALCASE_PASSWORD.
set -euo pipefail
. "$(dirname "$0")/bench_lib.sh"

runs=10 size=200 parent="" corpus=""
programs=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --dir) parent=$2; shift 2 ;;
    --corpus) corpus=$(readlink -f "$2"); shift 2 ;;
    --keep) BENCH_KEEP=1; shift ;;
    -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
    -*) die "unknown argument $1 (see --help)" ;;
    *) programs+=("$(readlink -f "$1")"); shift ;;
  esac
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || die "--runs needs a positive number"
if [[ ${#programs[@]} -eq 0 ]]; then
  find_sealcase
  programs=("$SEALCASE")
fi
for p in "${programs[@]}"; do [[ -x $p ]] || die "$p is not an executable"; done

bench_setup "$parent"
export SEALCASE_PASSWORD="bench-startup-password"
cd "$W"
head -c 20480 /dev/urandom >small.bin
if [[ -n $corpus ]]; then
  [[ -d $corpus/corpus ]] || die "$corpus has no corpus/"
  ln -s "$corpus/corpus" corpus
else
  note "generating the corpus (--size $size) ..."
  "$BENCH_DIR/gen_corpus.sh" --size "$size" --small 0 gen >gen.log 2>&1 \
    || { tail -5 gen.log >&2; die "corpus generation failed"; }
  ln -s gen/corpus corpus
fi
src=$(readlink -f corpus)

echo "sealcase start-up benchmark"
machine_info
echo

now() { date +%s.%N; }
# check PROGRAM ARCHIVE SOURCE: extracts and compares (SOURCE is a file or a folder).
check() {
  rm -rf out
  "$1" -n "-d$2" -oout >/dev/null 2>err.txt || die "$1: cannot extract $2: $(cat err.txt)"
  diff -r "$3" "out/$(basename "$3")" >/dev/null || die "$1: $2 differs from its source"
  rm -rf out
}

printf '%-60s %-14s %8s %8s %8s\n' program case mean fastest slowest
for p in "${programs[@]}"; do
  times=()
  for i in $(seq "$runs"); do
    rm -f one.ivc
    t0=$(now)
    "$p" -n -eone.ivc -c+ small.bin >/dev/null 2>err.txt || die "$p: $(cat err.txt)"
    t1=$(now)
    times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')")
  done
  check "$p" one.ivc "$PWD/small.bin"
  printf '%s\n' "${times[@]}" | awk -v p="$p" '
    { s += $1; if (NR == 1 || $1 < lo) lo = $1; if ($1 > hi) hi = $1 }
    END { printf "%-60s %-14s %8.3f %8.3f %8.3f\n", p, "20 KB file", s / NR, lo, hi }'

  rm -f corpus.ivc
  t0=$(now)
  "$p" -n -ecorpus.ivc -c+ "$src" >/dev/null 2>err.txt || die "$p: $(cat err.txt)"
  t1=$(now)
  check "$p" corpus.ivc "$src"
  awk -v p="$p" -v a="$t0" -v b="$t1" -v mb="$(mb "$(sum_bytes "$src/")")" \
    'BEGIN { printf "%-60s %-14s %8.3f %8s %8s\n", p, mb " MB corpus", b - a, "-", "-" }'
done
