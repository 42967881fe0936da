# Sourced by the shell tests: check ok|no TEXT counts one check (a failed one prints
# "FAILED: TEXT"); tally prints the counts and fails unless every check held and there was one.
passed=0
failed=0
check() {
  if [ "$1" = ok ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $2"
  fi
}
tally() {
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ] && [ "$passed" -gt 0 ]
}
