#!/usr/bin/env bash
# A tool whose output names one of its inputs refuses (status 2, "the output X is the input Y" on
# stderr), writing nothing: the input keeps its bytes and the folder holds nothing new. Each case
# names the input d.txt one way: as written, "./d.txt", a symbolic link, a hard link.
#   tool_output_test.sh WORKDIR [--wine WINE_RUN PREFIX] CASE...
# CASE is "PROGRAM|ARGUMENTS", the arguments holding IN (the input) and OUT (the output); with
# --wine each PROGRAM is a Winelib launcher (bin/PROG.exe) run under Wine through the harness
# script. Each run starts in a folder of its own holding only d.txt and its links.
set -u
work=$1
shift
wine_run=""
prefix=""
if [ "${1:-}" = "--wine" ]; then
  wine_run=$2
  prefix=$3
  shift 3
fi

# The input: a scene description (what the scene writers would turn into a scene file).
input='instance Camera01. class=CCamera frustum=-1,1,-0.75,0.75,1,1000'
forms=("d.txt" "./d.txt" "link.txt" "hard.txt")

. "$(dirname "$0")/check_tally.sh"

for case in "$@"; do
  IFS='|' read -r tool args <<<"$case"
  name=$(basename "$tool" .exe)
  for form in "${forms[@]}"; do
    line=${args//IN/d.txt}
    line=${line//OUT/$form}
    read -r -a argv <<<"$line"
    what="$name $line"
    dir="$work/$name/${form//[.\/]/_}"
    rm -rf "$dir"
    mkdir -p "$dir"
    printf '%s\n' "$input" >"$dir/d.txt"
    ln -s d.txt "$dir/link.txt"
    ln "$dir/d.txt" "$dir/hard.txt"
    before=$(ls -A "$dir" | tr '\n' ' ')
    err="$work/$name.err"
    if [ -n "$wine_run" ]; then
      "$wine_run" "$prefix" "$dir" "$(realpath --relative-to="$dir" "$tool")" "${argv[@]}" >/dev/null 2>"$err"
    else
      (cd "$dir" && "$tool" "${argv[@]}") >/dev/null 2>"$err"
    fi
    rc=$?
    [ "$rc" = 2 ] && check ok || check no "$what: status $rc, not 2"
    grep -qF "the output $form is the input d.txt" "$err" && check ok || check no "$what: no refusal on stderr"
    [ "$(cat "$dir/d.txt")" = "$input" ] && check ok || check no "$what: the input changed"
    [ "$(ls -A "$dir" | tr '\n' ' ')" = "$before" ] && check ok || check no "$what: wrote $(ls -A "$dir" | tr '\n' ' ')"
  done
done
tally
