# bench_lib.sh -- helpers shared by cli_bench.sh and compare.sh (sourced, not run).
#
# After `bench_setup`: $W is a fresh work folder (removed at exit unless BENCH_KEEP=1), HOME,
# XDG_CONFIG_HOME, SEALEDCHAMBER_USER_REG and SEALEDCHAMBER_MACHINE_REG point into it, so no run
# reads or writes the user's own settings.

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO_DIR=$(cd "$BENCH_DIR/.." && pwd)

die() { trap - ERR; echo "${0##*/}: $*" >&2; exit 1; }
note() { echo "${0##*/}: $*" >&2; }

# The program under test: $SEALCASE, else the first build of the repository that has one.
find_sealcase() {
  if [[ -n ${SEALCASE:-} ]]; then
    [[ -x $SEALCASE ]] || die "SEALCASE=$SEALCASE is not an executable"
    SEALCASE=$(readlink -f "$SEALCASE"); return
  fi
  local b
  for b in build-bench build build-release build-lead; do
    if [[ -x $REPO_DIR/$b/app/sealcase ]]; then SEALCASE=$REPO_DIR/$b/app/sealcase; return; fi
  done
  die "no sealcase found; build it (cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build-bench --target sealcase) or set SEALCASE"
}

# BENCH_ON_EXIT: shell code run first at exit (e.g. stopping a daemon a peer started).
bench_cleanup() {
  local rc=$?
  [[ -n ${BENCH_ON_EXIT:-} ]] && eval "$BENCH_ON_EXIT"
  if [[ -n ${W:-} && -d $W ]]; then
    if [[ ${BENCH_KEEP:-0} == 1 ]]; then note "work folder kept: $W"; else rm -rf "$W"; fi
  fi
  return $rc
}

# bench_setup [PARENT]: the work folder and the private settings.
bench_setup() {
  local parent=${1:-${TMPDIR:-/tmp}}
  mkdir -p "$parent"
  W=$(mktemp -d "$parent/sc-bench.XXXXXX") || die "cannot make a work folder in $parent"
  set -E
  trap bench_cleanup EXIT
  trap 'note "stopped by a failure at line $LINENO: $BASH_COMMAND"' ERR
  trap 'exit 130' INT TERM
  mkdir -m 700 "$W/home" "$W/reg"
  export HOME=$W/home XDG_CONFIG_HOME=$W/home/.config
  export SEALEDCHAMBER_USER_REG=$W/reg/user.reg SEALEDCHAMBER_MACHINE_REG=$W/reg/machine.reg
  unset SEALCASE_HISTORY_PASSWORD
}

# The machine, for the record.
machine_info() {
  local model cores mem
  model=$(lscpu 2>/dev/null | sed -n 's/^Model name:[[:space:]]*//p' | head -1)
  cores=$(nproc)
  mem=$(awk '/^MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)
  echo "date:    $(date -u '+%Y-%m-%d %H:%M UTC')"
  local flags="" f
  for f in aes sha_ni avx2 avx512f; do grep -qw "$f" /proc/cpuinfo && flags+=" $f"; done
  echo "cpu:     ${model:-unknown}, $cores online CPUs (flags:${flags:- none of aes sha_ni avx2})"
  echo "memory:  $mem; kernel $(uname -r)"
  echo "load:    $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min)"
}

# sum_bytes PATH...: bytes in regular files; count_files PATH...: their number.
sum_bytes() { find "$@" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%d", s }'; }
count_files() { find "$@" -type f | wc -l; }

# timed LOG -- CMD...: runs CMD with stdin from /dev/null, output into LOG; sets T_SEC (wall
# seconds) and T_RSS_KIB (peak resident memory of CMD, or of its largest process when CMD is a
# pipeline run by a shell). Fails, showing the end of LOG, when CMD fails. Pending writes of
# earlier steps are flushed first, so they are not charged to this one.
timed() {
  local log=$1; shift; [[ $1 == -- ]] && shift
  local tv=$W/.time t0 t1 rc=0
  sync
  t0=$(date +%s%N)
  if [[ -x /usr/bin/time ]]; then
    /usr/bin/time -v -o "$tv" "$@" </dev/null >"$log" 2>&1 || rc=$?
  else
    "$@" </dev/null >"$log" 2>&1 || rc=$?
  fi
  t1=$(date +%s%N)
  if [[ $rc -ne 0 ]]; then
    note "failed (status $rc): $*"; tail -5 "$log" >&2; return 1
  fi
  T_SEC=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
  T_RSS_KIB=$([[ -f $tv ]] && sed -n 's/.*Maximum resident set size (kbytes): //p' "$tv" || echo 0)
  T_RSS_KIB=${T_RSS_KIB:-0}
  rm -f "$tv"
}

# rate AMOUNT SECONDS [SCALE]: AMOUNT/SCALE per second, one decimal.
rate() { awk -v a="$1" -v s="$2" -v k="${3:-1}" 'BEGIN { printf "%.1f", (s > 0 ? a / k / s : 0) }'; }
mb() { awk -v a="$1" 'BEGIN { printf "%.1f", a / 1e6 }'; }

# same_tree A B: byte-identical trees (names, contents, no extra or missing files).
same_tree() {
  diff -r -q "$1" "$2" >"$W/.diff" 2>&1 || { note "extracted tree differs from the source:"; head -5 "$W/.diff" >&2; return 1; }
}

# best PREPARE -- CMD...: PREPARE (shell code, untimed), then CMD timed; BENCH_REPEAT times
# (default 1). Sets BEST_SEC (the fastest run) and BEST_RSS (KiB, the largest peak).
best() {
  local prep=$1 r; shift; [[ $1 == -- ]] && shift
  BEST_SEC="" BEST_RSS=0
  for ((r = 0; r < ${BENCH_REPEAT:-1}; r++)); do
    eval "$prep"
    timed "$W/step.log" -- "$@" || return 1
    if [[ -z $BEST_SEC ]] || awk -v a="$T_SEC" -v b="$BEST_SEC" 'BEGIN { exit !(a < b) }'; then
      BEST_SEC=$T_SEC
    fi
    if ((T_RSS_KIB > BEST_RSS)); then BEST_RSS=$T_RSS_KIB; fi
  done
}
