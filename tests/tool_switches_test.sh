#!/usr/bin/env bash
# Every tool answers -h/--help with its usage on stdout (status 0) and refuses an unknown switch
# with "unknown option: X" and its usage on stderr (status 2), writing nothing: each run starts in
# an empty folder of its own, which must stay empty.
#   tool_switches_test.sh WORKDIR [--wine WINE_RUN PREFIX] TOOL...
# TOOL is a program's path; with --wine each is a Winelib launcher (bin/PROG.exe) run under Wine
# through the harness script, in the empty folder.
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

# One case a line: the arguments, the status, the stream with the usage, a text that stream holds.
cases=(
  "--help|0|out|"
  "-h|0|out|"
  "--bogus|2|err|unknown option: --bogus"
  "out --bogus|2|err|unknown option: --bogus"
  "-x out|2|err|unknown option: -x"
)

. "$(dirname "$0")/check_tally.sh"

for tool in "$@"; do
  name=$(basename "$tool" .exe)
  for line in "${cases[@]}"; do
    IFS='|' read -r args status stream text <<<"$line"
    read -r -a argv <<<"$args"
    what="$name $args"
    dir="$work/$name/${args// /_}"
    rm -rf "$dir"
    mkdir -p "$dir"
    out="$work/$name.out"
    err="$work/$name.err"
    if [ -n "$wine_run" ]; then
      "$wine_run" "$prefix" "$dir" "$(realpath --relative-to="$dir" "$tool")" "${argv[@]}" >"$out" 2>"$err"
    else
      (cd "$dir" && "$tool" "${argv[@]}") >"$out" 2>"$err"
    fi
    rc=$?
    [ "$rc" = "$status" ] && check ok || check no "$what: status $rc, not $status"
    if [ "$stream" = out ]; then usage=$out other=$err; else usage=$err other=$out; fi
    grep -q "^usage: $name " "$usage" && check ok || check no "$what: no \"usage: $name\" on std$stream"
    [ -z "$text" ] || grep -qF "$text" "$usage" && check ok || check no "$what: no \"$text\" on std$stream"
    grep -q "usage:" "$other" && check no "$what: usage on the other stream" || check ok
    [ -z "$(ls -A "$dir")" ] && check ok || check no "$what: wrote $(ls -A "$dir" | tr '\n' ' ')"
  done
done
tally
