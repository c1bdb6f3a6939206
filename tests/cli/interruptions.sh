#!/usr/bin/env bash
# The sealcase program interrupted and refused from a shell: hang-up, termination and quit
# signals during an update or a new archive written over an old one, an archive in use by
# another process, -t- in front of an existing archive or self-extractor, a cancelled
# self-extractor build, and names with control characters in messages.
# Usage: interruptions.sh <build dir>
set -u

build=${1:?usage: interruptions.sh <build dir>}
sealcase=$(cd "$build" && pwd)/app/sealcase
[ -x "$sealcase" ] || { echo "no program at $sealcase" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/sc_int_XXXXXX")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
export HOME="$work/home"
export SEALEDCHAMBER_USER_REG="$work/user.reg"
export SEALEDCHAMBER_MACHINE_REG="$work/machine.reg"
export TMPDIR="$work/tmp"
export LANG=C LC_ALL=C
unset SEALCASE_PASSWORD SEALCASE_HISTORY_PASSWORD XDG_CONFIG_HOME ERRLFILE
mkdir -p "$HOME" "$TMPDIR" "$work/run"
cd "$work/run"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Everything in the run folder and the temporary folder, for "nothing was left behind".
snapshot() { (cd "$work" && find run tmp | LC_ALL=C sort); }

printf 'Dear reader,\n' >letter.doc
: >out.txt
"$sealcase" -n -c+ -earchive.ivc -psecret letter.doc 2>err.txt || fail "setup: $(cat err.txt)"
cp archive.ivc before.ivc
# started BEFORE: waits (at most 20 s) until the program in the background has begun to write:
# a file appeared or went, or the archive grew.
started() {
    local size i
    size=$(stat -c %s archive.ivc)
    for i in $(seq 200); do
        [ "$(snapshot)" != "$1" ] && return 0
        [ "$(stat -c %s archive.ivc)" != "$size" ] && return 0
        sleep 0.1
    done
    return 1
}

# Random content compresses slowly: the update below runs long enough to be interrupted.
head -c $((64 * 1024 * 1024)) /dev/urandom >big.bin

# interrupt OPERATION SIGNAL...: starts adding big.bin to archive.ivc (-a) or writing a new
# archive.ivc over it (-e), sends the signals once the work is under way and expects status 5,
# the archive byte for byte as before and no file left behind.
interrupt() {
    local operation=$1
    shift
    local before
    before=$(snapshot)
    "$sealcase" -n -c+ "${operation}archive.ivc" -psecret big.bin >out.txt 2>err.txt &
    local pid=$!
    started "$before" || fail "$operation $*: nothing happened"
    sleep 0.3
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"
        fail "$operation $*: the operation ended before the signal (status $?)"
        return
    fi
    local s
    for s in "$@"; do kill -s "$s" "$pid"; done
    wait "$pid"
    local got=$?
    [ "$got" -eq 5 ] || fail "$operation $*: status $got, expected 5 (stderr: $(cat err.txt))"
    cmp -s archive.ivc before.ivc || fail "$operation $*: the archive changed"
    [ "$(snapshot)" = "$before" ] ||
        fail "$operation $*: files left behind: $(diff <(echo "$before") <(snapshot))"
}
interrupt -a HUP
interrupt -a TERM
interrupt -a QUIT
# A closed terminal hangs up twice (kernel and shell): still a clean cancellation.
interrupt -a HUP HUP
interrupt -a TERM HUP
interrupt -e HUP

# While one process updates the archive, another one finds it in use (not damaged).
before=$(snapshot)
"$sealcase" -n -c+ -aarchive.ivc -psecret big.bin >out.txt 2>err.txt &
pid=$!
started "$before" || fail "in use: the update did not start"
"$sealcase" -n -darchive.ivc -psecret -obusy >busy.out 2>busy.err
got=$?
kill -s TERM "$pid"
wait "$pid"
[ "$got" -eq 1 ] || fail "archive in use: status $got ($(cat busy.err))"
grep -qx 'sealcase: archive.ivc: The encrypted archive is in use by another process. Try again when that process has finished.' busy.err ||
    fail "archive in use: $(cat busy.err)"
[ -z "$(ls -A busy 2>/dev/null)" ] || fail "an archive in use was extracted"
rm -rf busy busy.out busy.err
cmp -s archive.ivc before.ivc || fail "the archive changed after the update was cancelled"

# After all that the archive still extracts.
"$sealcase" -n -darchive.ivc -psecret -oafter 2>err.txt || fail "extract after: $(cat err.txt)"
cmp -s letter.doc after/letter.doc || fail "letter.doc after the interruptions"

# The wait after a wrong password is cut short by a termination: nothing is being written then,
# so the program ends at once with 5 instead of serving the whole wait and ending with 3.
"$sealcase" -n -darchive.ivc -pwrong -owrong 2>/dev/null
[ $? -eq 3 ] || fail "a wrong password did not end with 3"
"$sealcase" -n -darchive.ivc -pwrong -owrong 2>/dev/null &  # this one waits 5 s
pid=$!
sleep 1
kill -TERM "$pid"
wait "$pid"
status=$?
[ "$status" -eq 5 ] || fail "termination during the wrong-password wait ended with $status"
[ -e wrong ] && fail "a wrong password left a folder"
rm -rf wrong

# -t-: an existing archive or self-extractor is not touched at all.
printf 'not to be replaced' >kept.ivc
cp kept.ivc kept.orig
"$sealcase" -n -ekept.ivc -t- -psecret letter.doc >out.txt 2>err.txt
got=$?
[ "$got" -eq 1 ] || fail "-e -t- onto an archive: status $got"
cmp -s kept.ivc kept.orig || fail "-e -t- changed the archive"
[ "$(cat err.txt)" = "sealcase: $PWD/kept.ivc already exists and has not been replaced." ] ||
    fail "-e -t- message: $(cat err.txt)"
# (-xkept.exe names kept.run: self-extractors are ".run" programs.)
cp kept.orig kept.run
"$sealcase" -n -xkept.exe -t- -psecret letter.doc >out.txt 2>err.txt
got=$?
[ "$got" -eq 1 ] || fail "-x -t- onto a file: status $got"
cmp -s kept.run kept.orig || fail "-x -t- changed the file"

# A self-extractor build that is cancelled leaves neither the target nor a half-made file.
before=$(snapshot)
"$sealcase" -n -c+ -xhalf -psecret big.bin >out.txt 2>err.txt &
pid=$!
started "$before" || fail "-x: nothing happened"
sleep 0.3
kill -s TERM "$pid"
wait "$pid"
got=$?
if [ "$got" -eq 0 ]; then
    fail "-x ended before the signal"
else
    [ "$got" -eq 5 ] || fail "-x cancelled: status $got (stderr: $(cat err.txt))"
    [ "$(snapshot)" = "$before" ] || fail "-x cancelled: left $(diff <(echo "$before") <(snapshot))"
fi

# Control characters of a name (ESC, C1 CSI U+009B, line break) reach standard error as '?'.
name=$(printf 'x:\033]0;t\302\233m\nz.txt')
printf 'c' >"$name"
"$sealcase" -n -ectl -psecret "$name" letter.doc >out.txt 2>err.txt || fail "-e with a colon name"
[ "$(wc -l <err.txt)" -eq 1 ] || fail "a name broke the message into lines: $(cat -v err.txt)"
grep -q 'x:?\]0;t?m?z\.txt' err.txt || fail "control characters shown raw: $(cat -v err.txt)"
LC_ALL=C grep -q "$(printf '[\033\302]')" err.txt && fail "raw control bytes: $(cat -v err.txt)"

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "interruptions: all passed"
