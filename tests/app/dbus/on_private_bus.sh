#!/usr/bin/env bash
# Runs a command on a private session bus that activates this build's sealcase (the development
# configuration of the build folder), with a home folder and settings hives of its own.
#   on_private_bus.sh BUILD COMMAND [ARGUMENTS...]
set -euo pipefail
build=$1
shift
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config
export SEALEDCHAMBER_USER_REG=$home/user.reg SEALEDCHAMBER_MACHINE_REG=$home/machine.reg
# Short, so that the idle exit can be watched; the activation of a new service is then tested
# between the tests as well.
export SEALCASE_AUTOMATION_IDLE_SECONDS=${SEALCASE_AUTOMATION_IDLE_SECONDS:-2}
# No display: the service asks nobody unless a test starts one with a display of its own.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
cd "$home"
dbus-run-session --config-file="$build/dbus-services/session.conf" -- "$@"
