#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and runs the whole test suite: a normal build, the Debian
# package made from it (installed, tried and purged; as root only), the static checks
# (scripts/lint.sh), a build under AddressSanitizer + UndefinedBehaviorSanitizer, the
# engine's threads under ThreadSanitizer, and a short run of every fuzz target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/deps.sh"

echo "== release build and tests"
# Built for /usr, where the Debian package made from this build puts everything.
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_INSTALL_PREFIX=/usr
cmake --build "$root/build" -j "$jobs"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

echo "== Debian package"
"$root/tests/packaging/package_test.sh" "$root/build"

echo "== static checks: layering, clang-format, clang-tidy"
"$root/scripts/lint.sh" "$root/build"

echo "== ASan + UBSan build and tests"
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSC_SANITIZE=ON -DSC_BENCH=OFF
cmake --build "$root/build-asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs"

echo "== ThreadSanitizer: the engine's multi-threaded paths and operations cancelled from another thread"
cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSC_BENCH=OFF \
  -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
tsan_tests=(worker_pool_test archive_pipeline_test archive_update_test archive_extract_test
            archive_save_test operation_steps_test srnd_warmup_test
            archive_object_test)
cmake --build "$root/build-tsan" -j "$jobs" --target "${tsan_tests[@]}"
for t in "${tsan_tests[@]}"; do
  # More workers than cores, so that the hand-over between threads is exercised.
  SC_WORKERS=3 TSAN_OPTIONS=halt_on_error=1 "$root/build-tsan/tests/$t" --gtest_brief=1
done

echo "== fuzz targets (bounded runs)"
"$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-20}"
echo "all tests passed"
