"""A small FUSE file system with directories that misbehave, for the walk's
fault tests. Run: faultfs.py MOUNTPOINT [--stall SECONDS] [--log FILE].

    /ok/f0.txt .. f9.txt, /ok/sub/g0.txt .. g4.txt   plain files
    /stall/s.txt        listing it blocks for --stall seconds first; while
                        it blocks, /ok is listed only once it has begun (at
                        most 5 s later), so a walk meets the stall first
    /broken/e000.txt .. e999.txt
                        listing it fails with EIO after the first 817 entries
                        (each read of the listing is a new request at an offset)

Every listing request is logged ("readdir PATH OFFSET") to --log, flushed, so
a test can tell how far a walk has gone. Runs in the foreground, multithreaded
(a stalled listing holds one thread), until unmounted.
"""
import argparse
import errno
import os
import stat
import sys
import threading
import time

try:
    import fusepy
except ImportError:  # Debian's python3-fusepy, seen from another interpreter
    sys.path.append("/usr/lib/python3/dist-packages")
    import fusepy

BROKEN_AT = 817
BROKEN_SIZE = 1000

TREE = {
    "/": ["ok", "stall", "broken"],
    "/ok": ["f%d.txt" % i for i in range(10)] + ["sub"],
    "/ok/sub": ["g%d.txt" % i for i in range(5)],
    "/stall": ["s.txt"],
    "/broken": ["e%03d.txt" % i for i in range(BROKEN_SIZE)],
}

DIR_MODE = stat.S_IFDIR | 0o755
FILE_MODE = stat.S_IFREG | 0o644


class FaultOps(fusepy.Operations):
    use_ns = True

    def __init__(self, stall, log):
        self.stall = stall
        self.log = log
        self.lock = threading.Lock()
        self.stalling = threading.Event()

    def note(self, text):
        if not self.log:
            return
        with self.lock:
            with open(self.log, "a") as f:
                f.write(text + "\n")

    def getattr(self, path, fh=None):
        now = int(time.time() * 1e9)
        base = {"st_nlink": 1, "st_uid": 0, "st_gid": 0, "st_size": 0,
                "st_atime": now, "st_mtime": now, "st_ctime": now}
        if path in TREE:
            return dict(base, st_mode=DIR_MODE, st_nlink=2)
        parent, name = os.path.split(path)
        if name in TREE.get(parent, ()):
            return dict(base, st_mode=FILE_MODE)
        raise fusepy.FuseOSError(errno.ENOENT)

    def entry_mode(self, parent, name):
        return DIR_MODE if os.path.join(parent, name) in TREE else FILE_MODE


class FaultFS(fusepy.FUSE):
    """Lists directories at offsets, so that one listing is several requests
    and can fail in the middle."""

    def readdir(self, path, buf, filler, offset, fip):
        ops = self.operations
        p = path.decode()
        ops.note("readdir %s %d" % (p, offset))
        if p not in TREE:
            return -errno.ENOENT
        if ops.stall and p == "/ok" and offset == 0:
            ops.stalling.wait(5)
        if ops.stall and p == "/stall" and offset == 0:
            ops.stalling.set()
            time.sleep(ops.stall)
        names = [".", ".."] + TREE[p]
        for i in range(offset, len(names)):
            if p == "/broken" and i >= BROKEN_AT + 2:
                if i == offset:
                    return -errno.EIO
                break
            st = fusepy.c_stat()
            st.st_mode = ops.entry_mode(p, names[i])
            if filler(buf, names[i].encode(), st, i + 1) != 0:
                break
        return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mountpoint")
    ap.add_argument("--stall", type=float, default=0)
    ap.add_argument("--log")
    a = ap.parse_args()
    FaultFS(FaultOps(a.stall, a.log), a.mountpoint, foreground=True, nothreads=False, ro=True,
            fsname="faultfs")


if __name__ == "__main__":
    main()
