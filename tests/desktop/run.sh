#!/bin/sh
# End-to-end tests of the desktop window: starts Xvfb, then drives the real
# program through WebKitWebDriver (tests/desktop/e2e.py, then the page
# through its controls: tests/desktop/page_e2e.py).
#
#   tests/desktop/run.sh [path/to/dirhound]      (default: build/dirhound)
#
#   tests/desktop/run.sh path/to/dirhound --bench  (speed figures: bench_stream.py)
#   tests/desktop/run.sh path/to/dirhound --page   (only page_e2e.py)
#   tests/desktop/run.sh path/to/dirhound --screenshot  (docs/screenshot.png: screenshot.py)
#
# Further arguments go to the test runner of e2e.py (e.g. LaunchedByDriver.test_bad_input_fails_the_call)
# or of the chosen mode.
# Needs Xvfb (xvfb), WebKitWebDriver (webkit2gtk-driver) and python3;
# xwininfo/xprop (x11-utils) for the X window checks. Missing packages are
# installed with apt-get when running as root. Exit status 77: cannot run here.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
binary=${1:-$repo/build/dirhound}
[ $# -gt 0 ] && shift
case $binary in /*) ;; *) binary=$(pwd)/$binary ;; esac

if [ ! -x "$binary" ]; then
    echo "run.sh: no program at $binary" >&2
    exit 1
fi

need=""
command -v Xvfb >/dev/null 2>&1 || need="$need xvfb"
command -v WebKitWebDriver >/dev/null 2>&1 || need="$need webkit2gtk-driver"
command -v xwininfo >/dev/null 2>&1 || need="$need x11-utils"
if [ -n "$need" ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "run.sh: installing$need" >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $need >/dev/null || true
fi
for tool in Xvfb WebKitWebDriver python3; do
    if ! command -v $tool >/dev/null 2>&1; then
        echo "run.sh: $tool is missing; skipping the desktop end-to-end test" >&2
        exit 77
    fi
done

# A display of its own: Xvfb picks a free number and writes it to fd 3.
dispfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dispfile" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -f "$dispfile"' EXIT INT TERM
i=0
while [ ! -s "$dispfile" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
if [ ! -s "$dispfile" ]; then
    echo "run.sh: Xvfb did not start" >&2
    exit 1
fi
DISPLAY=:$(cat "$dispfile")
export DISPLAY
# No session bus of the caller's: the test sees what a bare display offers.
unset DBUS_SESSION_BUS_ADDRESS

script=$here/e2e.py
case "${1:-}" in
    --bench) script=$here/bench_stream.py; shift ;;
    --page) script=$here/page_e2e.py; shift ;;
    --screenshot) script=$here/screenshot.py; shift ;;
    "")
        # Both suites under this display; fails when either fails.
        status=0
        DIRHOUND_BINARY=$binary python3 "$here/e2e.py" 2>&1 || status=$?
        DIRHOUND_BINARY=$binary python3 "$here/page_e2e.py" 2>&1 || status=$?
        exit $status ;;
esac
DIRHOUND_BINARY=$binary python3 "$script" "$@" 2>&1
