#!/bin/sh
# The window ended by the system: SIGTERM, SIGHUP (logout) and SIGINT close
# it as EXIT does (status 0, the state file's lock let go, the state file
# intact), and so does the X display going away (the window system's own
# exit, when Xvfb is there to be taken away).
#   signal_close.sh TESSAVO DATA_DIR
set -eu
tessavo=$1 data=$2
tmp=$(mktemp -d)
xvfb=
trap '[ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true; rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; [ ! -f "$tmp/err" ] || cat "$tmp/err" >&2; exit 1; }
cp "$data"/* "$tmp/"   # the EQ files too: without them a message box waits at start-up
cd "$tmp"
printf 'X07 44 \r\n' >board.cfg

# Starts the window on board.cfg with the given platform; sets pid once
# the window holds the state file and has had time to show.
start() {
  QT_QPA_PLATFORM=$1 "$tessavo" --adapter "sim,state=$tmp/board.cfg" >"$tmp/err" 2>&1 &
  pid=$!
  n=0
  until [ -f board.cfg.lock ]; do
    n=$((n + 1)); [ $n -lt 400 ] || fail "$1: no lock after 20 s"; sleep 0.05
  done
  sleep 1.5
}

# Waits for the window to end by itself: its status, or fail after 20 s.
finish() {
  n=0
  while kill -0 "$pid" 2>/dev/null; do
    n=$((n + 1))
    if [ $n -ge 400 ]; then kill -KILL "$pid"; fail "$1: still running 20 s later"; fi
    sleep 0.05
  done
  status=0
  wait "$pid" || status=$?
}

check() {
  [ ! -e board.cfg.lock ] || fail "$1: the lock file is left behind"
  grep -q '^X07 44' board.cfg || fail "$1: the state file changed: $(cat board.cfg)"
  ! ls board.cfg.*.tmp >/dev/null 2>&1 || fail "$1: a temporary file is left behind"
}

for sig in TERM HUP INT; do
  start offscreen
  kill -"$sig" "$pid"
  finish "SIG$sig"
  [ "$status" -eq 0 ] || fail "SIG$sig: status $status"
  check "SIG$sig"
done

if command -v Xvfb >/dev/null 2>&1; then
  display=:$(( $$ % 500 + 300 ))
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  sleep 1
  DISPLAY=$display start xcb
  kill "$xvfb"
  wait "$xvfb" 2>/dev/null || true
  xvfb=
  finish "display gone"
  check "display gone"
  echo "signal_close: passed (signals and the display going away)"
else
  echo "signal_close: passed (signals; no Xvfb for the display going away)"
fi
