#!/bin/sh
# Installs the build into a staging root as the package would (prefix /usr),
# checks the files land where a desktop expects them, then starts the
# installed program the way its desktop entry does, offscreen, in a fresh
# home: it must fill its per-user directory and leave the current one alone.
#   staged_install.sh BUILD_DIR SOURCE_DIR APP_ID
set -eu
build=$1 src=$2 id=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
stage=$tmp/stage
fail() { echo "FAIL: $*" >&2; exit 1; }
has() { [ -f "$stage$1" ] || fail "not installed: $1"; }

DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null

[ -x "$stage/usr/bin/tessavo" ] || fail "not installed: /usr/bin/tessavo"
[ -x "$stage/usr/bin/tessavo-cli" ] || fail "not installed: /usr/bin/tessavo-cli"
has /usr/share/man/man1/tessavo-cli.1.gz
for f in "$src"/data/*; do
  name=$(basename "$f")
  has "/usr/share/tessavo/$name"
  if [ -x "$f" ] || [ "$name" = ExamDiff.exe ]; then
    [ -x "$stage/usr/share/tessavo/$name" ] || fail "not executable: /usr/share/tessavo/$name"
  fi
done
if [ -f "$build/QXA2740GUI_OI.PDF" ]; then has /usr/share/tessavo/QXA2740GUI_OI.PDF; fi
desktop=/usr/share/applications/$id.desktop
has "$desktop"
has "/usr/share/icons/hicolor/scalable/apps/$id.svg"
has "/usr/share/metainfo/$id.metainfo.xml"
has /usr/share/doc/tessavo/copyright
rule=/usr/lib/udev/rules.d/70-tessavo-i2c.rules
has "$rule"
for want in 'SUBSYSTEM=="i2c-dev"' 'GROUP="i2c"' 'MODE="0660"' 'DRIVERS=="i2c-tiny-usb|' 'TAG+="uaccess"'; do
  grep -v '^#' "$stage$rule" | grep -qF "$want" || fail "udev rule lacks $want"
done
grep -qx "Icon=$id" "$stage$desktop" || fail "desktop entry names another icon"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$stage$desktop"; fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$stage/usr/share/metainfo/$id.metainfo.xml" >/dev/null ||
    fail "AppStream metadata: $(appstreamcli validate --no-net "$stage/usr/share/metainfo/$id.metainfo.xml")"
fi

# The desktop entry's command, run from the staging root.
exec_line=$(sed -n 's/^Exec=//p' "$stage$desktop")
set -- $exec_line
[ "$1" = tessavo ] || fail "desktop entry runs $1"
shift
mkdir -p "$tmp/home" "$tmp/cwd"
cd "$tmp/cwd"
run() {  # XDG_DATA_HOME (empty: unset)
  if [ -n "$1" ]; then xdg="XDG_DATA_HOME=$1"; else xdg=IGNORED=; fi
  env -u XDG_DATA_HOME HOME="$tmp/home" "$xdg" QT_QPA_PLATFORM=offscreen \
    timeout 60 "$stage/usr/bin/tessavo" "$@" --quit-after-start 2>"$tmp/stderr" ||
    fail "the installed program did not start and end: $(cat "$tmp/stderr")"
}
user=$tmp/xdg/tessavo
out=$(run "$tmp/xdg" "$@")
[ "$out" = "started in $user" ] || fail "application directory: $out"
for f in "$stage"/usr/share/tessavo/*; do
  cmp -s "$f" "$user/$(basename "$f")" || fail "not filled: $(basename "$f")"
  if [ -x "$f" ]; then [ -x "$user/$(basename "$f")" ] || fail "lost its mode: $(basename "$f")"; fi
done
[ -z "$(ls -A "$tmp/cwd")" ] || fail "wrote into the current directory: $(ls -A "$tmp/cwd")"

# A later start keeps what the user changed and brings back what is missing.
echo "/ mine" >"$user/FLAT.EQ2740"
rm "$user/SUB80LP.EQ2740"
run "$tmp/xdg" "$@" >/dev/null
[ "$(cat "$user/FLAT.EQ2740")" = "/ mine" ] || fail "replaced the user's file"
[ -f "$user/SUB80LP.EQ2740" ] || fail "did not bring back a missing file"

# Without XDG_DATA_HOME the directory is under the home.
out=$(run "" "$@")
[ "$out" = "started in $tmp/home/.local/share/tessavo" ] || fail "without XDG_DATA_HOME: $out"
# The command-line program: no Qt, and the installed map from anywhere.
if ldd "$stage/usr/bin/tessavo-cli" | grep -q -i qt; then fail "tessavo-cli loads Qt"; fi
mkdir -p "$tmp/cli"
cd "$tmp/cli"
out=$("$stage/usr/bin/tessavo-cli" get 0x07 2>"$tmp/stderr") || fail "tessavo-cli get: $(cat "$tmp/stderr")"
echo "$out" | grep -qx '[0-9a-f][0-9a-f]' || fail "tessavo-cli get printed '$out'"
zcat "$stage/usr/share/man/man1/tessavo-cli.1.gz" | grep -q '^\.SH EXIT STATUS' || fail "man page"
[ -z "$(ls -A "$tmp/cli")" ] || fail "tessavo-cli wrote into the current directory"
echo "staged install OK"
