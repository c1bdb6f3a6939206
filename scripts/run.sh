#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and starts sealcase with the given arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" >&2
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
cmake --build "$root/build" >&2
if [ -x "$root/build/app/sealcase" ]; then
  exec "$root/build/app/sealcase" "$@"
fi
echo "built everything in $root/build (sealcase is not part of this build yet)" >&2
