#!/usr/bin/env bash
# Runs one program under Wine on the prefix's X server.
#   wine_run.sh PREFIX BINDIR --init          create the Wine prefix once
#   wine_run.sh PREFIX BINDIR PROG [ARGS...]  run PROG (a bin/ file) under Wine
# PROG ending in .exe (a Winelib launcher) runs under Wine; anything else runs as a native program
# that gets the same DISPLAY/WINEPREFIX (a native driver of Wine processes).
# Runs of one prefix share one Xvfb (1024x768x24, a free display number), stopped by the last.
set -u
prefix=$1; bindir=$2; shift 2
export WINEPREFIX=$prefix
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree=d;mshtml=d"
export WINEARCH=win64
# Wine's Direct3D runs its commands on a thread of its own unless told not to.
# On Mesa's software rasteriser that thread makes every occlusion query flush
# the rasteriser and wait for it (the answer is copied into a buffer at once,
# or polled every few commands): about 0.25 ms a query, so 50 lens flares cost
# 13 ms a frame. Without the thread a query costs microseconds and ordinary
# frames cost the same (flare_bench_wine, the sample show). A caller's own
# WINE_D3D_CONFIG, even empty, wins.
export WINE_D3D_CONFIG=${WINE_D3D_CONFIG-csmt=0}
# GL draws through the build's own Mesa software rasteriser where the build has one (Debian's with
# the project's patches: cmake/Mesa.cmake), else through the system's. A caller's own
# LIBGL_DRIVERS_PATH wins.
mesa_dri=$(cd "$bindir/.." 2>/dev/null && pwd)/mesa/dri
if [ -z "${LIBGL_DRIVERS_PATH+set}" ] && [ -f "$mesa_dri/swrast_dri.so" ]; then
  export LIBGL_DRIVERS_PATH=$mesa_dri
fi
# Wine's Direct3D places dynamic buffers in 64 MB GL buffers, which Mesa's software rasteriser
# zeroes whole when it makes them: at start-up, and again after every device reset, which frees
# them with the GL context. In 4 KB pages that is 32,768 page faults (0.3-0.9 s a reset on this
# machine); glibc's hugetlb setting asks the kernel for 2 MB pages for such large blocks. A
# caller's own glibc.malloc.hugetlb wins; its other tunables are kept.
case ":${GLIBC_TUNABLES-}:" in
  *:glibc.malloc.hugetlb=*) ;;
  *) export GLIBC_TUNABLES=${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1 ;;
esac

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
# Closes this shell's descriptors above LAST. Processes that may outlive the
# run (the X server, the program and the Wine processes it starts) run in a
# subshell that calls this first, so that none keeps a pipe of the caller or
# a lock of the harness open.
close_fds_above() {
  local last=$1 fd
  for fd in /proc/self/fd/*; do
    fd=${fd##*/}
    if [ "$fd" -gt "$last" ]; then exec {fd}>&-; fi
  done
}
# Runs in parallel in one prefix share its wineserver, and Wine keeps one X
# display per wineserver: window ids (its windows' X windows, the desktop's)
# live in the server, shared by every process. Each run on an X server of its
# own made a process act on another server's window id (BadWindow, the
# program ended by Xlib). So the runs of one prefix share one Xvfb: the first
# starts it, the last stops it once the wineserver is gone.
#   fd 7: $prefix.display.lock, held while a run joins or leaves
#   fd 8: $prefix.active, held shared by every run while it lives
#   $prefix.display: "DISPLAY_NUMBER XVFB_PID" of the shared X server
state="$prefix.display"
exec 7>"$prefix.display.lock"
exec 8>"$prefix.active"
flock 7
flock -s 8
display=""
if [ -f "$state" ] && read -r number xpid < "$state" && kill -0 "$xpid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$number" ]; then
  display=$number
else
  fdfile=$(mktemp)
  # setsid: the server outlives this run when others still use it.
  (close_fds_above 3; exec setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp) 3>"$fdfile" >/dev/null 2>&1 &
  xpid=$!
  for _ in $(seq 1 100); do
    [ -s "$fdfile" ] && break
    sleep 0.05
  done
  display=$(head -n1 "$fdfile" 2>/dev/null)
  rm -f "$fdfile"
  if [ -z "$display" ]; then
    kill "$xpid" 2>/dev/null
    echo "Xvfb did not start" >&2
    exit 1
  fi
  echo "$display $xpid" > "$state"
fi
flock -u 7
export DISPLAY=:$display

# Wine's helper processes (the desktop, services) outlive the program: the last
# run lets them end before the X server goes, so that none is left talking to
# a dead display. Killing them outright leaves the prefix so that the next
# run's desktop cannot start; that is only the fallback when they hang.
io=$(mktemp -d)
cleanup() {
  rm -rf "$io"
  flock 7
  flock -u 8
  if flock -n -x 8; then
    timeout 20 wineserver -w >/dev/null 2>&1 || wineserver -k >/dev/null 2>&1
    if [ -f "$state" ] && read -r _ xpid < "$state"; then
      rm -f "$state"
      kill "$xpid" 2>/dev/null
      wait "$xpid" 2>/dev/null  # this run's child: reaped, else waited for below
      for _ in $(seq 1 100); do
        kill -0 "$xpid" 2>/dev/null || break
        sleep 0.05
      done
    fi
  fi
}
trap cleanup EXIT

cd "$bindir"
# The Winelib launcher script (PROG.exe) runs the program under Wine and
# waits for it; "wine ./PROG.exe" would start the script detached and return
# at once. The locks stay with this script.
# The wineserver and Wine's helpers are started by the first program that
# needs them and keep its standard output and error open until the server
# ends, which is after the last overlapping run. A caller that reads this
# run's output through a pipe (ctest) would wait for them. So the program
# writes to files of this run, copied to this run's output while it lives:
# the output ends when the program ends. The files exist before either side
# opens them: the copies start at once, the program appends.
: >"$io/out"
: >"$io/err"
(close_fds_above 2; exec "./$prog" "$@") <&0 >>"$io/out" 2>>"$io/err" &
pid=$!
tail -n +1 -s 0.1 -f --pid="$pid" "$io/out" 7>&- 8>&- &
copy_out=$!
tail -n +1 -s 0.1 -f --pid="$pid" "$io/err" >&2 7>&- 8>&- &
copy_err=$!
wait "$pid"
rc=$?
# Each copy reads its file once more after the program has gone.
wait "$copy_out" "$copy_err"
# Wine can end a process at its start with status 1, saying why only on its "err" channel, which
# WINEDEBUG=-all turns off: a run that fails having written nothing says how it ended.
if [ "$rc" -ne 0 ] && [ ! -s "$io/out" ] && [ ! -s "$io/err" ]; then
  echo "wine_run.sh: $prog ended with status $rc and wrote nothing" >&2
fi
exit $rc
