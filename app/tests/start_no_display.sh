#!/usr/bin/env bash
# The program started where no display can be opened: the system cannot show its launcher. The
# program must say so in its log ("*** Start failed: the launcher could not be shown: ..."),
# still end through its shutdown (its end mark last) and exit with -1 (255 to the shell), never
# with the 0 of a person's Quit, which writes no such line.
#   start_no_display.sh PREFIX BINDIR
# The run shares the tests' Wine prefix: no other Wine process of the prefix may live meanwhile
# (the test holds every lock the Wine tests take), and none of this run may outlive it, since the
# next run's programs must find the display its own wineserver was started with.
set -u
prefix=$1
bindir=$2
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=d;mshtml=d"
unset DISPLAY WAYLAND_DISPLAY
mark=no-display-$$
export MORVANE_END_MARK=$mark
timeout 20 wineserver -w >/dev/null 2>&1
log=$(mktemp)
trap 'rm -f "$log"' EXIT
cd "$bindir" || exit 1
timeout 120 ./morvane_demo.exe >/dev/null 2>"$log"
rc=$?
timeout 20 wineserver -w >/dev/null 2>&1 || wineserver -k >/dev/null 2>&1

passed=0
failed=0
check() {
  if [ "$1" = 0 ]; then
    echo "ok: $2"
    passed=$((passed + 1))
  else
    echo "FAILED: $2"
    failed=$((failed + 1))
  fi
}
[ "$rc" = 255 ]
check $? "the program exits with -1 (255), not 0: $rc"
grep -q '^\*\*\* Start failed: the launcher could not be shown: ' "$log"
check $? "its log says the launcher could not be shown: $(grep -m1 'Start failed' "$log")"
[ "$(grep -v '^$' "$log" | tail -n 1)" = "*** End mark : $mark" ]
check $? "the end mark is its last line"
echo "$passed passed, $failed failed"
