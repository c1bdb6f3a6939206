#!/usr/bin/env bash
# The sealcase program as a Linux user meets it on a terminal: long options (--help, --version,
# --list, --json, --test), questions and passwords on a pseudo-terminal, the overwrite options,
# sources that cannot be read, messages that name their file, the error log kept off the
# terminal, self-extractor names and the language chosen by LANGUAGE.
# Usage: terminal.sh <build dir>
set -u

build=${1:?usage: terminal.sh <build dir>}
here=$(cd "$(dirname "$0")" && pwd)
sealcase=$(cd "$build" && pwd)/app/sealcase
[ -x "$sealcase" ] || { echo "no program at $sealcase" >&2; exit 1; }
pty="$here/pty_run.py"

work=$(mktemp -d "${TMPDIR:-/tmp}/sc_term_XXXXXX")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
export HOME="$work/home"
export SEALEDCHAMBER_USER_REG="$work/user.reg"
export SEALEDCHAMBER_MACHINE_REG="$work/machine.reg"
export LANG=C LC_ALL=C
unset SEALCASE_PASSWORD SEALCASE_HISTORY_PASSWORD XDG_CONFIG_HOME ERRLFILE LANGUAGE LC_MESSAGES
mkdir -p "$HOME" "$work/run"
cd "$work/run"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# check STATUS ARGS... -- EXPECTED-STDERR-LINES: runs without a terminal (no controlling
# terminal, standard input from /dev/null); the status and every line of standard error must
# match (stdout is kept in out.txt).
check() {
    local want=$1
    shift
    local args=()
    while [ "$1" != "--" ]; do args+=("$1"); shift; done
    shift
    setsid "$sealcase" "${args[@]}" </dev/null >out.txt 2>err.txt
    local got=$?
    [ "$got" -eq "$want" ] || fail "sealcase ${args[*]}: status $got, expected $want ($(cat err.txt))"
    local expected
    expected=$(printf '%s\n' "$@")
    [ $# -eq 0 ] && expected=""
    [ "$(cat err.txt)" = "$expected" ] ||
        fail "sealcase ${args[*]}: stderr '$(cat err.txt)', expected '$expected'"
}

# onpty STATUS [EXPECT ANSWER]... -- ARGS...: runs on a pseudo-terminal, answering prompts; what
# the terminal showed is in pty.log, standard output in out.txt.
onpty() {
    local want=$1
    shift
    python3 "$pty" pty.log "$@" >out.txt
    local got=$?
    [ "$got" -eq "$want" ] || fail "on a terminal: $*: status $got, expected $want ($(cat pty.log))"
}

printf 'Dear reader,\n' >letter.doc
head -c 300000 /dev/urandom >big.bin
mkdir -p docs && printf 'a\n' >"docs/a b.txt"
"$sealcase" -n -ereport.ivc -psecret -c- letter.doc big.bin docs 2>err.txt ||
    fail "setup: $(cat err.txt)"

# ---- long options ---------------------------------------------------------------------------
check 0 --help --
grep -qx '  --test <archive> ... Decrypt and check every entry, writing nothing' out.txt ||
    fail "--help: $(cat out.txt)"
check 0 --version --
grep -qx 'sealcase [0-9.]* (archive format 2.10)' out.txt || fail "--version: $(cat out.txt)"
check 0 --list report.ivc -psecret --
[ "$(wc -l <out.txt)" -eq 4 ] || fail "--list lines: $(cat out.txt)"
grep -qE '^ +300000 +[0-9]+  AES-(128|256) +none +[0-9-]+ [0-9:]+  big.bin$' out.txt ||
    fail "--list big.bin line: $(cat out.txt)"
grep -qE '  docs/a b.txt$' out.txt || fail "--list docs line: $(cat out.txt)"
SEALCASE_PASSWORD=secret check 0 --list=report.ivc --json --
python3 -c 'import json,sys; d=json.load(open("out.txt"));
names=[e["name"] for e in d["entries"]]; sizes={e["name"]: e["size"] for e in d["entries"]}
sys.exit(0 if names==["big.bin","docs/a b.txt","letter.doc"] and sizes["big.bin"]==300000
         and d["archive"]=="report.ivc" else 1)' || fail "--json: $(cat out.txt)"
before=$(ls -R | md5sum)
check 0 --test report.ivc -psecret --
[ "$(cat out.txt)" = "report.ivc: all 3 entries are sound." ] || fail "--test: $(cat out.txt)"
[ "$(ls -R | md5sum)" = "$before" ] || fail "--test wrote something"
check 3 --test report.ivc -pguess -- "sealcase: report.ivc: Wrong password!"
cp report.ivc damaged.ivc
size=$(stat -c %s damaged.ivc)
printf 'X' | dd of=damaged.ivc bs=1 seek=$((size / 2)) conv=notrunc 2>/dev/null
check 4 --test damaged.ivc -psecret -- "sealcase: damaged.ivc: entry big.bin is damaged."
check 1 --test absent.ivc -psecret -- "sealcase: absent.ivc: File not found!"
check 2 --list -- "sealcase: Command line error: The option --list needs the name of an archive."
check 2 --what -- "sealcase: Command line error: Unknown command '--what'!"
check 2 -psecret --list report.ivc -dreport.ivc -- \
    "sealcase: Command line error: Only one operation can be chosen at a time."
# The password is asked on the terminal as for every operation.
onpty 0 'Password for report.ivc: ' 'secret\n' -- "$sealcase" --test report.ivc
grep -q 'all 3 entries are sound' out.txt || fail "--test on a terminal: $(cat out.txt)"

# ---- asking on the terminal -----------------------------------------------------------------
# A new archive: the password twice, never shown; the minimum length of the policy holds.
printf '%s\n' 'Windows Registry Editor Version 5.00' '' \
    '[HKEY_LOCAL_MACHINE\SOFTWARE\Dravens\IVSC]' '"PasswordLengthMin"=dword:0000000a' \
    >"$SEALEDCHAMBER_MACHINE_REG"
onpty 0 'New password for' 'short\n' 'too short' '' 'New password for' 'long enough 1\n' \
    'again: ' 'long enough 2\n' 'not identical' '' \
    'New password for' 'long enough 1\n' 'again: ' 'long enough 1\n' -- "$sealcase" -etyped letter.doc
grep -q 'long enough' pty.log && fail "the password was echoed: $(cat pty.log)"
grep -q 'sealcase: Password too short!' pty.log || fail "no length message: $(cat pty.log)"
rm -f "$SEALEDCHAMBER_MACHINE_REG"
check 0 -n -dtyped.ivc '-plong enough 1' -otyped --
cmp -s letter.doc typed/letter.doc || fail "the typed password did not make the archive"
# A wrong password is said, waited for and asked again.
onpty 0 'Password for' 'guess\n' 'Wrong password!' '' 'Password for' 'secret\n' -- \
    "$sealcase" -dreport.ivc -oasked
cmp -s big.bin asked/big.bin || fail "decryption after a second try"
# -n never asks, also on a terminal; without a terminal nobody can be asked.
onpty 2 -- "$sealcase" -n -dreport.ivc -onever
grep -q 'The password parameter must be set when using the NoGui option' pty.log ||
    fail "-n on a terminal: $(cat pty.log)"
check 2 -dreport.ivc -onobody -- \
    "sealcase: No password given: use -p, the SEALCASE_PASSWORD variable or a terminal to type it on."
[ -e never ] || [ -e nobody ] && fail "a run without a password extracted something"
# Secure deletion asks for each file; -n does not.
printf 'x\n' >wipe1.txt && printf 'y\n' >wipe2.txt
onpty 0 'wipe1.txt Do you really want' 'n\n' 'wipe2.txt Do you really want' 'y\n' -- \
    "$sealcase" -w wipe1.txt wipe2.txt
[ -e wipe1.txt ] && [ ! -e wipe2.txt ] || fail "wipe answers not followed: $(ls)"
onpty 0 -- "$sealcase" -n -w wipe1.txt
[ ! -e wipe1.txt ] || fail "-n -w asked or did not wipe"

# ---- replacing existing files ---------------------------------------------------------------
# Without -t the terminal asks (y/n/a/c); -t- keeps and names, -t replaces; -n replaces.
reset_out() { rm -rf out && mkdir -p out/docs && printf 'old\n' >out/letter.doc && printf 'old\n' >"out/docs/a b.txt"; }
reset_out
onpty 0 'out/docs/a b.txt exists. Replace it?' 'n\n' 'out/letter.doc exists. Replace it?' 'y\n' -- \
    "$sealcase" -dreport.ivc -psecret -oout
[ "$(cat "out/docs/a b.txt")" = old ] && cmp -s letter.doc out/letter.doc ||
    fail "overwrite answers not followed"
reset_out
onpty 5 'Replace it?' 'c\n' -- "$sealcase" -dreport.ivc -psecret -oout
[ "$(cat out/letter.doc)" = old ] || fail "cancel replaced a file"
reset_out
onpty 1 -- "$sealcase" -dreport.ivc -psecret -oout -t-
grep -q 'Replace it?' pty.log && fail "-t- asked"
check 1 -dreport.ivc -psecret -oout -t- -- \
    "sealcase: out/big.bin: exists and has not been replaced." \
    "sealcase: out/docs/a b.txt: exists and has not been replaced." \
    "sealcase: out/letter.doc: exists and has not been replaced." \
    "sealcase: Some entries of the encrypted archive could not be extracted."
[ "$(cat out/letter.doc)" = old ] || fail "-t- replaced a file"
onpty 0 -- "$sealcase" -dreport.ivc -psecret -oout -t
cmp -s letter.doc out/letter.doc || fail "-t did not replace"
reset_out
check 0 -n -dreport.ivc -psecret -oout --
cmp -s letter.doc out/letter.doc || fail "-n did not replace"
# A new archive over an existing file: asked on a terminal; "n" keeps it.
cp report.ivc keep.ivc
onpty 1 'keep.ivc exists. Replace it?' 'n\n' -- "$sealcase" -ekeep.ivc -psecret letter.doc
cmp -s report.ivc keep.ivc || fail "the kept archive changed"

# ---- sources that cannot be read ------------------------------------------------------------
ln -s nowhere dangling
check 1 -n -epartial -psecret letter.doc missing.txt dangling -- \
    "sealcase: $PWD/missing.txt: File not found!" "sealcase: $PWD/dangling: File not found!"
check 0 --list partial.ivc -psecret --
grep -q ' letter.doc$' out.txt || fail "the readable source was not encrypted"
check 1 -n -w missing.txt -- "sealcase: $PWD/missing.txt: File not found!"
check 1 -n -eonly-missing -psecret missing.txt -- "sealcase: $PWD/missing.txt: File not found!"
[ -e only-missing.ivc ] && fail "an archive of nothing was made"

# ---- messages name their file; the error log stays off the terminal --------------------------
check 4 -n -ddamaged.ivc -psecret -odmg -- \
    "sealcase: big.bin was not extracted: Checksum error! The file seems to be corrupted." \
    "sealcase: damaged.ivc: Checksum error! The file seems to be corrupted."
grep -q DTWERR out.txt err.txt && fail "an error-log line reached the terminal"
ERRLFILE="$work/error.log" ERRLVEL=255 "$sealcase" -n -ddamaged.ivc -psecret -odmg2 >out.txt 2>err.txt
grep -q DTWERR out.txt err.txt && fail "an error-log line reached the terminal with ERRLFILE"
grep -q 'M: SCARCHIVE' "$work/error.log" || fail "the error log did not get its lines"

# ---- Linux words ------------------------------------------------------------------------------
for target in self self.run self.exe self.ivc; do
    rm -f self.run
    check 0 -n "-x$target" -psecret letter.doc --
    [ -x self.run ] || fail "-x$target did not make self.run: $(ls)"
done
[ -e self.exe ] || [ -e self.run.exe ] && fail "a .exe was made"
LANG=de_DE.UTF-8 LC_ALL= LANGUAGE=de check 3 --test report.ivc -pguess -- \
    "sealcase: report.ivc: Falsches Kennwort!"
LANG=en_US.UTF-8 LC_ALL= LANGUAGE=de:en check 3 --test report.ivc -pguess -- \
    "sealcase: report.ivc: Falsches Kennwort!"
LANG=C LC_ALL=C LANGUAGE=de check 3 --test report.ivc -pguess -- \
    "sealcase: report.ivc: Wrong password!"

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "terminal: all passed"
