#!/usr/bin/env bash
# The harness's shared X server: runs of one prefix that overlap get the same
# DISPLAY, the last one stops the server and removes its record, and the next
# run starts a new one. Native programs stand in for Wine programs (the
# harness gives them the same DISPLAY and WINEPREFIX). Every run gets Wine's
# Direct3D without its command thread unless the caller set WINE_D3D_CONFIG,
# and glibc's large blocks in huge pages unless the caller chose otherwise.
# A run's output ends with its program, whatever processes it left; a run that fails having
# written nothing says how it ended.
#   wine_run_test.sh WINE_RUN SCRATCH_DIR
set -u
run=$1; scratch=$2
rm -rf "$scratch"; mkdir -p "$scratch/bin" "$scratch/prefix"
cat > "$scratch/bin/note_display" <<'PROG'
#!/bin/sh
echo "$DISPLAY" > "$1"
sleep "$2"
PROG
chmod +x "$scratch/bin/note_display"
fail() { echo "FAIL: $*"; exit 1; }

"$run" "$scratch/prefix" "$scratch/bin" note_display "$scratch/a" 3 &
a=$!
sleep 1
"$run" "$scratch/prefix" "$scratch/bin" note_display "$scratch/b" 0
[ -s "$scratch/prefix.display" ] || fail "the first run's server was stopped by the second"
read -r _ xpid < "$scratch/prefix.display"
wait "$a"
[ -s "$scratch/a" ] && [ "$(cat "$scratch/a")" = "$(cat "$scratch/b")" ] ||
  fail "overlapping runs got displays '$(cat "$scratch/a")' and '$(cat "$scratch/b")'"
[ ! -e "$scratch/prefix.display" ] || fail "the last run left the server's record"
! kill -0 "$xpid" 2>/dev/null || fail "the last run left the server running"
"$run" "$scratch/prefix" "$scratch/bin" note_display "$scratch/c" 0
[ -s "$scratch/c" ] || fail "a later run got no display"
cat > "$scratch/bin/note_env" <<'PROG'
#!/bin/sh
eval "echo \"\${$1-unset}\"" > "$2"
PROG
chmod +x "$scratch/bin/note_env"
check_env() {  # the variable, what the caller sets ("unset": nothing), what the run sees
  if [ "$2" = unset ]; then
    (unset "$1"; "$run" "$scratch/prefix" "$scratch/bin" note_env "$1" "$scratch/env")
  else
    env "$1=$2" "$run" "$scratch/prefix" "$scratch/bin" note_env "$1" "$scratch/env"
  fi
  [ "$(cat "$scratch/env")" = "$3" ] || fail "$1 '$2' reached the run as '$(cat "$scratch/env")'"
}
check_env WINE_D3D_CONFIG unset csmt=0
check_env WINE_D3D_CONFIG csmt=1 csmt=1
check_env WINE_D3D_CONFIG "" ""
check_env GLIBC_TUNABLES unset glibc.malloc.hugetlb=1
check_env GLIBC_TUNABLES "" glibc.malloc.hugetlb=1
check_env GLIBC_TUNABLES glibc.malloc.check=3 glibc.malloc.check=3:glibc.malloc.hugetlb=1
check_env GLIBC_TUNABLES glibc.malloc.hugetlb=0 glibc.malloc.hugetlb=0
check_env GLIBC_TUNABLES glibc.malloc.check=3:glibc.malloc.hugetlb=2 glibc.malloc.check=3:glibc.malloc.hugetlb=2
# Wine's shared processes keep the standard output and error of the program
# that started them, beyond its run: the run's output still ends when its
# program ends, with all the program wrote on each stream, and its status.
# The caller's own descriptor 3 (the copy of standard output here) is not
# left with them either.
cat > "$scratch/bin/leave_helper" <<'PROG'
#!/bin/sh
sleep 60 &
echo $! > "$1"
echo "to out"
echo "to err" >&2
printf "last"
exit 3
PROG
chmod +x "$scratch/bin/leave_helper"
{ "$run" "$scratch/prefix" "$scratch/bin" leave_helper "$scratch/helper" 2>&1 1>&3 | cat > "$scratch/err"
  echo "${PIPESTATUS[0]}" > "$scratch/status"; } 3>&1 | cat > "$scratch/out"
helper=$(cat "$scratch/helper")
# (a zombie counts as gone: it no longer holds the pipes; read from /proc: procps need not be installed)
grep -q '^State:[[:space:]]*[^Z]' "/proc/$helper/status" 2>/dev/null ||
  fail "the run's output ended only with the process it left"
kill "$helper"
[ "$(cat "$scratch/out")" = "$(printf 'to out\nlast')" ] || fail "the run's standard output was '$(cat "$scratch/out")'"
[ "$(cat "$scratch/err")" = "to err" ] || fail "the run's standard error was '$(cat "$scratch/err")'"
[ "$(cat "$scratch/status")" = 3 ] || fail "the run ended with status $(cat "$scratch/status"), not its program's 3"
# A run that fails having written nothing says how it ended.
printf '#!/bin/sh\nexit 1\n' > "$scratch/bin/quiet_end"
chmod +x "$scratch/bin/quiet_end"
"$run" "$scratch/prefix" "$scratch/bin" quiet_end 2> "$scratch/err"
status=$?
[ "$status" = 1 ] || fail "a quiet run ended with status $status, not its program's 1"
[ "$(cat "$scratch/err")" = "wine_run.sh: quiet_end ended with status 1 and wrote nothing" ] ||
  fail "a quiet run's standard error was '$(cat "$scratch/err")'"
echo "1 passed, 0 failed"
