#!/usr/bin/env bash
# build-bfs.sh - build bfs 4.x from its public source into a folder outside
# the checkout, with io_uring, so that the peer of the speed table can be
# rebuilt on any machine.
#
# Usage: bench/build-bfs.sh [DEST] [TAG] [SOURCE] [URING_SOURCE]
#   DEST    where to build (default ~/.cache/dirhound-bench/bfs-TAG); the
#           binary ends up at DEST/bin/bfs, which the script prints
#   TAG     a bfs release tag (default 4.1.4)
#   SOURCE  a git repository to clone bfs from (default the public one,
#           https://github.com/tavianator/bfs); a local mirror works too
#   URING_SOURCE  where to clone liburing from when the system's is too old
#           (default https://github.com/axboe/liburing)
#
# Needs git, make and a C compiler. bfs 4 calls io_uring_enable_rings,
# which Debian 12's liburing 2.3 declares but does not export: liburing
# 2.9 is then built first, statically, into DEST/liburing, so that bfs
# has io_uring as its release builds do.
set -euo pipefail

TAG=${2:-4.1.4}
DEST=${1:-$HOME/.cache/dirhound-bench/bfs-$TAG}
SOURCE=${3:-https://github.com/tavianator/bfs}
URING_SOURCE=${4:-https://github.com/axboe/liburing}
URING_TAG=liburing-2.9

if [ -x "$DEST/bin/bfs" ]; then
  echo "$DEST/bin/bfs"
  exit 0
fi
clone() {  # clone REPO TAG DIR
  git clone --quiet --depth 1 --branch "$2" "$1" "$3" 2>/dev/null ||
    { git clone --quiet "$1" "$3" && git -C "$3" checkout --quiet "$2"; }
}

rm -rf "$DEST"
mkdir -p "$(dirname "$DEST")"
clone "$SOURCE" "$TAG" "$DEST"

EXTRA=()
if ! nm -D "$(ls /usr/lib/*/liburing.so.2 2>/dev/null | head -1)" 2>/dev/null | grep -q io_uring_enable_rings; then
  URING="$DEST/liburing"
  clone "$URING_SOURCE" "$URING_TAG" "$URING/src-tree"
  (cd "$URING/src-tree" && ./configure --prefix="$URING" >/dev/null && make -j"$(nproc)" -C src >/dev/null &&
     make -C src install >/dev/null)
  EXTRA=("EXTRA_CPPFLAGS=-I$URING/include" "EXTRA_LDFLAGS=-L$URING/lib -static-libgcc"
         "EXTRA_LDLIBS=$URING/lib/liburing.a")
  # bfs's configure asks pkg-config whether liburing is there: without
  # Debian's liburing-dev, only this description of the static build says so.
  mkdir -p "$URING/lib/pkgconfig"
  printf '%s\n' "Name: liburing" "Description: io_uring library" "Version: 2.9" \
    "Libs: $URING/lib/liburing.a" "Cflags: -I$URING/include" >"$URING/lib/pkgconfig/liburing.pc"
  export PKG_CONFIG_PATH="$URING/lib/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}"
fi

cd "$DEST"
# Optional features bfs finds by itself; io_uring is the one that matters.
./configure --enable-release "${EXTRA[@]}" >/dev/null
make -j"$(nproc)" >/dev/null
if ! grep -q "BFS_WITH_LIBURING true" gen/config.h 2>/dev/null; then
  echo "build-bfs.sh: warning: bfs was built without io_uring" >&2
fi
echo "$DEST/bin/bfs"
