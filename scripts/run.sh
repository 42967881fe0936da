#!/usr/bin/env bash
# Installs what is needed, builds, and plays a show headless under Wine on a
# private Xvfb: the end-to-end driver starts the program, presses Go ! in the
# launcher with its defaults and lets the show end. The frames it grabbed
# (frame_NNN.bmp), the performance graph (perf.bmp) and the program's log
# (morvane.log) land in FOLDER (default build/show).
#   ./scripts/run.sh [FOLDER] [--show SHOW_FOLDER] [DRIVER OPTIONS...]
# Without --show it plays the sample show (build/bin/demo.packed). With
# --show it plays an author's own show: the files of SHOW_FOLDER (not its
# subfolders) are copied into FOLDER/play, packed flat into FOLDER/play/
# demo.packed (MP3s left out: music is read from disk) unless the folder has
# a demo.packed of its own, and the program runs in FOLDER/play.
# Driver options: --windowed, --no-music, --aspect N (0 Auto .. 4 15/10),
# --escape-at SECONDS, --check (the log's lines, the sample's 256 x 128
# perf.bmp: it fits the sample show only), --check-frames (the sample's
# pictures). MORVANE_JOBS=N builds with N jobs at most (build.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder=$root/build/show
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  folder=$1
  shift
fi
show=""
driver_options=()
while [ $# -gt 0 ]; do
  if [ "$1" = "--show" ]; then
    [ $# -ge 2 ] || { echo "--show needs a folder" >&2; exit 2; }
    show=$(cd "$2" && pwd)
    shift 2
  else
    driver_options+=("$1")
    shift
  fi
done
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
# Only what the play needs (the program, the backend with its HLSL front end
# and optimiser, the driver, the sample show); the tests are test.sh's.
bash "$root/scripts/build.sh" play
if [ -n "$show" ]; then
  play="$folder/play"
  rm -rf "$play"
  mkdir -p "$play"
  find "$show" -maxdepth 1 -type f -exec cp -p {} "$play/" \;
  if [ ! -f "$play/demo.packed" ]; then
    # After "--" a file name is never taken for one of 7z's switches.
    (cd "$play" && find . -maxdepth 1 -type f ! -iname '*.mp3' -printf '%f\n' | sort |
      xargs -r -d '\n' 7z a -t7z -bd -m0=LZMA2 -- demo.packed > /dev/null)
  fi
  [ -f "$play/demo.packed" ] || { echo "no show files in $show" >&2; exit 1; }
  driver_options=(--dir "$play" "${driver_options[@]}")
fi
prefix="$root/build/wineprefix"
"$root/tests/wine_run.sh" "$prefix" "$root/build/bin" --init
"$root/tests/wine_run.sh" "$prefix" "$root/build/bin" show_driver.exe "$folder" "${driver_options[@]}"
echo "frames, perf.bmp and morvane.log in $folder"
