#!/usr/bin/env bash
# hlslc names the file it was given in its error positions ("FILE(line,col): error XNNNN: ..."),
# where a compile from text says "memory": a front-end error, a source-check error with its
# column, and a profile limit reported at the entry's definition.
#   hlslc_errors_test.sh WORKDIR HLSLC
set -u
work=$1
hlslc=$2
rm -rf "$work"
mkdir -p "$work/shaders"

# One case a line: profile, file name, source (\n for line breaks), the start of the error's
# first line.
cases=(
  "ps_2_0|syntax.hlsl|float4 tint;\n\nfloat4 main() : COLOR { return tint + ; }|shaders/syntax.hlsl(3,1): error X3000: "
  "ps_2_0|twice.hlsl|float k;\nfloat k[2];\nfloat4 main() : COLOR { return k; }|shaders/twice.hlsl(2,7): error X3003: "
  "ps_2_0|limit.hlsl|\nfloat4 main(float4 p : POSITION) : COLOR { return p; }|shaders/limit.hlsl(2,8): error X4502: "
)

. "$(dirname "$0")/../../tests/check_tally.sh"

for line in "${cases[@]}"; do
  IFS='|' read -r profile name source expected <<<"$line"
  printf '%b\n' "$source" >"$work/shaders/$name"
  (cd "$work" && "$hlslc" "$profile" "shaders/$name") >"$work/out" 2>"$work/err"
  rc=$?
  [ "$rc" = 1 ] && check ok || check no "$name: status $rc, not 1"
  first=$(head -n 1 "$work/err")
  [ "${first#"$expected"}" != "$first" ] && check ok || check no "$name: \"$first\" does not start \"$expected\""
  grep -q "memory(" "$work/err" && check no "$name: \"memory(\" left in $(cat "$work/err")" || check ok
done
tally
