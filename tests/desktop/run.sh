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
# Needs Xvfb (xvfb), WebKitWebDriver (webkit2gtk-driver), python3, and
# xwininfo/xprop (x11-utils) for the X window checks and xclip for the
# clipboard: scripts/packages.txt.
# A missing one fails the run.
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

for tool in Xvfb:xvfb WebKitWebDriver:webkit2gtk-driver xwininfo:x11-utils xprop:x11-utils xclip:xclip python3:python3; do
    if ! command -v "${tool%%:*}" >/dev/null 2>&1; then
        echo "run.sh: ${tool%%:*} is missing: install the package ${tool#*:} (scripts/bootstrap.sh test)" >&2
        exit 1
    fi
done

# Everything the run makes lives in a folder of its own, removed at the end
# once every process the run started is gone: the window's WebKit processes
# and the session bus that GLib starts on the display outlive the tests and
# still write below HOME. The run's processes carry its mark in their
# environment, so the ones that left the process tree are found too.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/dirhound-desktop.XXXXXX")
mkdir "$scratch/home"
dispfile=$scratch/display
xvfb=""
run_processes() {
    grep -lzxF "DIRHOUND_TEST_RUN=$scratch" /proc/[0-9]*/environ 2>/dev/null | sed 's|^/proc/\([0-9]*\)/environ$|\1|' || true
}
finish() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    for sig in TERM TERM TERM KILL; do
        pids=$(run_processes)
        [ -n "$pids" ] || break
        # shellcheck disable=SC2086
        kill -s $sig $pids 2>/dev/null || true
        sleep 1
    done
    rm -rf "$scratch"
}
trap finish EXIT
trap 'exit 1' INT TERM
# tests: runs one test program as a process of this run.
tests() {
    DIRHOUND_TEST_RUN=$scratch TMPDIR=$scratch HOME=$scratch/home DIRHOUND_BINARY=$binary python3 "$@" 2>&1
}

# A display of its own: Xvfb picks a free number and writes it to fd 3.
: >"$dispfile"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dispfile" 2>/dev/null &
xvfb=$!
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
        tests "$here/e2e.py" || status=$?
        tests "$here/page_e2e.py" || status=$?
        exit $status ;;
esac
tests "$script" "$@"
