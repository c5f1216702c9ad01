#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine, builds dirhound, then
# either runs it or runs every test.
#
#   scripts/bootstrap.sh run [dirhound arguments...]
#   scripts/bootstrap.sh test
set -euo pipefail

cd "$(dirname "$0")/.."
mode=${1:-run}
shift || true

# What building and running need.
packages=(g++ cmake ninja-build pkg-config libre2-dev libutf8proc-dev libfmt-dev
          nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
          libwebkit2gtk-4.1-dev)
# What the tests need besides: a virtual display and the WebKit driver for the
# window, Chromium and Node.js for the page, MinGW-w64 and Wine for the
# Windows build, util-linux for running as an unprivileged user.
if [ "$mode" = test ]; then
  packages+=(xvfb xauth x11-utils webkit2gtk-driver chromium nodejs npm python3
             g++-mingw-w64-x86-64 wine wine64 unicode-data python3-six util-linux dbus-x11 fonts-dejavu-core)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    # node and npm may come from elsewhere than Debian's packages.
    case "$p" in
      nodejs) command -v node >/dev/null && continue ;;
      npm) command -v npm >/dev/null && continue ;;
      python3) command -v python3 >/dev/null && continue ;;
    esac
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}" >&2
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build

case "$mode" in
  run)
    exec build/dirhound "$@"
    ;;
  test)
    exec scripts/run-tests.sh
    ;;
  *)
    echo "usage: scripts/bootstrap.sh run [args...] | test" >&2
    exit 2
    ;;
esac
