#!/usr/bin/env bash
# Installs the packages, then configures and builds into build/: everything
# (every test and bench too), or only the targets named, as run.sh builds
# "play" (what playing a show needs).
#   ./scripts/build.sh [TARGET...]
# MORVANE_JOBS=N builds with N jobs at most (default: one per core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$root/build" -j "${MORVANE_JOBS:-$(nproc)}" "${targets[@]}"
