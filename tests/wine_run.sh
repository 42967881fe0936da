#!/usr/bin/env bash
# Runs one program under Wine on a private X server.
#   wine_run.sh PREFIX BINDIR --init          create the Wine prefix once
#   wine_run.sh PREFIX BINDIR PROG [ARGS...]  run PROG (a bin/ file) under Wine
# PROG ending in .exe (a Winelib launcher) runs under Wine; anything else runs as a native program
# that gets the same DISPLAY/WINEPREFIX (a native driver of Wine processes).
# Xvfb (1024x768x24) takes a free display number and is stopped by pid at exit.
set -u
prefix=$1; bindir=$2; shift 2
export WINEPREFIX=$prefix
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree=d;mshtml=d"
export WINEARCH=win64

if [ "${1:-}" = "--init" ]; then
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -f "$prefix/system.reg" ]; then
    wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
  [ -f "$prefix/system.reg" ] || { echo "could not create the Wine prefix $prefix" >&2; exit 1; }
  exit 0
fi

prog=$1; shift
fdfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
xpid=$!
# Every run holds a shared lock on the prefix while it lives: runs in parallel
# share one wineserver, and waiting for it or killing it would end the others'
# programs too.
exec 8>"$prefix.active"
flock -s 8
# Wine's helper processes (the desktop, services) outlive the program: the last
# run lets them end before the X server goes, so that none is left talking to
# a dead display. Killing them outright leaves the prefix so that the next
# run's desktop cannot start; that is only the fallback when they hang.
cleanup() {
  flock -u 8
  if flock -n -x 8; then
    timeout 20 wineserver -w >/dev/null 2>&1 || wineserver -k >/dev/null 2>&1
  fi
  kill "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null; rm -f "$fdfile"
}
trap cleanup EXIT
for _ in $(seq 1 100); do
  [ -s "$fdfile" ] && break
  sleep 0.05
done
if [ ! -s "$fdfile" ]; then echo "Xvfb did not start" >&2; exit 1; fi
export DISPLAY=:$(head -n1 "$fdfile")

cd "$bindir"
case "$prog" in
  # The Winelib launcher script runs the program under Wine and waits for it;
  # "wine ./PROG.exe" would start the script detached and return at once.
  *.exe) "./$prog" "$@" ;;
  *)     "./$prog" "$@" ;;
esac
rc=$?
exit $rc
