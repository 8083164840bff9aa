#!/bin/sh
# Installs what is missing, builds Tessavo and starts it on the simulated
# board (pass --adapter /dev/i2c-N for a real adapter). The application
# directory is ./run, which holds the register map, the initial
# configuration, the sample EQ files, the users guide and the File Diff
# launcher; files you save land there too.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSAVO_BUILD_TESTS=OFF >/dev/null
cmake --build build --target tessavo users_guide
mkdir -p run
for f in data/*; do
  [ -e "run/$(basename "$f")" ] || cp "$f" run/
done
cp build/QXA2740GUI_OI.PDF run/   # the guide of this build, always
cd run
exec ../build/src/tessavo "$@"
