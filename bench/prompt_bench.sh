#!/usr/bin/env bash
# prompt_bench.sh -- how long a user waits after typing the password of a new archive at the
# terminal prompt, where the random generator's warm-up can run while the user types.
#
#   prompt_bench.sh [--runs N] [--think SECONDS] [--dir PARENT] [--keep] [PROGRAM...]
#
#   --runs N         runs per program (default 5)
#   --think SECONDS  the time the user takes at each of the two prompts before the password and
#                    Enter arrive (default 1.0)
#   --dir PARENT     where the work folder is made (default $TMPDIR or /tmp)
#   --keep           keep the work folder
#   PROGRAM...       the programs to compare (default: $SEALCASE, else the build's sealcase), e.g.
#                    a build without the warm-up thread and one with it
#
# Each run: `sealcase -e<new archive> -c+ file` (a 20 KB file of random bytes) on a
# pseudo-terminal (prompt_pty.py), both prompts ("New password", "The same password again")
# answered after the think time. Run i of N starts at (i - 0.5) / N of the clock's second, the
# same points for every program: the warm-up runs to the next whole second, so back-to-back runs
# would all land near one point. Timed per run: from the first answer to the exit, from the
# second answer to the exit (what the user waits for once done typing) and the whole run. Every
# archive is checked by extracting it and comparing with its source. Private HOME and settings
# as in cli_bench.sh.
set -euo pipefail
. "$(dirname "$0")/bench_lib.sh"

runs=5 think=1.0 parent=""
programs=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --think) think=$2; shift 2 ;;
    --dir) parent=$2; shift 2 ;;
    --keep) BENCH_KEEP=1; shift ;;
    -h|--help) sed -n '2,23p' "$0"; exit 0 ;;
    -*) die "unknown argument $1 (see --help)" ;;
    *) programs+=("$(readlink -f "$1")"); shift ;;
  esac
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || die "--runs needs a positive number"
[[ $think =~ ^[0-9]+(\.[0-9]+)?$ ]] || die "--think needs a number of seconds"
if [[ ${#programs[@]} -eq 0 ]]; then
  find_sealcase
  programs=("$SEALCASE")
fi
for p in "${programs[@]}"; do [[ -x $p ]] || die "$p is not an executable"; done

bench_setup "$parent"
unset SEALCASE_PASSWORD
export LANG=C LC_ALL=C
unset LANGUAGE LC_MESSAGES
password="bench-prompt-password"
cd "$W"
head -c 20480 /dev/urandom >small.bin

echo "sealcase password-prompt benchmark (think time $think s at each prompt)"
machine_info
echo

# stats: mean (fastest, slowest) of the numbers on standard input.
stats() {
  awk '{ s += $1; if (NR == 1 || $1 < lo) lo = $1; if ($1 > hi) hi = $1 }
       END { printf "%.3f (%.3f, %.3f)", s / NR, lo, hi }'
}

printf '%-50s %-26s %-26s %-26s\n' program "first answer -> exit" "second answer -> exit" \
  "whole run"
for p in "${programs[@]}"; do
  : >times.txt
  for i in $(seq "$runs"); do
    rm -f one.ivc
    phase=$(awk -v i="$i" -v n="$runs" 'BEGIN { printf "%.3f", (i - 0.5) / n }')
    python3 "$BENCH_DIR/prompt_pty.py" "$think" "$phase" "$password" "New password for" \
      "The same password again" -- "$p" -eone.ivc -c+ small.bin >>times.txt 2>err.txt ||
      die "$p on a terminal: $(cat err.txt)"
    rm -rf out
    "$p" -n -done.ivc "-p$password" -oout >/dev/null 2>err.txt ||
      die "$p: cannot extract one.ivc: $(cat err.txt)"
    cmp -s small.bin out/small.bin || die "$p: one.ivc differs from its source"
  done
  printf '%-50s %-26s %-26s %-26s\n' "$p" "$(cut -d' ' -f2 times.txt | stats)" \
    "$(cut -d' ' -f3 times.txt | stats)" "$(cut -d' ' -f1 times.txt | stats)"
  sed 's/^/  run: whole, first, second: /' times.txt
done
