#!/usr/bin/env bash
# Runs the keyring store's test program where its tests belong, in a home folder of its own:
#   with_secret_service.sh secret_service TEST      on a private session bus with an unlocked
#                                                   gnome-keyring (exit 77 when it is missing)
#   with_secret_service.sh no_secret_service TEST   without a session bus, then on a bus where
#                                                   no Secret Service answers
#   with_secret_service.sh endless_prompt TEST      on a bus whose Secret Service never ends the
#                                                   unlock prompts it asks for
set -euo pipefail
mode=$1
test=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -m 0700 "$tmp/run"
export HOME=$tmp XDG_CONFIG_HOME=$tmp/.config XDG_DATA_HOME=$tmp/.local/share \
  XDG_CACHE_HOME=$tmp/.cache XDG_RUNTIME_DIR=$tmp/run
export SEALEDCHAMBER_USER_REG=$tmp/user.reg SEALEDCHAMBER_MACHINE_REG=$tmp/machine.reg
# No prompt of the keyring can reach a display from here.
unset DISPLAY WAYLAND_DISPLAY
cd "$tmp"
# A session bus that activates nothing: only what is started on it answers.
cat >"$tmp/bare.conf" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF

# Waits until NAME has an owner on the session bus.
wait_for_name() {
  for _ in $(seq 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
         org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q "boolean true"; then
      return 0
    fi
    sleep 0.1
  done
  echo "$1 did not appear on the bus" >&2
  return 1
}
export -f wait_for_name

case $mode in
  no_secret_service)
    echo "== no session bus"
    DBUS_SESSION_BUS_ADDRESS=unix:path=$tmp/no-bus "$test" --gtest_filter='NoKeyring.*'
    echo "== a session bus where no Secret Service answers"
    dbus-run-session --config-file="$tmp/bare.conf" -- "$test" --gtest_filter='NoKeyring.*'
    ;;
  secret_service)
    if ! command -v gnome-keyring-daemon >/dev/null; then
      echo "gnome-keyring-daemon is not installed: skipped"
      exit 77
    fi
    # Inside the bus: the keyring daemon unlocked with a login password (which makes the login
    # keyring), waited for by name, stopped at the end.
    dbus-run-session -- bash -euo pipefail -c '
      printf %s login-password | gnome-keyring-daemon --foreground --unlock \
        --components=secrets >"$HOME/daemon.log" 2>&1 &
      daemon=$!
      trap "kill $daemon 2>/dev/null || true" EXIT
      wait_for_name org.freedesktop.secrets
      "$1" --gtest_filter="KeyringStore.*"
      # Last: it leaves the keyring locked.
      "$1" --gtest_filter="KeyringLocked.*"
    ' bash "$test"
    ;;
  endless_prompt)
    dbus-run-session --config-file="$tmp/bare.conf" -- bash -euo pipefail -c '
      /usr/bin/python3 "$2" &
      service=$!
      trap "kill $service 2>/dev/null || true" EXIT
      wait_for_name org.freedesktop.secrets
      "$1" --gtest_filter="KeyringSilent.*"
    ' bash "$test" "$here/endless_prompt_service.py"
    ;;
  *)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac
