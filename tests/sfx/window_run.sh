#!/usr/bin/env bash
# A self-extractor run under Xvfb: the main dialog opens and closes without touching anything,
# a password typed into it extracts byte for byte with the success message, a wrong password
# waits and keeps the dialog, SIGTERM leaves no temporary payload, and a damaged stub shows
# message 500 in a message box and exits 1.
# Arguments: the folder of the test helpers, the stub sealsfx. Skipped (77) without xvfb-run.
set -euo pipefail
helpers=$(cd "$1" && pwd)
stub=$(realpath "$2")
command -v xvfb-run > /dev/null || { echo "xvfb-run missing: skipped"; exit 77; }
if [ -z "${SFX_UNDER_XVFB:-}" ]; then
  export SFX_UNDER_XVFB=1
  exec xvfb-run -a -s '-screen 0 1024x768x24' bash "$0" "$@"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
unset WAYLAND_DISPLAY LC_ALL LC_MESSAGES LANGUAGE
export LANG=C
export SEALEDCHAMBER_USER_REG=$work/user.reg
export TMPDIR=$work/tmp
# The GUI libraries keep caches alive to the end: not leaks of ours.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
mkdir -p "$TMPDIR"
probe=$helpers/sfx_x11_probe
fail() { echo "FAIL: $*"; "$probe" titles || true; exit 1; }
check_no_temp() { [ -z "$(ls -A "$TMPDIR")" ] || fail "temporary payload left: $(ls -A "$TMPDIR")"; }
# Prints the first window captioned like the message boxes (caption 403), polling up to $1 tenths.
boxes() {
  for _ in $(seq 0 "$1"); do
    local id
    id=$("$probe" titles | awk '$NF == "Extract" {print $1}' | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
passed=0
ok() { passed=$((passed + 1)); echo "ok - $*"; }
# Waits for the process to end; its exit status goes to rc.
finish() {
  local pid=$1
  for _ in $(seq 1 200); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2> /dev/null && { kill -KILL "$pid"; fail "process did not end"; }
  rc=0
  wait "$pid" || rc=$?
}

mkdir -p app src/sub
printf 'hello\n' > src/a.txt
head -c 800000 /dev/urandom > src/sub/b.bin
"$helpers/sfx_make_archive" report.ivc secret 14 a.txt=src/a.txt sub/b.bin=src/sub/b.bin
"$helpers/sfx_replace_payload" "$stub" report.ivc app/report.exe

# 1. The dialog opens; its close box ends the program with nothing extracted (status 5).
app/report.exe & pid=$!
win=$("$probe" wait '[report.exe]' 30) || fail "main dialog did not open"
"$probe" close "$win"
finish "$pid"
[ "$rc" -eq 5 ] || fail "close: exit $rc (nothing tried: cancelled)"
[ "$(ls app)" = report.exe ] || fail "files created: $(ls app)"
check_no_temp
ok "main dialog opens and closes"

# 2. Wrong password: the wait, the dialog stays; then the right one extracts next to the program.
app/report.exe & pid=$!
win=$("$probe" wait '[report.exe]' 30) || fail "main dialog did not open"
sleep 0.5
"$probe" type "$win" $'wrong\n'
# The wait dialog (caption 403) comes and goes by itself; the main dialog stays.
waiter=$(boxes 50) || fail "no wait dialog after a wrong password"
"$probe" shot "$waiter" wait.ppm || true
for _ in $(seq 1 100); do [ -z "$(boxes 0 || true)" ] && break; sleep 0.1; done
[ -z "$(boxes 0 || true)" ] || fail "wait dialog stays"
"$probe" wait '[report.exe]' 1 > /dev/null || fail "main dialog gone"
"$probe" type "$win" $'secret\n'
msg=$(boxes 100) || true
[ -n "$msg" ] || fail "no message box"
"$probe" type "$msg" $'\n'
finish "$pid"
[ "$rc" -eq 0 ] || fail "extract: exit $rc"
cmp app/a.txt src/a.txt && cmp app/sub/b.bin src/sub/b.bin || fail "extracted files differ"
check_no_temp
ok "password typed into the dialog extracts"

# 3. SIGTERM while the dialog is open.
app/report.exe & pid=$!
"$probe" wait '[report.exe]' 30 > /dev/null || fail "main dialog did not open"
kill -TERM "$pid"
finish "$pid"
[ "$rc" -eq 143 ] || fail "SIGTERM: exit $rc"
check_no_temp
ok "SIGTERM cleans up"

# 4. A damaged stub: message box 500, exit code 1.
cp app/report.exe renamed.exe.tmp
objcopy --rename-section .sealpayload=.other renamed.exe.tmp renamed.exe
chmod +x renamed.exe
./renamed.exe & pid=$!
box=$("$probe" wait 'Sealedchamber - Extract' 30) || fail "no message box for 500"
"$probe" shot "$box" box.ppm
"$probe" type "$box" $'\n'
finish "$pid"
[ "$rc" -eq 1 ] || fail "damaged stub: exit $rc"
ok "damaged stub shows message 500 and exits 1"

echo "$passed passed, 0 failed"
