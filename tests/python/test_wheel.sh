#!/bin/sh
# The Python package as a Python user installs it: a wheel built from this
# source tree with python3 -m build (offline, Debian's setuptools), installed
# into a fresh virtual environment that sees Debian's packages, then
# imported from outside the tree, its pytest plugin found by its entry point
# and its stubs used by mypy --strict.
#   test_wheel.sh SOURCE_DIR WORK_DIR
set -eu
src=$1
work=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work/venv" "$work/dist" "$work/run"
mkdir -p "$work/run"
# A copy of the tree, so that the build's files (build/, *.egg-info) stay out
# of the source; the CMake build directory is kept for the next run.
rm -rf "$work/tree"
mkdir -p "$work/tree"
(cd "$src" && tar -cf - --exclude='./build*' --exclude=./.git --exclude=./dist --exclude='*.egg-info' .) |
  (cd "$work/tree" && tar -xf -)
(cd "$work/tree" && TESSAVO_CMAKE_BUILD_DIR="$work/cmake" /usr/bin/python3 -m build --wheel --no-isolation \
  --outdir "$work/dist" >"$work/build.log" 2>&1) || { tail -30 "$work/build.log"; fail "the wheel does not build"; }
wheel=$(ls "$work"/dist/tessavo-*.whl) || fail "no wheel"
for want in tessavo/__init__.py tessavo/__init__.pyi tessavo/py.typed tessavo/pytest_plugin.py \
    tessavo/QXA2740.addr tessavo/QXA2740Init.cfg; do
  /usr/bin/python3 -m zipfile -l "$wheel" | grep -q "^$want " || fail "the wheel lacks $want"
done
/usr/bin/python3 -m zipfile -l "$wheel" | grep -q '^tessavo/_tessavo\.cpython-.*\.so ' || fail "the wheel lacks the module"

/usr/bin/python3 -m venv --system-site-packages "$work/venv"
py="$work/venv/bin/python"
env -u PYTHONPATH "$py" -m pip install --no-index --no-deps --quiet "$wheel" || fail "pip cannot install the wheel"
cp "$src/tests/python/plugin/fixture_bench.py" "$work/run/test_fixture_bench.py"
cp "$src/tests/python/plugin/typed_bench.py" "$work/run/typed_bench.py"
cd "$work/run"
env -u PYTHONPATH "$py" - <<'PY' || fail "the installed package does not work from outside the tree"
import importlib.metadata as md
import os, sys
import tessavo
assert tessavo.__file__.startswith(sys.prefix), tessavo.__file__
meta = md.metadata("tessavo")
assert meta["Version"] == tessavo.__version__, (meta["Version"], tessavo.__version__)
assert "GPL-3.0-or-later" in (meta["License"] or ""), meta["License"]
assert [e.value for e in md.entry_points(group="pytest11") if e.name == "tessavo"] == ["tessavo.pytest_plugin"]
assert not os.path.exists("QXA2740.addr")
with tessavo.Chip() as chip:   # the map the wheel carries
    chip.load(os.path.join(os.path.dirname(tessavo.__file__), "QXA2740Init.cfg"))
    assert chip.get("Master Volume") == b"\x48"
PY
env -u PYTHONPATH "$py" -m pytest -p no:cacheprovider -q test_fixture_bench.py >"$work/pytest.log" 2>&1 ||
  { cat "$work/pytest.log"; fail "the plugin's bench fails"; }
grep -q "2 passed, 1 skipped" "$work/pytest.log" || { cat "$work/pytest.log"; fail "the plugin is not found by its entry point"; }
env -u PYTHONPATH "$py" typed_bench.py || fail "the typed bench fails at run time"
env -u PYTHONPATH "$py" -m mypy --strict --no-incremental typed_bench.py >"$work/mypy.log" 2>&1 ||
  { cat "$work/mypy.log"; fail "mypy --strict"; }
# The stubs and the plugin pass themselves.
env -u PYTHONPATH "$py" -m mypy --strict --no-incremental "$src/src/python/tessavo/__init__.pyi" \
  "$src/src/python/tessavo/pytest_plugin.py" >"$work/mypy-package.log" 2>&1 ||
  { cat "$work/mypy-package.log"; fail "mypy --strict on the stubs and the plugin"; }
# The stubs are what mypy read: a wrong call is caught.
printf 'import tessavo\ntessavo.Chip().get(1.5)\n' >wrong.py
if env -u PYTHONPATH "$py" -m mypy --strict --no-incremental wrong.py >"$work/mypy-wrong.log" 2>&1; then
  fail "mypy did not use the stubs"
fi
grep -q 'Argument 1 to "get" of "Chip" has incompatible type "float"' "$work/mypy-wrong.log" ||
  { cat "$work/mypy-wrong.log"; fail "mypy did not use the stubs"; }
echo "wheel OK: $(basename "$wheel")"
