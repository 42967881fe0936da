#!/usr/bin/env bash
# The replay program's command line: --seeds writes beside what the folder holds (a foreign file,
# a folder's own folders and files all stay, "." included); no argument is refused with the usage
# (status 2); a path that does not exist fails the run naming it (status 1), also beside one that
# does.
#   replay_test.sh WORKDIR REPLAY_PROGRAM
set -u
work=$1
replay=$2
name=$(basename "$replay")
mkdir -p "$work"

. "$(dirname "$0")/../tests/check_tally.sh"

# A folder holding a note and a folder with a file; the listing of what it held.
make_folder() {
  rm -rf "$1"
  mkdir -p "$1/kept"
  echo "my notes" >"$1/notes.txt"
  echo "an input of mine" >"$1/kept/input"
}
kept() {
  [ "$(cat "$1/notes.txt" 2>/dev/null)" = "my notes" ] && [ "$(cat "$1/kept/input" 2>/dev/null)" = "an input of mine" ]
}

# --seeds into a folder, named by its path and as ".", and --seeds-and-replay.
for how in path dot replay; do
  dir="$work/seeds_$how"
  make_folder "$dir"
  case $how in
    path) (cd "$work" && "$replay" --seeds "seeds_$how") >"$work/out" 2>"$work/err" ;;
    dot) (cd "$dir" && "$replay" --seeds .) >"$work/out" 2>"$work/err" ;;
    replay) "$replay" --seeds-and-replay "$dir" >"$work/out" 2>"$work/err" ;;
  esac
  rc=$?
  [ "$rc" = 0 ] && check ok || check no "--seeds ($how): status $rc: $(head -3 "$work/err")"
  kept "$dir" && check ok || check no "--seeds ($how): removed or changed what the folder held"
  [ "$(find "$dir" -type f | wc -l)" -gt 2 ] && check ok || check no "--seeds ($how): wrote no seed"
  if [ "$how" = replay ]; then
    grep -qE '^replayed [1-9]' "$work/out" && check ok || check no "--seeds-and-replay: replayed nothing"
  fi
done

# Refused lines and missing inputs: arguments, status, the text on stderr, no "replayed" line.
make_folder "$work/inputs"
cases=(
  "|2|usage: $name "
  "--seeds $work/inputs $work/inputs|2|usage: $name "
  "$work/missing|1|$work/missing"
  "$work/inputs $work/missing|1|$work/missing"
)
for line in "${cases[@]}"; do
  IFS='|' read -r args status text <<<"$line"
  read -r -a argv <<<"$args"
  "$replay" "${argv[@]}" >"$work/out" 2>"$work/err"
  rc=$?
  [ "$rc" = "$status" ] && check ok || check no "'$args': status $rc, not $status"
  grep -qF "$text" "$work/err" && check ok || check no "'$args': no \"$text\" on stderr"
  grep -q '^replayed' "$work/out" && check no "'$args': replayed" || check ok
done
kept "$work/inputs" && check ok || check no "the inputs changed"

tally
