#!/usr/bin/env bash
# Cross-builds the Windows executable and runs its checks under Wine.
#
# The cross-built dependencies are kept between runs in a cache of the
# machine's, outside the clone and apart from HOME, so a new clone, an empty
# HOME or another user finds them built: $DIRHOUND_WINDOWS_DEPS_DIR, else
# /var/cache/dirhound/windows-deps for root, else ~/.cache/dirhound/windows-deps.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -z ${DIRHOUND_WINDOWS_DEPS_DIR:-} ]]; then
    if [[ $(id -u) == 0 ]]; then
        DIRHOUND_WINDOWS_DEPS_DIR=/var/cache/dirhound/windows-deps
    else
        DIRHOUND_WINDOWS_DEPS_DIR=${XDG_CACHE_HOME:-${HOME:?}/.cache}/dirhound/windows-deps
    fi
fi
export DIRHOUND_WINDOWS_DEPS_DIR
scripts/build-windows.sh >build-windows.log 2>&1 || { tail -50 build-windows.log; exit 1; }
exec tests/windows/run.sh
