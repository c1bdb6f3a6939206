#!/usr/bin/env bash
# cli_bench.sh -- times `sealcase -n` creating, extracting and wiping over a generated corpus.
#
#   cli_bench.sh [--size MB] [--small N] [--repeat N] [--dir PARENT] [--corpus DIR] [--keep]
#
#   --size MB     mixed part of the corpus (default 200): text, binaries, compressed, random
#   --small N     number of small files of 1..8 KiB (default 5000)
#   --repeat N    run every step N times and keep the fastest (default 1)
#   --dir PARENT  where the work folder is made (default $TMPDIR or /tmp); needs about
#                 4 x (MB + N x 5 KB) of space
#   --corpus DIR  use the corpus gen_corpus.sh (or make_corpus.sh) left in DIR instead of making
#                 one; it needs DIR/corpus and DIR/small
#   --keep        keep the work folder
#
# The program is $SEALCASE, else <repo>/build-bench/app/sealcase (or build/). SC_WORKERS is
# passed through. The run uses its own HOME and settings files (nothing of the user's is read or
# written) and takes the password from SEALCASE_PASSWORD. Every extraction is compared with the
# source (diff -r) and every wipe must leave nothing behind, so a failure cannot pass for speed.
# MB is 10^6 bytes; the file system cache is warm (the corpus has just been written).
set -euo pipefail
. "$(dirname "$0")/bench_lib.sh"

size=200 small=5000 repeat=1 parent="" corpus="" 
while [[ $# -gt 0 ]]; do
  case $1 in
    --size) size=$2; shift 2 ;;
    --small) small=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    --dir) parent=$2; shift 2 ;;
    --corpus) corpus=$(readlink -f "$2"); shift 2 ;;
    --keep) BENCH_KEEP=1; shift ;;
    -h|--help) sed -n '2,21p' "$0"; exit 0 ;;
    *) die "unknown argument $1 (see --help)" ;;
  esac
done
[[ $repeat =~ ^[1-9][0-9]*$ ]] || die "--repeat needs a positive number"
BENCH_REPEAT=$repeat

find_sealcase
bench_setup "$parent"
export SEALCASE_PASSWORD="bench-cli-password"

if [[ -n $corpus ]]; then
  [[ -d $corpus/corpus && -d $corpus/small ]] || die "$corpus has no corpus/ and small/"
  ln -s "$corpus/corpus" "$W/corpus"; ln -s "$corpus/small" "$W/small"
else
  note "generating the corpus (--size $size --small $small) ..."
  "$BENCH_DIR/gen_corpus.sh" --size "$size" --small "$small" "$W/gen" >"$W/gen.log" 2>&1 \
    || { tail -5 "$W/gen.log" >&2; die "corpus generation failed"; }
  ln -s gen/corpus "$W/corpus"; ln -s gen/small "$W/small"
fi

echo "sealcase cli benchmark"
machine_info
echo "program: $SEALCASE"
echo "workers: SC_WORKERS=${SC_WORKERS:-unset (the default number of workers)}"
echo

cd "$W"
# Operate through the links' targets so that entry names are plain "corpus\..." and "small\...".
declare -A BYTES FILES
for set in corpus small; do
  BYTES[$set]=$(sum_bytes "$set/")
  FILES[$set]=$(count_files "$set/")
done

printf '%-28s %9s %7s %9s %9s %10s %9s %10s\n' step MB files seconds MB/s files/s "out/in" "peak RSS"
row() { # STEP SET OUT_BYTES
  local ratio=-
  [[ -n ${3:-} ]] && ratio=$(awk -v o="$3" -v i="${BYTES[$2]}" 'BEGIN { printf "%.3f", o / i }')
  printf '%-28s %9s %7s %9s %9s %10s %9s %10s\n' "$1" "$(mb "${BYTES[$2]}")" "${FILES[$2]}" \
    "$BEST_SEC" "$(rate "${BYTES[$2]}" "$BEST_SEC" 1e6)" "$(rate "${FILES[$2]}" "$BEST_SEC")" \
    "$ratio" "$((BEST_RSS / 1024)) MiB"
}
for set in corpus small; do
  src=$(readlink -f "$set")
  for mode in bzip2 stored; do
    flag=$([[ $mode == bzip2 ]] && echo -c+ || echo -c-)
    archive=$W/$set.$mode.ivc out=$W/out.$set.$mode
    # create from the folder holding the set, so entries are named "<set>\..."
    best "rm -f '$archive'" -- bash -c 'cd "$1" && exec "$2" -n -aes256 "-e$3" "$4" "$5"' _ \
      "$(dirname "$src")" "$SEALCASE" "$archive" "$flag" "$(basename "$src")"
    row "create $mode ($set)" "$set" "$(stat -c %s "$archive")"
    best "rm -rf '$out'" -- "$SEALCASE" -n "-d$archive" "-o$out"
    row "extract $mode ($set)" "$set"
    same_tree "$src" "$out/$(basename "$src")" || die "extract $mode ($set): output differs"
    rm -f "$archive"
    [[ $mode == stored ]] && rm -rf "$out"
  done
  # Wipe the extracted copy; further repeats wipe fresh copies of it (copying is not timed).
  out=$W/out.$set.bzip2
  cp -a "$out" "$W/wipe.master"
  best "rm -rf '$W/wipe'; cp -a '$W/wipe.master' '$W/wipe'" -- \
    "$SEALCASE" -n -w "$W/wipe/$(basename "$src")"
  [[ ! -e $W/wipe/$(basename "$src") ]] || die "wipe ($set) left files behind"
  row "wipe ($set)" "$set"
  rm -rf "$out" "$W/wipe" "$W/wipe.master"
done
echo
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
