#!/usr/bin/env bash
# Fuzzes every reader: builds the libFuzzer targets with clang (AddressSanitizer
# and UBSan, in build-fuzz/), writes each target's seed corpus with the
# project's own writers beside the inputs that earlier runs added to its
# corpus (kept: each run goes on from them), runs each target for SECONDS
# (default 60) and prints
# one line per target: executions, crashes (inputs that crashed, leaked, hung
# or tripped a sanitizer; kept in build-fuzz/findings/<target>/) and the
# corpus size. Exit status 1 when any target crashed or did not run.
#   fuzz/run.sh [SECONDS] [TARGET...]     e.g. fuzz/run.sh 600 stream bitmap
# FUZZ_JOBS=N runs N targets at the same time (default 1). The corpora and
# regression inputs of VALGRIND_TARGETS (default "archive bitmap") are
# replayed under valgrind afterwards, through replay programs built without
# sanitizers in build-fuzz-plain/, and its errors count as crashes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build="$root/build-fuzz"
plain="$root/build-fuzz-plain"
command -v clang++ >/dev/null || { echo "clang++ is not installed (scripts/setup.sh installs it)" >&2; exit 2; }

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMORVANE_SANITIZE=address,undefined -DMORVANE_FUZZ=ON >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in "$root"/fuzz/*_fuzz.cpp; do
    name=$(basename "$src" .cpp)
    targets+=("${name%_fuzz}")
  done
fi
build_targets=()
for t in "${targets[@]}"; do build_targets+=("${t}_fuzz" "${t}_fuzz_replay"); done
cmake --build "$build" -j "${FUZZ_BUILD_JOBS:-4}" --target "${build_targets[@]}"

# Valgrind cannot run sanitized programs, so its replay programs come from a
# build of their own with the default compiler and no sanitizers.
valgrind_targets=()
for t in "${targets[@]}"; do
  if [[ " ${VALGRIND_TARGETS:-archive bitmap} " == *" $t "* ]]; then valgrind_targets+=("${t}_fuzz_replay"); fi
done
if [ ${#valgrind_targets[@]} -gt 0 ]; then
  if command -v valgrind >/dev/null; then
    launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S "$root" -B "$plain" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
    cmake --build "$plain" -j "${FUZZ_BUILD_JOBS:-4}" --target "${valgrind_targets[@]}"
  else
    echo "valgrind is not installed: the valgrind pass of ${valgrind_targets[*]} is skipped" >&2
  fi
fi

# As in scripts/test.sh: huge C allocations get null, as from the system.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$root/scripts/sanitizers/ubsan.supp"

# fuzz_one TARGET: seeds (added to the corpus, which keeps what earlier runs
# found), then libFuzzer for $seconds; its summary line.
fuzz_one() {
  local t=$1 corpus="$build/corpus/$1" findings="$build/findings/$1" log="$build/logs/$1.log"
  mkdir -p "$corpus" "$findings" "$build/logs"
  "$build/bin/${t}_fuzz_replay" --seeds "$corpus" >"$build/logs/$t.seeds.log" 2>&1 ||
    echo "seed writer of $t failed (log $build/logs/$t.seeds.log)" >&2
  local status=0
  # -fork keeps fuzzing after a crash, so one run counts every distinct crash.
  local inputs=("$corpus")
  [ -d "$root/fuzz/regression/$t" ] && inputs+=("$root/fuzz/regression/$t")
  (cd "$findings" && "$build/bin/${t}_fuzz" "${inputs[@]}" -max_total_time="$seconds" \
     -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -timeout=25 -rss_limit_mb=4096 -malloc_limit_mb=65536 \
     -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$findings/") >"$log" 2>&1 || status=$?
  local execs crashes files
  # Status lines start with "#<executions>" (":" after it in fork mode).
  execs=$(grep -oE '^#[0-9]+' "$log" | tr -d '#' | sort -n | tail -1 || true)
  crashes=$(find "$findings" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  files=$(find "$corpus" -type f | wc -l)
  # Readers whose work is in a library built without sanitizers (FreeImage,
  # libarchive): its heap errors and reads of uninitialised memory show only
  # under valgrind, so the corpus and the regression inputs are replayed there
  # too, through the plain replay program (log: logs/<target>.valgrind.log).
  local memcheck=""
  if [[ " ${VALGRIND_TARGETS:-archive bitmap} " == *" $t "* ]]; then
    if ! command -v valgrind >/dev/null; then
      memcheck=" valgrind skipped (not installed)"
    else
      local errors replayed vlog="$build/logs/$t.valgrind.log"
      valgrind -q "$plain/bin/${t}_fuzz_replay" "${inputs[@]}" >"$vlog" 2>&1 || true
      errors=$(grep -cE '^==[0-9]+== (Invalid|Conditional|Use of uninit|Syscall param)' "$vlog" || true)
      replayed=$(grep -oE '^replayed [0-9]+' "$vlog" | grep -oE '[0-9]+' || true)
      # A replay that did not finish (no program, a crash) counts as one error.
      [ -n "$replayed" ] || errors=$((errors + 1))
      memcheck=" valgrind-errors ${errors} valgrind-inputs ${replayed:-0}"
      [ "$errors" = 0 ] || crashes=$((crashes + errors))
    fi
  fi
  printf 'FUZZ %-8s executions %s crashes %s corpus %s seconds %s%s (exit %s, log %s)\n' \
    "$t" "${execs:-0}" "$crashes" "$files" "$seconds" "$memcheck" "$status" "$log"
}

jobs=${FUZZ_JOBS:-1}
results="$build/logs/summary.txt"
mkdir -p "$build/logs"
: >"$results"
running=0
for t in "${targets[@]}"; do
  fuzz_one "$t" >>"$results" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n || true; running=$((running - 1)); fi
done
wait
cat "$results"
# A target that crashed, or that never ran, fails the run.
! grep -qE 'crashes [1-9]|executions 0 ' "$results"
