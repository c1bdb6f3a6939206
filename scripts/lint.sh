#!/usr/bin/env bash
# Static checks of the tree: the layering, clang-format (nothing to change) and clang-tidy with
# the checks of .clang-tidy on the layers' sources. Needs a configured build folder for its
# compile commands (default: build/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cd "$root"

echo "== layering"
python3 scripts/check_layering.py

echo "== clang-format"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

echo "== clang-tidy"
# The layers' own sources; tests and benchmarks are covered by the sanitizer builds instead. The
# self-extractor's FLTK window code is left out: FLTK groups own the widgets made inside them,
# which the analyser reads as leaks of every `new`.
mapfile -t sources < <(git ls-files 'platform/*.cpp' 'crypto/*.cpp' 'engine/*.cpp' 'history/*.cpp' \
                         'sfx/*.cpp' 'shellext/*.cpp' 'app/*.cpp' | grep -v '^sfx/stub/window_ui')
# The AES tables are computed at compile time; clang's default evaluation budget is too small.
run-clang-tidy-14 -p "$build" -quiet -j "$(nproc)" -extra-arg=-fconstexpr-steps=50000000 \
  "${sources[@]/#/$root/}" > "$build/clang-tidy.log" 2>&1 || {
  grep -E "(warning|error):" "$build/clang-tidy.log" | sort -u
  echo "clang-tidy found problems (full output: $build/clang-tidy.log)" >&2
  exit 1
}
echo "clang-tidy: ${#sources[@]} files clean"
