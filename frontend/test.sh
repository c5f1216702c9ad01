#!/usr/bin/env bash
# Page checks: installs the pinned tools when needed, checks that the committed
# dist is what the sources build, then runs the browser tests in Chromium.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/.." && pwd)"
cd "$here"

# node_modules is stale when the lock file changed after the last install.
# One install at a time: the Windows window's checks use these tools too.
exec 9>"$here/.npm-ci.lock"
flock 9
if [ ! -d node_modules ] || [ ! -f node_modules/.package-lock.json ] \
   || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund >&2
fi
exec 9>&-

chromium="${DIRHOUND_CHROMIUM:-/usr/bin/chromium}"
if [ ! -x "$chromium" ]; then
  echo "test.sh: $chromium is missing; install it with: apt-get install chromium" >&2
  exit 1
fi

node "$repo/tests/page/check-dist.mjs" >&2

cd "$repo"
exec node --test --test-concurrency=1 tests/page/*.test.mjs
