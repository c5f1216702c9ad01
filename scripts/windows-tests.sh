#!/usr/bin/env bash
# Cross-builds the Windows executable and runs its checks under Wine. The
# cross-built dependencies are kept between runs in the user's cache.
set -euo pipefail
cd "$(dirname "$0")/.."
export DIRHOUND_WINDOWS_DEPS_DIR=${DIRHOUND_WINDOWS_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/dirhound/windows-deps}
scripts/build-windows.sh >build-windows.log 2>&1 || { tail -50 build-windows.log; exit 1; }
exec tests/windows/run.sh
