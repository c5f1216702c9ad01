"""FUSE mounts for tests: the fault file system (faultfs.py) and bindfs,
each mounted for the length of a with-block and unmounted however it ends.
Needs /dev/fuse and root (CI runs as root)."""
import contextlib
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FAULTFS = os.path.join(HERE, "faultfs.py")
sys.path.insert(0, HERE)
import faultfs  # noqa: E402  the tree it shows: faultfs.TREE, faultfs.BROKEN_AT


def need_fuse():
    if not os.path.exists("/dev/fuse"):
        raise RuntimeError("no /dev/fuse: FUSE tests need the kernel's FUSE device (in a container: "
                           "--device /dev/fuse --cap-add SYS_ADMIN)")


def wait_mounted(path, proc=None, timeout=10):
    end = time.monotonic() + timeout
    while not mounted(path):
        if proc is not None and proc.poll() is not None:
            raise RuntimeError("the file system at %s ended with %s" % (path, proc.returncode))
        if time.monotonic() > end:
            raise RuntimeError("nothing mounted at %s after %ds" % (path, timeout))
        time.sleep(0.05)


def mounted(path):
    """Whether something is mounted at path, even a file system whose daemon
    has ended (where stat fails)."""
    with open("/proc/self/mounts") as f:
        return any(line.split()[1] == path for line in f)


def unmount(path):
    if not mounted(path):
        return
    for cmd in (["fusermount3", "-u", path], ["umount", "-l", path]):
        if subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20).returncode == 0:
            return
    raise RuntimeError("cannot unmount " + path)


@contextlib.contextmanager
def fault_fs(stall=0):
    """Mounts faultfs; yields (mountpoint, log file). Killing the daemon
    first ends every request a reader is still waiting on."""
    need_fuse()
    tmp = tempfile.mkdtemp(prefix="dh-faultfs-")
    mnt = os.path.join(tmp, "m")
    log = os.path.join(tmp, "log")
    os.mkdir(mnt)
    open(log, "w").close()
    proc = subprocess.Popen([sys.executable, FAULTFS, mnt, "--stall", str(stall), "--log", log],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_mounted(mnt, proc)
        yield mnt, log
    finally:
        proc.kill()
        proc.wait(timeout=20)
        unmount(mnt)
        os.rmdir(mnt)
        os.unlink(log)
        os.rmdir(tmp)


@contextlib.contextmanager
def bind_fs(source, target, *options):
    """Mounts `source` at `target` with bindfs and the given options."""
    need_fuse()
    subprocess.run(["bindfs", *options, source, target], check=True, timeout=20)
    try:
        wait_mounted(target)
        yield target
    finally:
        unmount(target)


def logged(log):
    with open(log) as f:
        return f.read().splitlines()


def sort_key(path):
    """dirhound's order of paths: lower-cased bytes first."""
    return (path.lower().encode(), path.encode())


def files_outside_stall(mnt):
    """The files of faultfs at mnt that a walk lists when the stalled
    directory never answers: all but /stall's, and /broken's first 817."""
    out = []
    for d, names in faultfs.TREE.items():
        if d == "/stall":
            continue
        if d == "/broken":
            names = names[:faultfs.BROKEN_AT]
        base = d.rstrip("/")
        out += [mnt + base + "/" + n for n in names if base + "/" + n not in faultfs.TREE]
    return sorted(out, key=sort_key)


def wait_all_listings_asked(log, timeout=20):
    """Waits until a walk has asked for every listing, the stalled one too."""
    want = {"readdir /stall 0", "readdir /ok/sub 0", "readdir /broken 0"}
    end = time.monotonic() + timeout
    while not want <= set(logged(log)):
        if time.monotonic() > end:
            raise AssertionError("listings asked for: %s" % logged(log))
        time.sleep(0.05)
