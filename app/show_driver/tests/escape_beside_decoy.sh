#!/usr/bin/env bash
# The show driver's Escape run while another program of the same Wine prefix
# shows a window with the show's class and caption (made before the show
# starts): the driver must drive the window of the program it started. The
# show's tick never returns, so only an Escape the show receives ends it.
#   escape_beside_decoy.sh WINE_RUN PREFIX BINDIR FOLDER SHOW
set -u
run=$1 prefix=$2 bin=$3 folder=$4 show=$5
mkdir -p "$folder"
ready=$folder/decoy.ready stop=$folder/decoy.stop
rm -f "$ready" "$stop"
"$run" "$prefix" "$bin" window_decoy.exe "$ready" "$stop" 240 &
decoy=$!
for _ in $(seq 600); do [ -f "$ready" ] && break; kill -0 $decoy 2>/dev/null || break; sleep 0.1; done
if [ ! -f "$ready" ]; then
  echo "FAILED: the decoy window was not shown"
  echo "0 passed, 1 failed"
  touch "$stop"; wait $decoy
  exit 1
fi
echo "decoy window shown"
"$run" "$prefix" "$bin" show_driver.exe "$folder" --windowed --no-music --dir "$show" --escape-at 3 \
  --expect-box "Script interrupted by Escape" --check
rc=$?
touch "$stop"
wait $decoy
exit $rc
