#!/usr/bin/env bash
# A self-extractor made from a real archive, run without a display on a pseudo-terminal:
# extraction byte for byte, wrong password and its wait, overwrite answers, the temporary
# payload's privacy and removal, the German texts, damaged stubs, a payload that is no archive, a
# stub without one, and the exit status of each outcome.
# Arguments: the folder of the test helpers, the stub sealsfx.
set -euo pipefail
helpers=$(cd "$1" && pwd)
stub=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
unset DISPLAY WAYLAND_DISPLAY LC_ALL LC_MESSAGES LANGUAGE
export LANG=C
export SEALEDCHAMBER_USER_REG=$work/user.reg
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
drive() { python3 "$here/pty_drive.py" "$@"; }
fail() { echo "FAIL: $*"; exit 1; }
check_no_temp() { [ -z "$(ls -A "$TMPDIR")" ] || fail "temporary payload left: $(ls -A "$TMPDIR")"; }
passed=0
ok() { passed=$((passed + 1)); echo "ok - $*"; }

# Files: a small text, a 128-byte multiple, a block-crossing binary, an empty file, a subfolder.
mkdir -p src/sub
printf 'hello\n' > src/a.txt
head -c 5120 /dev/urandom > src/block.bin
head -c 1300000 /dev/urandom > src/sub/big.bin
: > src/sub/empty
"$helpers/sfx_make_archive" report.ivc secret 15 a.txt=src/a.txt block.bin=src/block.bin \
  sub/big.bin=src/sub/big.bin sub/empty=src/sub/empty
"$helpers/sfx_replace_payload" "$stub" report.ivc report.exe
[ -x report.exe ] || fail "self-extractor not executable"
cp report.exe copy.exe
objcopy --dump-section .sealpayload=dumped.ivc copy.exe scratch.out
cmp dumped.ivc report.ivc || fail "objcopy does not dump the archive"
size=$(printf '%06x' "$(stat -c %s report.ivc)")
# Read the listing whole first: grep -q stopping early would end readelf with SIGPIPE, which
# pipefail would count as a failure.
sections=$(readelf -S -W report.exe)
grep -q "\.sealpayload .* $size " <<<"$sections" || fail "readelf size"
ok "readelf and objcopy see the archive"

# Nothing but glibc, libX11 and (in sanitizer builds) the compiler's runtime is loaded: the stub
# must start where neither FLTK, bzip2 nor the X extension libraries are installed.
needed=$(readelf -d "$stub" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
extra=$(grep -vE '^(libX11\.so\.6|libc\.so\.6|libm\.so\.6|ld-linux-x86-64\.so\.2|libasan\.so\..*|libubsan\.so\..*|libstdc\+\+\.so\.6|libgcc_s\.so\.1)$' <<<"$needed" || true)
[ -z "$extra" ] || fail "stub needs more shared libraries: $extra"
ok "stub loads only glibc and libX11"

# 1. Extraction into a new folder; the temporary payload is private while it exists.
drive log1 ./report.exe 'Password:' '<STAT>' '' 'secret\n' ']: ' "$work/out\n" \
  || fail "run 1 exit $? $(cat log1)"
grep -q "The files have been extracted to $work/out\." log1 || fail "no success: $(cat log1)"
grep -q 'STAT folder 700' log1 && grep -q 'STAT file 600' log1 || fail "temporary modes: $(cat log1)"
# Waiting for the password the stub already runs without core dumps.
grep -q 'STAT core 0 0' log1 || fail "core dumps still possible: $(grep 'STAT core' log1)"
grep -q secret log1 && fail "password echoed"
diff -r src out || fail "extracted files differ"
check_no_temp
ok "extracts byte for byte; private temporary payload removed"

# 2. Wrong password: wait, ask again; then the right one. Target kept after the retry.
start=$(date +%s)
drive log2 ./report.exe 'Password:' 'wrong\n' ']: ' "$work/out2\n" 'Password:' 'secret\n' \
  || fail "run 2 exit $? $(cat log2)"
elapsed=$(( $(date +%s) - start ))
grep -q 'Wrong password. Next attempt is delayed...' log2 || fail "no wait text: $(cat log2)"
# The note outlives the wait: it stands right above the next prompt.
tr '\r' '\n' < log2 | grep -v '^ *$' | grep -A1 -x 'Wrong password. Please enter the password again.' |
  grep -q '^Password:' ||
  fail "no note above the next prompt: $(cat -v log2)"
[ "$elapsed" -ge 2 ] || fail "no delay ($elapsed s)"
[ "$(grep -c 'Target Directory' log2)" -eq 1 ] || fail "target asked again after a wrong password"
diff -r src out2 || fail "run 2 files"
ok "wrong password waits, then extracts"

# 3. Existing files: keep the first, then yes to all.
printf 'old\n' > out/a.txt
drive log3 ./report.exe 'Password:' 'secret\n' ']: ' "$work/out\n" \
  'Do you want to overwrite' 'x\n' 'Do you want to overwrite' 'n\n' \
  'Do you want to overwrite' 'a\n' || fail "run 3 exit $? $(cat log3)"
grep -q 'already exists.' log3 || fail "no question"
[ "$(cat out/a.txt)" = old ] || fail "answer n replaced the file"
cmp out/sub/big.bin src/sub/big.bin || fail "yes to all"
grep -q "The files have been extracted to $work/out\." log3 || fail "run 3 result"
ok "overwrite answers n and a"

# 4. Cancel at the question ends with the failure message and status 5.
set +e
drive log4 ./report.exe 'Password:' 'secret\n' ']: ' "$work/out\n" \
  'Do you want to overwrite' 'c\n'
rc=$?
set -e
[ "$rc" -eq 5 ] || fail "run 4 exit $rc"
grep -q 'The file could not be extracted successfully!' log4 || fail "cancel message: $(cat log4)"
check_no_temp
ok "cancel"

# 5. German locale.
LANG=de_DE.UTF-8 drive log5 ./report.exe 'Passwort:' 'secret\n' 'Zielverzeichnis [' "$work/out5\n" \
  || fail "run 5 exit $? $(cat log5)"
grep -q "Die Dateien wurden nach $work/out5 entpackt." log5 || fail "German: $(cat log5)"
ok "German texts"

# 6. Ending the program at the prompt leaves no temporary payload and restores the terminal.
set +e
drive log6 ./report.exe 'Password:' '<TERM>'
rc=$?
set -e
[ "$rc" -eq 143 ] || fail "SIGTERM exit $rc"
check_no_temp
ok "SIGTERM at the prompt cleans up"

# 7. Damaged stubs: message 500 on the error stream, exit code 1, nothing left behind.
# Cut inside the payload (a truncated download); cutting into the program itself stops the loader.
head -c $(( $(stat -c %s report.exe) - 5000 )) report.exe > truncated.exe
objcopy --rename-section .sealpayload=.other report.exe renamed.exe
cp report.exe stripped.exe && strip stripped.exe
cp report.exe rewritten.exe && objcopy rewritten.exe
python3 - <<'PY'
data = bytearray(open("report.exe", "rb").read())
data[4] = 1  # 32-bit class
open("class32.exe", "wb").write(data)
PY
chmod +x truncated.exe class32.exe
for bad in truncated renamed stripped rewritten class32; do
  set +e
  setsid -w "./$bad.exe" < /dev/null > "out_$bad" 2> "err_$bad"
  rc=$?
  set -e
  [ "$rc" -eq 1 ] || fail "$bad: exit $rc"
  grep -q 'This executable does not contain self-extracting data!' "err_$bad" || fail "$bad: $(cat "err_$bad")"
  check_no_temp
done
ok "damaged stubs report message 500 and exit 1"

# 8. A payload that is no archive: damaged, 4.
head -c 3000 /dev/urandom > junk.bin
"$helpers/sfx_replace_payload" "$stub" junk.bin junk.exe
set +e
drive log8 ./junk.exe 'Password:' 'secret\n' ']: ' "$work/out8\n"
rc=$?
set -e
[ "$rc" -eq 4 ] || fail "run 8 exit $rc"
grep -q 'This is not a valid encryption archive!' log8 || fail "junk: $(cat log8)"
ok "payload that is no archive"

# 9. The stub as built carries no archive: it says so before asking anything and ends with 1.
set +e
drive log9 "$stub"
rc=$?
set -e
[ "$rc" -eq 1 ] || fail "bare stub: exit $rc"
grep -q 'This executable does not contain self-extracting data!' log9 || fail "bare stub: $(cat log9)"
grep -q 'Password' log9 && fail "bare stub asked for a password: $(cat log9)"
check_no_temp
ok "a stub without archive says so first"

# 10. Exit status by outcome when the input ends (Ctrl-D): before any attempt 5 (cancelled),
# after a wrong password 3; a signal during the prompt ends the run by that signal (run 6).
set +e
drive log10 ./report.exe 'Password:' '\x04'
rc_first=$?
drive log11 ./report.exe 'Password:' 'wrong\n' ']: ' "$work/out11\n" 'Password:' '\x04'
rc_wrong=$?
set -e
[ "$rc_first" -eq 5 ] || fail "input ended at the first prompt: exit $rc_first ($(cat log10))"
[ "$rc_wrong" -eq 3 ] || fail "input ended after a wrong password: exit $rc_wrong ($(cat log11))"
[ ! -e out11 ] || fail "a wrong password left a folder"
check_no_temp
ok "exit status 5 when nothing was tried, 3 when given up after a wrong password"

echo "$passed passed, 0 failed"
