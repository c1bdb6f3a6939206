#!/usr/bin/env bash
# End-to-end run of the sealcase program from a shell: encrypt, list, decrypt, wrong password,
# wipe, command files, refused command lines, help and exit status.
# Usage: cli_smoke.sh <build dir>
set -u

build=${1:?usage: cli_smoke.sh <build dir>}
here=$(cd "$(dirname "$0")" && pwd)
sealcase=$(cd "$build" && pwd)/app/sealcase
[ -x "$sealcase" ] || { echo "no program at $sealcase" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/sc_cli_XXXXXX")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
export HOME="$work/home"
export SEALEDCHAMBER_USER_REG="$work/user.reg"
export SEALEDCHAMBER_MACHINE_REG="$work/machine.reg"
export LANG=C LC_ALL=C
unset SEALCASE_PASSWORD SEALCASE_HISTORY_PASSWORD XDG_CONFIG_HOME ERRLFILE
mkdir -p "$HOME" "$work/run"
cd "$work/run"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# run EXPECTED-STATUS ARGS...: runs the program, keeps stdout/stderr in out.txt/err.txt.
run() {
    local want=$1
    shift
    "$sealcase" "$@" >out.txt 2>err.txt
    local got=$?
    [ "$got" -eq "$want" ] || fail "sealcase $* exited $got, expected $want (stderr: $(cat err.txt))"
    sanitizer_clean err.txt "$@"
}
# A sanitizer build reports memory errors and undefined behaviour on standard error.
sanitizer_clean() {
    local log=$1
    shift
    if grep -qE 'Sanitizer|runtime error:' "$log"; then fail "sealcase $*: $(cat "$log")"; fi
}
expect_err() { [ "$(cat err.txt)" = "$1" ] || fail "stderr was '$(cat err.txt)', expected '$1'"; }

# Some content: a text, a binary of more than one chunk, a folder with a subfolder.
printf 'Dear reader,\nthis is a letter.\n' >letter.doc
head -c 1200000 /dev/urandom >big.bin
mkdir -p docs/sub && echo "a" >docs/a.txt && echo "b" >docs/sub/b.txt && : >docs/empty

# Encrypt: option values are attached to their letter; progress never goes to a non-terminal.
run 0 -n -ereport -psecret letter.doc big.bin "$PWD/docs"
[ -f report.ivc ] || fail "report.ivc was not made"
expect_err ""

# List through decryption, then compare byte for byte.
run 0 -n -dreport.ivc -psecret -oout
(cd out && find . -type f | sort) >listing.txt
printf '%s\n' ./big.bin ./docs/a.txt ./docs/empty ./docs/sub/b.txt ./letter.doc >want.txt
cmp -s listing.txt want.txt || fail "listing differs: $(cat listing.txt)"
for f in letter.doc big.bin docs/a.txt docs/sub/b.txt docs/empty; do
    cmp -s "$f" "out/$f" || fail "$f differs after decryption"
done

# Wrong password: status 3 and the message (the first failure waits 2 seconds).
run 3 -n -dreport.ivc -pguess -owrong
expect_err "sealcase: report.ivc: Wrong password!"
[ -z "$(ls -A wrong 2>/dev/null)" ] || fail "a wrong password extracted something"

# The password from the environment; adding a file to the archive.
echo "later" >later.txt
SEALCASE_PASSWORD=secret run 0 -n -areport.ivc later.txt
SEALCASE_PASSWORD=secret run 0 -n -dreport.ivc -oout2
cmp -s later.txt out2/later.txt || fail "the added file did not come back"

# A command file (mode 0600) keeps the password off the command line; quotes hold blanks.
printf '%s\n' '-n "-pmy secret"' '-ecmd' 'letter.doc' >cmd.txt
chmod 600 cmd.txt
run 0 @cmd.txt
run 0 -n "-pmy secret" -dcmd.ivc -ocmdout
cmp -s letter.doc cmdout/letter.doc || fail "command file encryption"
# ... also from a pipe, and the target name rules (.exe becomes .ivc).
run 0 @<(printf -- '-n -ppiped -epiped.exe letter.doc')
[ -f piped.ivc ] || fail "piped command file: no piped.ivc"

# Wipe: the files and the emptied folders are gone.
cp -r docs wipeme && cp letter.doc wipe1.txt
run 0 -w wipe1.txt wipeme
[ ! -e wipe1.txt ] && [ ! -e wipeme ] || fail "-w left something behind"

# Refused command lines: status 2 and one message line.
run 2 -zz letter.doc
expect_err "sealcase: Command line error: Unknown command 'zz'!"
run 2 -n -ex letter.doc
expect_err "sealcase: Command line error: The password parameter must be set when using the NoGui option!"
run 2 -psecret -ex -dx letter.doc
expect_err "sealcase: Command line error: encryption and decryption has been chosen simultaneously!"
run 2 -q -zz
expect_err ""
run 2 @missing.txt
expect_err "sealcase: Cannot read command file missing.txt."
run 2
[ "$(wc -l <err.txt)" -eq 1 ] || fail "the windowed start should say one line"

# Help: the usage text on standard output, nothing else.
run 0 -h
head -1 out.txt | grep -qx 'Usage: sealcase { files | options }' || fail "usage text"
grep -qx '  @<file> ... Read command line options from file' out.txt || fail "usage text end"
expect_err ""

# Damaged and missing archives.
head -c 5000 /dev/urandom >damaged.ivc
run 4 -n -ddamaged.ivc -psecret -odamaged
run 1 -n -dnothing.ivc -psecret
expect_err "sealcase: nothing.ivc: File not found!"

# Hostile command files never crash the program.
head -c 100000 /dev/urandom >binary.txt
"$sealcase" -q @binary.txt >out.txt 2>err.txt
[ $? -lt 128 ] || fail "binary command file crashed the program"
sanitizer_clean err.txt @binary.txt
{ printf '"'; head -c 3000000 /dev/zero | tr '\0' 'A'; } >unterminated.txt
run 2 -q @unterminated.txt
echo '@self.txt' >self.txt
run 2 @self.txt
expect_err "sealcase: The nesting level of command files exceeds the maximum value of 5."

# Self-extractor: built from the stub beside the program, it carries an archive that sealcase
# opens, and extracts on a terminal with the password alone. Its name gets the ".run" of
# self-extractors.
run 0 -n -xself -psecret letter.doc "$PWD/docs"
[ -x self.run ] || fail "self-extractor not executable"
objcopy --dump-section .sealpayload=carried.ivc self.run scratch.out || fail "no payload section"
run 0 -n -dcarried.ivc -psecret -ofrom-payload
cmp letter.doc from-payload/letter.doc || fail "payload does not hold letter.doc"
diff -r docs from-payload/docs || fail "payload does not hold docs"
(unset DISPLAY WAYLAND_DISPLAY
 python3 "$here/../sfx/pty_drive.py" sfx.log ./self.run 'Password:' 'secret\n' \
     ']: ' "$PWD/from-sfx\n") || fail "self-extractor run: $(cat sfx.log)"
cmp letter.doc from-sfx/letter.doc || fail "self-extractor did not extract letter.doc"
# Without the stub beside the program.
mkdir -p lonely
cp "$sealcase" lonely/
"$PWD/lonely/sealcase" -n -xself2 -psecret letter.doc >out.txt 2>err.txt
[ $? -eq 1 ] || fail "building without a stub should fail"
expect_err "sealcase: The file sealsfx could not be found."
[ -e self2.run ] && fail "a self-extractor without a stub was left"

[ -f letter.doc ] || fail "letter.doc disappeared"
if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "cli_smoke: all passed"
