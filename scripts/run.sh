#!/usr/bin/env bash
# Installs what is needed, builds, and plays the sample show headless under
# Wine on a private Xvfb: the end-to-end driver starts the program, presses
# Go ! in the launcher with its defaults and lets the show end. The frames it
# grabbed (frame_NNN.bmp), the performance graph (perf.bmp) and the program's
# log (morvane.log) land in FOLDER (default build/show).
#   ./scripts/run.sh [FOLDER] [DRIVER OPTIONS...]
# Driver options: --windowed, --no-music, --aspect N (0 Auto .. 4 15/10),
# --escape-at SECONDS, --check (check the log, perf.bmp and the frames).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-$root/build/show}
[ $# -gt 0 ] && shift
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
bash "$root/scripts/build.sh"
prefix="$root/build/wineprefix"
"$root/tests/wine_run.sh" "$prefix" "$root/build/bin" --init
"$root/tests/wine_run.sh" "$prefix" "$root/build/bin" show_driver.exe "$folder" "$@"
echo "frames, perf.bmp and morvane.log in $folder"
