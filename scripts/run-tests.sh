#!/usr/bin/env bash
# Runs every test of an existing build in build/: unit and end-to-end tests,
# the page in Chromium, the window under Xvfb, the Windows build under Wine,
# and the walk under ThreadSanitizer. One CTest run, one summary.
set -euo pipefail
cd "$(dirname "$0")/.."
exec ctest --test-dir build --output-on-failure -j2 --timeout 1500
