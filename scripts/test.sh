#!/usr/bin/env bash
# Installs what is needed, builds, checks that every source file includes only
# the layers its layer declares and that every C++ file follows .clang-format,
# and runs every test (native and Wine); then
# builds the native tests again as a checked Debug build (AddressSanitizer,
# LeakSanitizer and UBSan, in build-asan/) and runs them: any sanitizer report
# fails the run. Arguments go to both ctest runs (e.g. -L util).
# MORVANE_SKIP_SANITIZE=1 leaves the checked build out (for quick loops);
# MORVANE_JOBS=N limits both builds to N jobs (build.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
bash "$root/scripts/check_layers.sh" "$root/build"
bash "$root/scripts/check_format.sh"
ctest --test-dir "$root/build" --output-on-failure -j "$(nproc)" "$@"

if [ "${MORVANE_SKIP_SANITIZE:-0}" != 1 ]; then
  asan="$root/build-asan"
  cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVANE_SANITIZE=address,undefined >/dev/null
  cmake --build "$asan" -j "${MORVANE_JOBS:-$(nproc)}" --target native_tests
  # allocator_may_return_null: a C library asked by a damaged file for more
  # memory than exists gets null, as from the system's malloc, and must fail
  # cleanly (a C++ new of that size is still reported).
  export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0:allocator_may_return_null=1"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$root/scripts/sanitizers/ubsan.supp"
  ctest --test-dir "$asan" --output-on-failure -j "$(nproc)" -LE wine "$@"
fi
