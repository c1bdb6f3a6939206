#!/usr/bin/env bash
# compare.sh -- sealcase against the usual ways of packing and encrypting, in one run.
#
#   compare.sh [--quick] [--repeat N] [--workers LIST] [--dir PARENT] [--corpus DIR]
#              [--no-install] [--keep]
#
#   --quick        a small corpus (40 MB mixed, 128 MiB large file, 2000 small files) from
#                  gen_corpus.sh: a few minutes instead of about half an hour
#   --repeat N     run every step N times and keep the fastest (default 1)
#   --workers L    SC_WORKERS values to run sealcase with, comma-separated; "default" leaves it
#                  unset. Default: "1,default" when the program reads SC_WORKERS, else "default"
#   --dir PARENT   where the work folder is made (default $TMPDIR or /tmp); the full run needs
#                  about 5 GB there
#   --corpus DIR   use a corpus already made there (DIR/corpus, DIR/small, DIR/big/mixed_1g.bin)
#   --no-install   skip peers whose tools are missing instead of installing them
#   --keep         keep the work folder
#
# Corpus: ../shared/bench/make_corpus.sh beside the repository when it exists (about 200 MB of
# text, binaries, compressed and random files, a 1 GiB mixed file, 10,000 small files: the
# corpus behind the figures of the speed targets), else gen_corpus.sh with the same shape.
# Peers (Debian packages pbzip2 7zip gnupg openssl time, installed when missing):
#   tar | bzip2 -9 | openssl enc -aes-256-cbc -pbkdf2     and back
#   tar | pbzip2 -p2 -9 | openssl enc ...                  and back (pbzip2 -d -p2)
#   7zz a -mhe=on -m0=BZip2 -mmt=2 -p...                   and 7zz x (small files: also -ms=off)
#   tar | gpg --symmetric --cipher-algo AES256 --compress-algo bzip2 --compress-level 9, and back
#   openssl enc -aes-256-cbc -pbkdf2 on the large file     and -d
# sealcase runs with -aes256, -c+ (bzip2) or -c- (stored), its own HOME and settings files.
# Every result is checked (diff -r / cmp against the source) and every step's exit status, so a
# failure stops the run instead of being timed. MB is 10^6 bytes; caches are warm.
set -euo pipefail
. "$(dirname "$0")/bench_lib.sh"

quick=0 repeat=1 workers="" parent="" corpus="" install=1
while [[ $# -gt 0 ]]; do
  case $1 in
    --quick) quick=1; shift ;;
    --repeat) repeat=$2; shift 2 ;;
    --workers) workers=$2; shift 2 ;;
    --dir) parent=$2; shift 2 ;;
    --corpus) corpus=$(readlink -f "$2"); shift 2 ;;
    --no-install) install=0; shift ;;
    --keep) BENCH_KEEP=1; shift ;;
    -h|--help) sed -n '2,29p' "$0"; exit 0 ;;
    *) die "unknown argument $1 (see --help)" ;;
  esac
done
[[ $repeat =~ ^[1-9][0-9]*$ ]] || die "--repeat needs a positive number"
BENCH_REPEAT=$repeat

find_sealcase
if [[ -z $workers ]]; then
  if grep -aq SC_WORKERS "$SEALCASE"; then workers="1,default"; else workers="default"; fi
fi
IFS=, read -r -a WORKERS <<<"$workers"

# --- peers ------------------------------------------------------------------------------
have() { command -v "$1" >/dev/null 2>&1; }
missing=()
for t in tar bzip2 pbzip2 7zz gpg openssl /usr/bin/time; do have "$t" || missing+=("$t"); done
if [[ ${#missing[@]} -gt 0 && $install == 1 ]]; then
  note "installing peers (missing: ${missing[*]}) ..."
  sudo=""; [[ $(id -u) -eq 0 ]] || sudo="sudo"
  $sudo apt-get install -y pbzip2 7zip gnupg openssl time bzip2 tar >/dev/null 2>&1 || {
    $sudo apt-get update >/dev/null 2>&1 || true
    $sudo apt-get install -y pbzip2 7zip gnupg openssl time bzip2 tar >/dev/null \
      || die "installing the peers failed"
  }
fi
peer_ok() { local t; for t; do have "$t" || return 1; done; }
have tar && have openssl || die "tar and openssl are needed"

bench_setup "$parent"
PW="bench-compare-password"
printf '%s' "$PW" >"$W/pw"; chmod 600 "$W/pw"
export BENCH_PW=$PW SEALCASE_PASSWORD=$PW GNUPGHOME=$W/gnupg
mkdir -m 700 "$GNUPGHOME"
stop_agent() { have gpgconf && gpgconf --kill gpg-agent >/dev/null 2>&1 || true; }
BENCH_ON_EXIT=stop_agent

# --- corpus -----------------------------------------------------------------------------
SHARED_MAKER=$REPO_DIR/../shared/bench/make_corpus.sh
if [[ -n $corpus ]]; then
  P=$corpus; how="given: $corpus"
elif [[ $quick == 0 && -f $SHARED_MAKER ]]; then
  P=$W/perf; how="make_corpus.sh (shared)"
  note "building the corpus with $SHARED_MAKER ..."
  PERF_DIR=$P bash "$SHARED_MAKER" >"$W/corpus.log" 2>&1 || { tail -5 "$W/corpus.log" >&2; die "make_corpus.sh failed"; }
else
  P=$W/gen
  if [[ $quick == 1 ]]; then args=(--size 40 --small 2000 --big 128); else args=(--size 200 --small 10000 --big 1024); fi
  how="gen_corpus.sh ${args[*]}"
  note "building the corpus with gen_corpus.sh ${args[*]} ..."
  "$BENCH_DIR/gen_corpus.sh" "${args[@]}" "$P" >"$W/corpus.log" 2>&1 || { tail -5 "$W/corpus.log" >&2; die "gen_corpus.sh failed"; }
fi
[[ -d $P/corpus && -d $P/small && -f $P/big/mixed_1g.bin ]] || die "the corpus in $P is incomplete"
cd "$P"

declare -A BYTES FILES SEC RSS OUT
BYTES[mixed]=$(sum_bytes corpus/); FILES[mixed]=$(count_files corpus/)
BYTES[small]=$(sum_bytes small/);  FILES[small]=$(count_files small/)
BYTES[large]=$(stat -c %s big/mixed_1g.bin); FILES[large]=1
declare -A SRC=([mixed]=corpus [small]=small [large]=big/mixed_1g.bin)

echo "sealcase compared with its peers"
machine_info
src_note=""
[[ $SEALCASE == "$REPO_DIR"/* ]] && src_note=" (source: $(git -C "$REPO_DIR" describe --always --dirty 2>/dev/null || echo '?'))"
echo "program: $SEALCASE$src_note"
echo "corpus:  $how: mixed $(mb "${BYTES[mixed]}") MB in ${FILES[mixed]} files; large file $(mb "${BYTES[large]}") MB; ${FILES[small]} small files, $(mb "${BYTES[small]}") MB"
echo "peers:   $(bzip2 --version 2>&1 </dev/null | head -1 | sed 's/,.*//'); $(openssl version | cut -d' ' -f1-2)$(have pbzip2 && pbzip2 -V 2>&1 | head -1 | sed 's/^/; /;s/ - by.*//')$(have 7zz && 7zz 2>/dev/null | sed -n 's/^\(7-Zip[^:]*\) :.*/; \1/p' | head -1)$(have gpg && gpg --version | head -1 | sed 's/^/; /')"
echo "repeat:  best of $repeat; workers: ${WORKERS[*]}"
echo

# check_out SET FOLDER: the extracted copy of SET in FOLDER equals the source.
check_out() {
  if [[ $1 == large ]]; then
    cmp -s "${SRC[large]}" "$2/mixed_1g.bin" || { note "large file differs after extraction"; return 1; }
  else
    same_tree "${SRC[$1]}" "$2/${SRC[$1]}"
  fi
}

# record NAME SET OP [OUTFILE]: keeps the figures under "NAME|SET|OP" and prints a row.
record() {
  local id="$1|$2|$3"
  SEC[$id]=$BEST_SEC RSS[$id]=$BEST_RSS
  OUT[$id]=${4:+$(stat -c %s "$4")}
  printf '%-34s %-6s %9s %9s %9s %9s %8s %9s\n' "$1 $3" "$2" "$(mb "${BYTES[$2]}")" "$BEST_SEC" \
    "$(rate "${BYTES[$2]}" "$BEST_SEC" 1e6)" "$(rate "${FILES[$2]}" "$BEST_SEC")" \
    "$([[ -n ${OUT[$id]} ]] && awk -v o="${OUT[$id]}" -v i="${BYTES[$2]}" 'BEGIN { printf "%.3f", o / i }' || echo -)" \
    "$((BEST_RSS / 1024)) MiB"
}
header() {
  printf '%-34s %-6s %9s %9s %9s %9s %8s %9s\n' step set MB seconds MB/s files/s out/in "peak RSS"
}

A=$W/archive O=$W/out
clean() { rm -rf "$A" "$A".* "$O"; }

# pair NAME SET CREATE_CMD EXTRACT_CMD: CREATE_CMD writes $A (or $A.ext; the first match is
# measured), EXTRACT_CMD fills $O. Both are bash code run with `set -o pipefail`.
pair() {
  local name=$1 set=$2 create=$3 extract=$4 arc f
  clean
  best "rm -rf '$A' '$A'.* '$O'" -- bash -c "set -euo pipefail; $create" \
    || die "$name create failed"
  arc=""
  for f in "$A" "$A".*; do if [[ -e $f ]]; then arc=$f; break; fi; done
  [[ -n $arc ]] || die "$name create made no archive"
  record "$name" "$set" create "$arc"
  best "rm -rf '$O'; mkdir -p '$O'" -- bash -c "set -euo pipefail; $extract" \
    || die "$name extract failed"
  record "$name" "$set" extract
  check_out "$set" "$O" || die "$name: the extracted copy differs from the source"
  clean
}

sc_pair() { # SET MODE WORKERS
  local env="" flag
  [[ $3 != default ]] && env="SC_WORKERS=$3 "
  [[ $2 == bzip2 ]] && flag=-c+ || flag=-c-
  pair "sealcase $2 w=$3" "$1" \
    "${env}exec '$SEALCASE' -n -aes256 $flag '-e$A.ivc' '${SRC[$1]}'" \
    "${env}exec '$SEALCASE' -n '-d$A.ivc' '-o$O'"
}

ENC="openssl enc -aes-256-cbc -pbkdf2 -pass env:BENCH_PW"
header
for w in "${WORKERS[@]}"; do
  echo "# sealcase, SC_WORKERS=$w (load $(cut -d' ' -f1-3 /proc/loadavg))"
  sc_pair mixed bzip2 "$w"
  sc_pair mixed stored "$w"
  sc_pair large stored "$w"
  sc_pair large bzip2 "$w"
  sc_pair small bzip2 "$w"
done
echo "# peers (load $(cut -d' ' -f1-3 /proc/loadavg))"
for set in mixed small; do
  pair "bzip2-9|openssl" "$set" \
    "tar -cf - ${SRC[$set]} | bzip2 -9 | $ENC -out $A" \
    "$ENC -d -in $A | bzip2 -d | tar -xf - -C $O"
done
if peer_ok pbzip2; then
  pair "pbzip2-p2|openssl" mixed \
    "tar -cf - corpus | pbzip2 -p2 -9 -c | $ENC -out $A" \
    "$ENC -d -in $A | pbzip2 -d -p2 -c | tar -xf - -C $O"
else note "pbzip2 missing: skipped"; fi
if peer_ok 7zz; then
  for set in mixed small; do
    pair "7zz bzip2 mmt=2" "$set" \
      "7zz a -bd -mhe=on -m0=BZip2 -mmt=2 -p\"\$BENCH_PW\" $A.7z ${SRC[$set]} >/dev/null" \
      "7zz x -bd -p\"\$BENCH_PW\" -o$O $A.7z >/dev/null"
  done
  # Not solid: one bzip2 stream per file, as the archive format does it.
  pair "7zz bzip2 mmt=2 non-solid" small \
    "7zz a -bd -mhe=on -m0=BZip2 -mmt=2 -ms=off -p\"\$BENCH_PW\" $A.7z ${SRC[small]} >/dev/null" \
    "7zz x -bd -p\"\$BENCH_PW\" -o$O $A.7z >/dev/null"
else note "7zz missing: skipped"; fi
if peer_ok gpg; then
  GPG="gpg --batch --yes --quiet --no-symkey-cache --pinentry-mode loopback --passphrase-file $W/pw"
  pair "gpg aes256 bzip2-9" mixed \
    "tar -cf - corpus | $GPG --symmetric --cipher-algo AES256 --compress-algo bzip2 --compress-level 9 -o $A.gpg" \
    "$GPG -d $A.gpg | tar -xf - -C $O"
else note "gpg missing: skipped"; fi
pair "openssl enc" large \
  "$ENC -in ${SRC[large]} -out $A" \
  "$ENC -d -in $A -out $O/mixed_1g.bin"
echo "# end (load $(cut -d' ' -f1-3 /proc/loadavg))"
echo

# --- ratios -----------------------------------------------------------------------------
# sealcase speed / peer speed on the same data, i.e. peer time / sealcase time.
echo "ratios: sealcase speed / peer speed on the same data (targets of the speed issue, 2 cores)"
printf '%-62s %7s %8s  %s\n' comparison ratio target verdict
ratio() { # SC_NAME PEER_NAME SET OP TARGET
  local a="$1|$3|$4" b="$2|$3|$4" r verdict=""
  [[ -n ${SEC[$a]:-} && -n ${SEC[$b]:-} ]] || return 0
  r=$(awk -v a="${SEC[$a]}" -v b="${SEC[$b]}" 'BEGIN { printf "%.2f", (a > 0 ? b / a : 0) }')
  [[ -n $5 ]] && verdict=$(awk -v r="$r" -v t="$5" 'BEGIN { print (r + 0 >= t + 0 ? "met" : "not met") }')
  printf '%-62s %7s %8s  %s\n' "$4 $3: $1 / $2" "$r" "${5:+>= $5}" "$verdict"
}
for w in "${WORKERS[@]}"; do
  s="sealcase bzip2 w=$w" t="sealcase stored w=$w"
  ratio "$s" "bzip2-9|openssl" mixed create 1.9
  ratio "$s" "7zz bzip2 mmt=2" mixed create 1.25
  ratio "$s" "pbzip2-p2|openssl" mixed create 1.0
  ratio "$s" "gpg aes256 bzip2-9" mixed create ""
  ratio "$s" "bzip2-9|openssl" mixed extract 4
  ratio "$s" "7zz bzip2 mmt=2" mixed extract 1.6
  ratio "$s" "pbzip2-p2|openssl" mixed extract ""
  ratio "$s" "gpg aes256 bzip2-9" mixed extract ""
  ratio "$t" "openssl enc" large create 2
  ratio "$t" "openssl enc" large extract 1.3
  ratio "$s" "7zz bzip2 mmt=2" small create 1.0
  ratio "$s" "7zz bzip2 mmt=2" small extract 1.0
  ratio "$s" "7zz bzip2 mmt=2 non-solid" small create ""
  ratio "$s" "7zz bzip2 mmt=2 non-solid" small extract ""
  ratio "$s" "bzip2-9|openssl" small create ""
  ratio "$s" "bzip2-9|openssl" small extract ""
  for m in stored bzip2; do
    id="sealcase $m w=$w|large|create"
    [[ -n ${RSS[$id]:-} ]] || continue
    c=${RSS[$id]} e=${RSS["sealcase $m w=$w|large|extract"]:-0}
    kib=$((c > e ? c : e))
    printf '%-62s %7s %8s  %s\n' "peak RSS large: sealcase $m w=$w (MiB)" "$((kib / 1024))" "< 64" \
      "$( ((kib < 65536)) && echo met || echo "not met")"
  done
done
