#!/usr/bin/env bash
# dbus_bench.sh -- the automation service against the command line: the latency of Encrypt and
# Decrypt of one small file on a running service and through `sealcase -n`, and the time an
# activation takes from the first call until Create() has answered.
#
#   dbus_bench.sh [--repeat N]     (default 20; the median and the fastest run are shown)
#
# The program is $SEALCASE, else <repo>/build-bench/app/sealcase (or build/); its build folder
# provides the private session bus (dbus-services/session.conf). The run uses its own HOME and
# settings files. Every decryption is compared with the source, so a failure cannot pass for
# speed.
set -euo pipefail
. "$(dirname "$0")/bench_lib.sh"

repeat=20
while [[ $# -gt 0 ]]; do
  case $1 in
    --repeat) repeat=$2; shift 2 ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) die "unknown argument $1 (see --help)" ;;
  esac
done
[[ $repeat =~ ^[1-9][0-9]*$ ]] || die "--repeat needs a positive number"

find_sealcase
config=$(dirname "$SEALCASE")/../dbus-services/session.conf
[[ -f $config ]] || die "no $config: the build of $SEALCASE has no automation service"
bench_setup ""

echo "sealcase automation benchmark"
machine_info
echo "program: $SEALCASE"
echo
# The idle time is short so that each activation run finds no service.
# The bus daemon's notes go to a log, shown only when the run fails.
SEALCASE_AUTOMATION_IDLE_SECONDS=0.2 dbus-run-session --config-file="$config" -- \
  /usr/bin/python3 "$BENCH_DIR/dbus_bench.py" "$SEALCASE" "$W" "$repeat" 2>"$W/bus.log" \
  || { cat "$W/bus.log" >&2; die "the run failed"; }
