#!/bin/sh
# Builds the Debian package from the build and checks its fields, its files
# and its maintainer script.
#   deb_package.sh BUILD_DIR APP_ID
set -eu
build=$1 id=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; fail "cpack"; }
deb=$(ls "$tmp"/tessavo_*.deb)
[ "$(dpkg-deb --field "$deb" Package)" = tessavo ] || fail "package name"
depends=$(dpkg-deb --field "$deb" Depends)
for want in adduser python3 libc6 libqt6core6 libqt6widgets6 libqt6svgwidgets6 libqcustomplot2.1-qt6 libudev1 libgpiod2 libyaml-cpp0.7; do
  echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx "$want" || fail "Depends lacks $want: $depends"
done
dpkg-deb --contents "$deb" | awk '{print $NF}' >"$tmp/contents"
for want in ./usr/bin/tessavo ./usr/bin/tessavo-cli ./usr/share/man/man1/tessavo-cli.1.gz ./usr/share/tessavo/QXA2740.addr ./usr/share/tessavo/QXA2740.yaml ./usr/share/tessavo/QXA2740Init.cfg \
    "./usr/share/applications/$id.desktop" "./usr/share/icons/hicolor/scalable/apps/$id.svg" \
    "./usr/share/metainfo/$id.metainfo.xml" ./usr/lib/udev/rules.d/70-tessavo-i2c.rules \
    ./usr/share/doc/tessavo/copyright ./usr/share/tessavo/QXA2740GUI_OI.PDF ./usr/share/tessavo/ExamDiff.exe; do
  grep -qx "$want" "$tmp/contents" || fail "the package lacks $want"
done
for program in tessavo tessavo-cli; do
  dpkg-deb --contents "$deb" | grep " ./usr/bin/$program\$" | grep -q '^-rwxr-xr-x root/root' ||
    fail "$program mode or owner"
done
dpkg-deb --contents "$deb" | grep ' ./usr/share/tessavo/ExamDiff.exe$' | grep -q '^-rwxr-xr-x' ||
  fail "the comparison launcher is not executable"
dpkg-deb --info "$deb" postinst | grep -q 'addgroup --system i2c' || fail "postinst does not make the i2c group"
# The Python module: in the directory Debian's python3 searches, without Qt,
# and, unpacked, imported from outside the tree, where it opens the simulated
# chip with the installed register map.
pydir=usr/lib/python3/dist-packages
/usr/bin/python3 -c "import sys; sys.exit('/$pydir' not in sys.path)" || fail "/$pydir is not on python3's path"
for want in __init__.py __init__.pyi py.typed pytest_plugin.py; do
  grep -qx "./$pydir/tessavo/$want" "$tmp/contents" || fail "the package tessavo lacks $want"
done
grep -qx "./usr/share/doc/tessavo/examples/test_bench.py" "$tmp/contents" || fail "the package lacks the test bench example"
dpkg-deb -x "$deb" "$tmp/root"
module=$(ls "$tmp/root/$pydir"/tessavo/_tessavo.cpython-*.so 2>/dev/null) || fail "the package lacks the Python module"
if ldd "$module" | grep -q 'libQt'; then fail "the Python module links Qt"; fi
# A sanitizer build's module needs the sanitizers' runtimes loaded first.
preload=
if ldd "$module" | grep -q 'libasan'; then
  preload="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libubsan.so)"
fi
(cd "$tmp" && LD_PRELOAD=$preload ASAN_OPTIONS=detect_leaks=0 PYTHONPATH="$tmp/root/$pydir" /usr/bin/python3 -c '
import tessavo
with tessavo.Chip() as chip:
    chip.set(0x07, b"\x30")
    assert chip.get(0x07) == b"\x30"
    assert chip.register("Master Volume") == 0x07
import importlib.metadata as md
assert md.version("tessavo") == tessavo.__version__
assert [e.value for e in md.entry_points(group="pytest11") if e.name == "tessavo"] == ["tessavo.pytest_plugin"]
') || fail "the unpacked Python module does not open the simulated chip"
echo "package OK: $(basename "$deb")"
