#!/bin/sh
# Links planted where tessavo-cli writes: a link at the state file's lock
# (to another file, or dangling) fails the run before the board is touched,
# and another user's link at the state file in a world-writable sticky
# folder is never written through. The files the links name stay as they
# were; a file that is no board state is refused and kept.
#   cli_links.sh TESSAVO_CLI DATA_DIR
set -eu
cli=$1 data=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; [ ! -f "$tmp/err" ] || cat "$tmp/err" >&2; exit 1; }
run() {
  status=0
  "$cli" --map "$data/QXA2740.addr" --adapter "sim,state=$1" set 07 30 2>"$tmp/err" || status=$?
}
printf 'precious\n' >"$tmp/victim"

ln -s "$tmp/victim" "$tmp/board.cfg.lock"
run "$tmp/board.cfg"
[ "$status" -eq 3 ] || fail "a link at the lock: status $status, not 3"
grep -q "board.cfg.lock: Too many levels of symbolic links" "$tmp/err" || fail "a link at the lock: not named"
[ "$(cat "$tmp/victim")" = precious ] || fail "the lock's link target was written"
[ ! -e "$tmp/board.cfg" ] || fail "the board was written back without its lock"
rm "$tmp/board.cfg.lock"

ln -s "$tmp/made-by-link" "$tmp/board.cfg.lock"
run "$tmp/board.cfg"
[ "$status" -eq 3 ] || fail "a dangling link at the lock: status $status, not 3"
[ ! -e "$tmp/made-by-link" ] || fail "the dangling lock link made its target"
rm "$tmp/board.cfg.lock"

printf '\177ELF\0\0\1' >"$tmp/program"
cp "$tmp/program" "$tmp/program.kept"
run "$tmp/program"
[ "$status" -eq 2 ] || fail "a program as the state: status $status, not 2"
cmp -s "$tmp/program" "$tmp/program.kept" || fail "a program named as the state was replaced"

if [ "$(id -u)" -eq 0 ]; then
  # Another user's link in a sticky folder open to everyone, as in /tmp.
  mkdir "$tmp/shared"
  chmod 1777 "$tmp/shared"
  printf 'X07 11 \r\n' >"$tmp/victim.cfg"
  ln -s "$tmp/victim.cfg" "$tmp/shared/board.cfg"
  chown -h 65534:65534 "$tmp/shared/board.cfg"
  run "$tmp/shared/board.cfg"
  [ "$status" -eq 3 ] || fail "another user's link as the state: status $status, not 3"
  grep -q "Permission denied" "$tmp/err" || fail "another user's link: no reason given"
  [ "$(cat "$tmp/victim.cfg")" = "$(printf 'X07 11 \r')" ] || fail "written through another user's link"
  [ -L "$tmp/shared/board.cfg" ] || fail "another user's link was replaced"
fi
echo "cli_links: passed"
