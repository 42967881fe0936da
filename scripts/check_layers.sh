#!/usr/bin/env bash
# Holds every source file of a layer to the layers it declares: a file includes only its own
# layer, the layers its layer uses (BUILD/layer_uses.txt, written by CMake from the libraries'
# dependencies, see cmake/Layers.cmake), and, in tests/ and bench/ folders, the layers their
# programs link and the shared tests/ and bench/ helpers. A layer uses only layers before it;
# no include climbs out of its folder with "../".
# Usage: scripts/check_layers.sh [BUILD_DIR]  (default build/). Prints each fault; fails on any.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
uses_file="${1:-$root/build}/layer_uses.txt"
[ -f "$uses_file" ] || { echo "check_layers: $uses_file missing (configure the build first)" >&2; exit 2; }

declare -A uses order
layers=()
while read -r layer role rest; do
  [[ -z "$layer" || "$layer" == \#* ]] && continue
  uses["$layer $role"]=" $rest "
  if [ "$role" = library ]; then
    order[$layer]=${#layers[@]}
    layers+=("$layer")
  fi
done <"$uses_file"

faults=0
fault() {
  echo "$1"
  faults=$((faults + 1))
}

for layer in "${layers[@]}"; do
  for used in ${uses["$layer library"]}; do
    if [ "${order[$used]:-99}" -ge "${order[$layer]}" ]; then
      fault "$layer: uses $used, which does not come before it"
    fi
  done
done

cd "$root"
for layer in "${layers[@]}"; do
  while IFS=: read -r file line text; do
    role=library
    [[ "$file" =~ /(tests|bench)/ ]] && role=test
    [[ "$text" =~ \"([^\"]*)\" ]] || continue
    target=${BASH_REMATCH[1]}
    if [[ "$target" == ../* || "$target" == */../* ]]; then
      fault "$file:$line: includes \"$target\" (climbs out of its folder)"
      continue
    fi
    [[ "$target" == */* ]] || continue
    top=${target%%/*}
    if [ "$top" = "$layer" ]; then
      continue
    elif [ -n "${order[$top]:-}" ]; then
      [[ "${uses["$layer $role"]}" == *" $top "* ]] ||
        fault "$file:$line: includes \"$target\"; $layer ($role) does not declare $top"
    elif [ "$top" = tests ] || [ "$top" = bench ]; then
      [ "$role" = test ] || fault "$file:$line: includes the test helper \"$target\" outside tests/ and bench/"
    elif [ -d "$top" ]; then
      fault "$file:$line: includes \"$target\" from $top/, which is no layer"
    fi
  done < <(git ls-files -- "$layer" | grep -E '\.(cpp|h|inl)$' | xargs -r grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' || true)
done

if [ "$faults" -gt 0 ]; then
  echo "check_layers: $faults fault(s)"
  exit 1
fi
echo "check_layers: ${#layers[@]} layers, every include declared"
