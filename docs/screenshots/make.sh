#!/usr/bin/env bash
# Makes the screenshots of the docs: the main window with a small archive (English) and the Save
# Encrypted dialog (German), as docs/screenshots/main-window-en.png and save-encrypted-de.png.
#
#   docs/screenshots/make.sh [path/to/sealcase]      (default: build/app/sealcase)
#
# Runs on a virtual X server of its own (xvfb-run), with its own settings, home and runtime
# folders, so neither the user's desktop nor their settings are touched. Needs xvfb-run, xdotool,
# xwd and ImageMagick's convert (scripts/deps.sh lists their packages); installs nothing.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
sealcase=$(realpath "${1:-$root/build/app/sealcase}")
out=${SCREENSHOT_DIR:-$here}
timeout_s=${SCREENSHOT_TIMEOUT:-30}

for tool in xvfb-run xdotool xwd convert; do
  command -v "$tool" >/dev/null || { echo "make.sh: $tool is missing (see scripts/deps.sh)" >&2; exit 1; }
done
[ -x "$sealcase" ] || { echo "make.sh: no program at $sealcase (build it first)" >&2; exit 1; }

if [ -z "${SC_SCREENSHOT_INNER:-}" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  export SC_SCREENSHOT_INNER=1 SC_SCREENSHOT_WORK=$work
  # The window's size is its own; the screen only has to hold it and the dialog.
  xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$0" "$sealcase"
  exit $?
fi

# --- inside the virtual X server from here on
work=$SC_SCREENSHOT_WORK
mkdir -p "$work/home" "$work/config/sealedchamber" "$work/run" "$work/sample/Reports/2026" \
  "$work/sample/Letters"
chmod 0700 "$work/run"
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run
export SEALEDCHAMBER_USER_REG=$work/config/sealedchamber/user.reg
export SEALEDCHAMBER_MACHINE_REG=$work/no-machine.reg
export QT_QPA_PLATFORM=xcb
unset SEALCASE_PASSWORD SEALCASE_HISTORY_PASSWORD LC_ALL LC_MESSAGES
# AES-256 by default: the save goes straight to its dialog, without the AES-128 notice.
cat >"$SEALEDCHAMBER_USER_REG" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\SOFTWARE\Dravens\IVSC]
"EncryptAlgo"=dword:0000000f
"ViewGrid"=dword:00000001
REG
chmod 0600 "$SEALEDCHAMBER_USER_REG"

# Sample files with fixed sizes and dates, so that the pictures do not change between runs.
sample=$work/sample
make_file() { # path size date
  head -c "$2" /dev/zero | tr '\0' 'x' >"$sample/$1"
  touch -d "$3" "$sample/$1"
}
make_file "Reports/2026/Quarterly figures.ods" 48213 "2026-04-02 09:15:00"
make_file "Reports/2026/Board minutes.odt" 23807 "2026-03-28 16:40:00"
make_file "Reports/Budget 2027.ods" 1048733 "2026-05-11 11:02:00"
make_file "Letters/Landlord.odt" 15122 "2026-01-19 08:31:00"
make_file "Letters/Insurance claim.pdf" 305551 "2026-02-07 14:05:00"
make_file "Passport scan.png" 2361904 "2025-11-23 19:47:00"
password='correct horse battery'
archive=$work/Personal.ivc
(cd "$sample" && "$sealcase" -n -e"$archive" -p"$password" Reports Letters "Passport scan.png")
[ -s "$archive" ] || { echo "make.sh: the sample archive was not made" >&2; exit 1; }

# The id of the first visible window whose title matches, waiting for it while the program runs.
find_window() { # pid title-regex what
  local id
  for _ in $(seq $((timeout_s * 5))); do
    id=$(xdotool search --onlyvisible --name "$2" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$1" 2>/dev/null || { echo "make.sh: sealcase ended before $3 appeared" >&2; return 1; }
    sleep 0.2
  done
  echo "make.sh: $3 did not appear within ${timeout_s} s" >&2
  return 1
}
grab() { # window file
  sleep 1 # let the window finish painting
  xwd -silent -id "$1" | convert xwd:- "png:$2"
  echo "make.sh: wrote $2"
}
stop() { # pid
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# 1. The main window in English with the archive open.
LANGUAGE=en LANG=en_US.UTF-8 "$sealcase" "$archive" &
pid=$!
dialog=$(find_window $pid '^Open$' "the Open dialog") || { stop $pid; exit 1; }
xdotool windowfocus --sync "$dialog"
xdotool type --delay 20 "$password"
xdotool key Return
main=$(find_window $pid 'Personal' "the main window") || { stop $pid; exit 1; }
xdotool windowfocus --sync "$main"
grab "$main" "$out/main-window-en.png"
stop $pid

# 2. The Save Encrypted dialog in German, for files given on the command line (a new archive).
(cd "$sample" && exec env LANGUAGE=de LANG=de_DE.UTF-8 "$sealcase" Reports Letters) &
pid=$!
main=$(find_window $pid 'Sealedchamber' "the main window") || { stop $pid; exit 1; }
xdotool windowfocus --sync "$main"
xdotool key ctrl+s
dialog=$(find_window $pid '^Verschl.*sselt speichern$' "the Save Encrypted dialog") ||
  { stop $pid; exit 1; }
xdotool windowfocus --sync "$dialog"
xdotool type --delay 20 "$password"
xdotool key Tab
xdotool type --delay 20 "$password"
xdotool key alt+o # show the options too
grab "$dialog" "$out/save-encrypted-de.png"
stop $pid
