#!/bin/sh
# Installs, on Debian 12, every package Tessavo needs to build, run and test.
# Only what is missing is fetched, so a second run is quick.
set -eu
PKGS="build-essential cmake ninja-build pkg-config
qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 libgl-dev
libqcustomplot-dev
libudev-dev libgpiod-dev
libgtest-dev libgmock-dev libbenchmark-dev
clang libclang-rt-14-dev
libxkbcommon-dev
xvfb xauth x11-apps imagemagick"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
if [ -n "$missing" ]; then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  # shellcheck disable=SC2086
  $SUDO apt-get install -y -q --no-install-recommends $missing
fi
