#!/usr/bin/env bash
# The sealcase program's progress on a terminal and Ctrl-C: the progress line and the summary on
# a pseudo-terminal, nothing of them with -q or without a terminal; SIGINT at several points of
# a large decryption (plain and with workers, once and twice) leaves no temporary file and no
# folder the run made that stayed empty; SIGINT during the wrong-password wait ends the run and
# the wait is served at the next attempt.
# Usage: progress_interrupt.sh <build dir>
set -u

build=${1:?usage: progress_interrupt.sh <build dir>}
here=$(cd "$(dirname "$0")" && pwd)
sealcase=$(cd "$build" && pwd)/app/sealcase
[ -x "$sealcase" ] || { echo "no program at $sealcase" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/sc_prog_XXXXXX")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
export HOME="$work/home"
export SEALEDCHAMBER_USER_REG="$work/user.reg"
export SEALEDCHAMBER_MACHINE_REG="$work/machine.reg"
export LANG=C LC_ALL=C
unset SEALCASE_PASSWORD SEALCASE_HISTORY_PASSWORD XDG_CONFIG_HOME ERRLFILE LANGUAGE
mkdir -p "$HOME" "$work/run"
cd "$work/run"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
on_pty() { python3 "$here/pty_stderr.py" "$@"; }

# Sources: 60 files of 3 MB of random bytes (stored: decryption is bound by writing) in two
# folders, and one name with control characters.
mkdir -p src/deep/er
for i in $(seq 1 30); do head -c 3000000 /dev/urandom >"src/f$i.bin"; done
for i in $(seq 1 30); do head -c 3000000 /dev/urandom >"src/deep/er/g$i.bin"; done
evil=$(printf 'src/x\033]0;owned\007.txt')
printf 'evil' >"$evil"
"$sealcase" -n -c- -ebig.ivc -psecret src >out.txt 2>err.txt || fail "setup: $(cat err.txt)"

# ---- progress on a terminal ------------------------------------------------------------------

on_pty log1 60 -- "$sealcase" -n -c- -enew.ivc -psecret src
status=$?
[ "$status" -eq 0 ] || fail "encryption on a terminal ended with $status: $(cat -v log1)"
# The lines as the terminal shows them: split at carriage returns, the clearing sequence gone.
lines=$(tr '\r' '\n' <log1 | sed 's/\x1b\[K//g')
grep -q '^[0-9]*% [0-9.]* [KM]iB/171\.7 MiB  .*/f[0-9]*\.bin$' <<<"$lines" ||
    fail "no byte count with the file: $(cat -v log1 | head -c 300)"
grep -qx 'Done: 61 files, 171\.7 MiB in [0-9.]* s\.' <<<"$lines" ||
    fail "no summary: $(tail -c 300 log1 | cat -v)"
long=$(awk 'length($0) > 59' <<<"$lines")
[ -z "$long" ] || fail "lines wider than the terminal: $long"
# The only escape sequence is the clearing of the line; the name's ESC and BEL became '?'.
[ -z "$(sed 's/\x1b\[K//g' log1 | tr -d -c '\000-\010\013-\014\016-\037')" ] ||
    fail "control characters reached the terminal: $(cat -v log1 | head -c 300)"
on_pty log1b 200 -- "$sealcase" -n -eevil.ivc -psecret "$evil"
tr '\r' '\n' <log1b | sed 's/\x1b\[K//g' | grep -q 'x?\]0;owned?\.txt$' ||
    fail "the name with control characters: $(cat -v log1b | head -c 600)"

on_pty log2 60 -- "$sealcase" -n -q -c- -enew2.ivc -psecret src
status=$?
[ "$status" -eq 0 ] || fail "-q on a terminal ended with $status"
[ ! -s log2 ] || fail "-q showed something: $(cat -v log2 | head -c 300)"

"$sealcase" -n -c- -enew3.ivc -psecret src >out.txt 2>err.txt || fail "without a terminal"
[ ! -s err.txt ] || fail "progress without a terminal: $(cat -v err.txt | head -c 300)"

# ---- Ctrl-C during a decryption -------------------------------------------------------------

# check_clean LABEL FOLDER EXISTED: after a run that ended with 5, no temporary file, no folder
# the run made that stayed empty (FOLDER itself only when it did not exist before), and every
# file there equal to its source.
check_clean() {
    local label=$1 out=$2 existed=$3
    if [ ! -e "$out" ]; then
        [ "$existed" = no ] || fail "$label: the folder that was there is gone"
        return
    fi
    local left
    left=$(find "$out" -name '.sc-extract-*')
    [ -z "$left" ] || fail "$label: temporary files left: $left"
    left=$(find "$out" -mindepth 1 -type d -empty)
    [ -z "$left" ] || fail "$label: empty folders left: $left"
    if [ "$existed" = no ] && [ -z "$(ls -A "$out")" ]; then fail "$label: empty $out left"; fi
    local f
    while IFS= read -r -d '' f; do
        cmp -s "$out/$f" "$f" || fail "$label: $f differs from its source"
    done < <(cd "$out" && find . -type f -print0)
}

# A run ended early enough (5) at some points and late enough to have written files at others,
# or the signal never met the windows it is meant for.
for workers in 1 2; do
    cancelled=0
    partial=0
    for delay in 0.02 0.1 0.25 0.4 0.6 0.8 1.0 1.3; do
        for presses in 1 2; do
            label="SC_WORKERS=$workers, SIGINT x$presses after $delay s"
            out=out_${workers}_${delay}_$presses
            existed=no
            # Every other run into a folder that is already there (and must stay).
            if [ "$presses" -eq 2 ]; then
                mkdir "$out"
                existed=yes
            fi
            SC_WORKERS=$workers "$sealcase" -n -dbig.ivc -psecret "-o$out" >out.txt 2>err.txt &
            pid=$!
            sleep "$delay"
            kill -INT "$pid" 2>/dev/null
            [ "$presses" -eq 2 ] && sleep 0.01 && kill -INT "$pid" 2>/dev/null
            wait "$pid"
            status=$?
            case $status in
                0) diff -r src "$out/src" >/dev/null || fail "$label: ended with 0, files differ" ;;
                5)
                    cancelled=$((cancelled + 1))
                    [ -n "$(find "$out" -type f 2>/dev/null)" ] && partial=$((partial + 1))
                    check_clean "$label" "$out" "$existed"
                    ;;
                *) fail "$label: status $status (stderr: $(cat err.txt))" ;;
            esac
            rm -rf "$out"
        done
    done
    [ "$cancelled" -ge 4 ] || fail "SC_WORKERS=$workers: only $cancelled runs were cancelled"
    [ "$partial" -ge 1 ] || fail "SC_WORKERS=$workers: no run was cancelled after writing files"
done

# On a terminal the cancellation is named.
on_pty log3 60 --int-after 'MiB/' -- "$sealcase" -n -dbig.ivc -psecret -oout_pty
status=$?
[ "$status" -eq 5 ] || fail "Ctrl-C on a terminal ended with $status: $(tail -c 300 log3 | cat -v)"
tr '\r' '\n' <log3 | sed 's/\x1b\[K//g' | grep -qx 'Cancelled\.' ||
    fail "no 'Cancelled.': $(tail -c 300 log3 | cat -v)"
check_clean "Ctrl-C on a terminal" out_pty no
rm -rf out_pty

# ---- Ctrl-C during the wrong-password wait ---------------------------------------------------

"$sealcase" -n -dbig.ivc -pwrong -owrong >/dev/null 2>&1
[ $? -eq 3 ] || fail "a wrong password did not end with 3"
"$sealcase" -n -dbig.ivc -pwrong -owrong >/dev/null 2>&1 &  # waits 5 s
pid=$!
sleep 1
start=$(date +%s)
kill -INT "$pid"
wait "$pid"
status=$?
[ "$status" -eq 5 ] || fail "the first Ctrl-C during the wait ended with $status"
[ $(($(date +%s) - start)) -le 2 ] || fail "the first Ctrl-C did not end the wait"
[ -e wrong ] && fail "a wrong password left a folder"
# The wait cut short is served first, even with the right password (most of the 5 s remain).
start=$(date +%s)
"$sealcase" -n -dbig.ivc -psecret -oright >/dev/null 2>err.txt || fail "right password: $(cat err.txt)"
[ $(($(date +%s) - start)) -ge 3 ] || fail "the wait cut short was not served at the next attempt"
diff -r src right/src >/dev/null || fail "right password after the wait: files differ"

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "progress and interruptions: all passed"
