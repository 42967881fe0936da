#!/usr/bin/env bash
# Checks that the C++ sources follow .clang-format (regions between "// clang-format off" and
# "// clang-format on" are left as written). Prints each file that differs; fails on any.
# Usage: scripts/check_format.sh [PATH...]  (default: every tracked *.cpp and *.h).
# To fix a file: clang-format -i FILE.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ $# -gt 0 ]; then
  files=$(git ls-files -- "$@" | grep -E '\.(cpp|h)$' || true)
else
  files=$(git ls-files -- '*.cpp' '*.h')
fi
differ=0
for file in $files; do
  if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then
    echo "$file"
    differ=$((differ + 1))
  fi
done
if [ "$differ" -gt 0 ]; then
  echo "check_format: $differ file(s) differ from .clang-format (clang-format -i FILE)"
  exit 1
fi
echo "check_format: every file follows .clang-format"
