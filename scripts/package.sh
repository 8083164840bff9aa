#!/bin/sh
# Installs what is missing, builds the Debian package of Tessavo into
# build-package/ and installs it (with the packages it depends on).
# Tessavo is then in the desktop menu; the menu entry runs it in
# ~/.local/share/tessavo, which it fills from /usr/share/tessavo.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DTESSAVO_BUILD_TESTS=OFF >/dev/null
cmake --build build-package
(cd build-package && cpack -G DEB >/dev/null)
deb=$(ls build-package/tessavo_*.deb)
echo "built $deb"
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "./$deb"
