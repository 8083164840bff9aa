#!/bin/sh
# Installs, on Debian 12, the packages Tessavo needs. Only what is missing
# is fetched, so a second run is quick.
#   scripts/install-deps.sh            build, run and test
#   scripts/install-deps.sh fuzz       also clang with libFuzzer and the sanitizer runtimes
#   scripts/install-deps.sh xvfb       also a virtual X server, screenshot tools and PDF page rendering
#   scripts/install-deps.sh vm         also QEMU, Debian's kernel, busybox, udevadm and i2c-tools for the tests on a real kernel
#   scripts/install-deps.sh audio      also a JACK server, whose dummy driver bench/listen_latency.sh plays to
#   scripts/install-deps.sh scipy      also SciPy, for tests/dsp/fit_reference.py (run by hand)
#   scripts/install-deps.sh style      also clang-format and clang-tidy for scripts/check-style.sh
set -eu
PKGS="build-essential cmake ninja-build pkg-config
qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev libxkbcommon-dev
qt6-pdf-dev xdg-utils
libqcustomplot-dev
libudev-dev libgpiod-dev libyaml-cpp-dev libssl-dev
libgtest-dev libgmock-dev libbenchmark-dev
dpkg-dev desktop-file-utils appstream locales
pybind11-dev python3-dev python3-pytest python3-numpy
python3-setuptools python3-wheel python3-build python3-venv python3-pip mypy
nlohmann-json3-dev
libsndfile1-dev portaudio19-dev"
for extra in "$@"; do
  case "$extra" in
    fuzz) PKGS="$PKGS clang libclang-rt-14-dev" ;;
    style) PKGS="$PKGS clang-format clang-tidy" ;;
    xvfb) PKGS="$PKGS xvfb xauth imagemagick xdotool poppler-utils" ;;
    vm) PKGS="$PKGS qemu-system-x86 linux-image-amd64 busybox-static cpio udev i2c-tools" ;;
    audio) PKGS="$PKGS jackd2" ;;
    scipy) PKGS="$PKGS python3-scipy" ;;
    *) echo "install-deps.sh: unknown group '$extra'" >&2; exit 2 ;;
  esac
done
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
# A comma-decimal locale, so that the tests show numbers keep their "."
# whatever the user's locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
