#!/bin/sh
# tessavo-cli ended by a signal in the middle of a slow load: it stops
# between transfers as on a failed transfer (status 3, the reason on stderr),
# writes back what the board took so far and leaves no lock behind.
#   cli_signals.sh TESSAVO_CLI DATA_DIR
set -eu
cli=$1 data=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Channel volumes 0x08..0x0D and 16 biquads, each to a value of its own.
: >"$tmp/load.cfg"
for sub in 08 09 0a 0b 0c 0d b2 b3 b4 b5 b6 b7 b8 b9 ba bb bc bd be bf c0 c1; do
  case $sub in 0*) printf 'X%s 42 \r\n' "$sub" ;; *) printf 'X%s 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff 01 02 03 04 05 \r\n' "$sub" ;; esac
done >>"$tmp/load.cfg"

for sig in TERM HUP INT; do
  rm -f "$tmp/board.cfg" "$tmp/err"
  # 24 transfers at 100 ms each: over two seconds.
  "$cli" --map "$data/QXA2740.addr" --adapter "sim,state=$tmp/board.cfg,latency=100" \
    load "$tmp/load.cfg" 2>"$tmp/err" &
  pid=$!
  n=0
  until [ -f "$tmp/board.cfg.lock" ]; do
    n=$((n + 1)); [ $n -lt 200 ] || fail "SIG$sig: no lock after 10 s"; sleep 0.05
  done
  sleep 0.5
  kill -"$sig" "$pid"
  status=0
  wait "$pid" || status=$?
  [ "$status" -eq 3 ] || fail "SIG$sig: status $status, not 3: $(cat "$tmp/err")"
  grep -q "ended by SIG$sig" "$tmp/err" || fail "SIG$sig: stderr does not say why: $(cat "$tmp/err")"
  # A board nothing changed writes no file: this one holds what it took.
  [ -f "$tmp/board.cfg" ] || fail "SIG$sig: the board state was not written back"
  [ ! -e "$tmp/board.cfg.lock" ] || fail "SIG$sig: the lock file is left behind"
  grep -q '^X08 42' "$tmp/board.cfg" || fail "SIG$sig: the first register did not reach the state"
  ! grep -q '^Xc1 11' "$tmp/board.cfg" || fail "SIG$sig: the load ran to its end"
done
echo "cli_signals: passed"
