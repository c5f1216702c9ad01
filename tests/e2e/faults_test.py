"""The command line under faults a user meets: stop and continue, few
descriptors, little memory or stack, a tree changed during the walk, loops
without links, stalled and failing file systems, closed standard streams.
Every run must list what a quiet run lists, or end in "error: " and status 1."""
import os
import re
import resource
import sys
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuse"))
import mounts  # noqa: E402

BIN = os.environ.get("DIRHOUND") or os.path.join(os.path.dirname(__file__), "..", "..", "build", "dirhound")
# Runs a command with io_uring refused (no_uring.cpp).
NO_URING = os.environ.get("DIRHOUND_NO_URING") or os.path.join(os.path.dirname(__file__), "..", "..", "build",
                                                                "tests", "dirhound_no_uring")
# Every run of the program below goes through this wrapper when it is set:
# CTest runs these tests once as they are and once with io_uring refused.
PROGRAM = ([NO_URING] if os.environ.get("DIRHOUND_WITHOUT_IO_URING") else []) + [BIN]


def limited(**limits):
    """A preexec_fn that sets resource limits, given as name=value."""
    def apply():
        for name, value in limits.items():
            res = getattr(resource, "RLIMIT_" + name.upper())
            resource.setrlimit(res, (value, value))
    return apply


def run(*args, limits=None, timeout=120):
    return subprocess.run([*PROGRAM, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
                          preexec_fn=limited(**limits) if limits else None)


def listing(root, kind="all"):
    """What os.walk sees below root, as dirhound prints it (sorted by lower-cased path)."""
    out = []
    for dirpath, dirnames, filenames in os.walk(root):
        if kind in ("all", "dir"):
            out += [os.path.join(dirpath, d) for d in dirnames]
        if kind in ("all", "file"):
            out += [os.path.join(dirpath, f) for f in filenames]
    return sorted(out, key=lambda s: (s.lower().encode(), s.encode()))


class Tree(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="dh-faults-")
        self.root = os.path.join(self.tmp, "root")
        os.mkdir(self.root)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def p(self, *parts):
        return os.path.join(self.root, *parts)

    def assertComplete(self, r, want, what=""):
        self.assertEqual(r.returncode, 0, (what, r.stderr[-500:]))
        got = r.stdout.decode(errors="replace").splitlines()
        self.assertEqual(len(got), len(want), what)
        self.assertEqual(got, want, what)
        self.assertNotIn(b"unreadable", r.stderr, what)


class StopAndContinue(Tree):
    def test_a_storm_of_stops_loses_no_entry(self):
        # Directory reads cut short by a pending signal are no end of listing.
        for d in range(2000):
            os.makedirs(self.p("d%d" % (d % 30), "e%d" % d))
            open(self.p("d%d" % (d % 30), "e%d" % d, "f"), "wb").close()
        os.mkdir(self.p("big"))
        for i in range(10000):
            open(self.p("big", "file-with-a-name-of-some-length-%05d" % i), "wb").close()
        want = listing(self.root)
        # With -size, one worker leaves the lookups to a spare thread and two
        # make them themselves: both against an undisturbed run.
        sized = run("-quiet", "-type", "all", "-size", "-workers", "2", self.root)
        self.assertEqual(sized.returncode, 0, sized.stderr)
        want_sized = sized.stdout.decode(errors="replace").splitlines()
        self.assertEqual(len(want_sized), len(want))
        for workers, size in (("1", []), ("2", []), ("1", ["-size"]), ("2", ["-size"])):
            for attempt in range(1):
                p = subprocess.Popen([*PROGRAM, "-quiet", "-type", "all"] + size + ["-workers", workers, self.root],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                stop = threading.Event()

                def storm():
                    while not stop.is_set():
                        try:
                            os.kill(p.pid, signal.SIGSTOP)
                            os.kill(p.pid, signal.SIGCONT)
                        except ProcessLookupError:
                            return
                t = threading.Thread(target=storm)
                t.start()
                try:
                    out, err = p.communicate(timeout=120)
                finally:
                    stop.set()
                    t.join()
                r = subprocess.CompletedProcess(p.args, p.returncode, out, err)
                self.assertComplete(r, want_sized if size else want,
                                    "workers %s %s attempt %d" % (workers, " ".join(size), attempt))


class FewDescriptors(Tree):
    def test_a_deep_chain_with_siblings_is_read_whole_under_a_low_open_file_limit(self):
        # Every level's siblings wait while the chain goes deeper: a walk that
        # keeps each parent open for its children runs out of descriptors.
        fd = os.open(self.root, os.O_RDONLY)
        for level in range(150):
            for s in ("s1", "s2"):
                os.mkdir(s, dir_fd=fd)
                open(os.open(s + "/f", os.O_CREAT | os.O_WRONLY, dir_fd=fd), "w").close()
            os.mkdir("c", dir_fd=fd)
            nfd = os.open("c", os.O_RDONLY, dir_fd=fd)
            os.close(fd)
            fd = nfd
        os.close(fd)
        want = listing(self.root)
        self.assertEqual(len(want), 750)
        sized = run("-quiet", "-type", "all", "-size", self.root)
        self.assertEqual(sized.returncode, 0, sized.stderr)
        want_sized = sized.stdout.decode(errors="replace").splitlines()
        self.assertEqual(len(want_sized), 750)
        for limit in (16, 32, 200):
            for workers in ("1", "2", "3"):
                r = run("-quiet", "-type", "all", "-workers", workers, self.root, limits={"nofile": limit})
                self.assertComplete(r, want, "ulimit -n %d, %s workers" % (limit, workers))
                r = run("-quiet", "-type", "all", "-size", "-workers", workers, self.root, limits={"nofile": limit})
                self.assertComplete(r, want_sized, "ulimit -n %d, -size, %s workers" % (limit, workers))


class ChangingTree(Tree):
    def test_a_directory_swapped_for_a_link_never_leads_outside_the_root(self):
        outside = os.path.join(self.tmp, "outside")
        for i in range(200):
            os.makedirs(os.path.join(outside, "OUTSIDE-%d" % i))
        # Enough to read that the victims wait on the stack for a while.
        for d in range(200):
            os.makedirs(self.p("pad%03d" % d, "x", "y"))
        victims = [self.p("victim%02d" % v) for v in range(20)]
        for v in victims:
            os.makedirs(os.path.join(v, "inside"))
        stop = threading.Event()

        def swap(v):
            away = v + "-away"
            while not stop.is_set():
                os.rename(v, away)
                os.symlink(outside, v)
                time.sleep(0.0005)
                os.unlink(v)
                os.rename(away, v)

        threads = [threading.Thread(target=swap, args=(v,)) for v in victims]
        for t in threads:
            t.start()
        try:
            for attempt in range(8):
                for workers in ("1", "2") if attempt % 2 == 0 else ("1",):
                    r = run("-quiet", "-type", "all", "-workers", workers, self.root)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    leaked = [line for line in r.stdout.decode().splitlines() if "OUTSIDE" in line]
                    self.assertEqual(leaked, [], "attempt %d, %s workers" % (attempt, workers))
        finally:
            stop.set()
            for t in threads:
                t.join()


class ManyWorkers(Tree):
    def test_many_workers_cost_little_memory_each(self):
        # A wide tree gives hundreds of workers a few matches each: what a
        # worker holds for them must not be a large page or more (it was:
        # 160 MB for this tree with 200 workers).
        for i in range(60):
            for j in range(50):
                d = self.p("d%02d" % i, "e%02d" % j)
                os.makedirs(d)
                for k in range(4):
                    open(os.path.join(d, "f%d.txt" % k), "wb").close()
        want = listing(self.root, "file")
        with tempfile.TemporaryFile() as out:
            p = subprocess.Popen([*PROGRAM, "-quiet", "-workers", "200", self.root], stdout=out,
                                 stderr=subprocess.DEVNULL)
            _, status, usage = os.wait4(p.pid, 0)  # reaped here, for its own peak
            p.returncode = os.waitstatus_to_exitcode(status)
            out.seek(0)
            self.assertEqual(p.returncode, 0)
            self.assertEqual(out.read().decode().splitlines(), want)
        peak_mb = usage.ru_maxrss / 1024
        self.assertLess(peak_mb, 80, "peak %.0f MB with 200 workers" % peak_mb)


SUMMARY = re.compile(rb"\n(\d[\d,]*) match(?:es)? in [^\n]*\(([^\n]*)\)\n")


def find_listing(root, *args):
    """What find lists below root (its errors aside), sorted as dirhound sorts."""
    r = subprocess.run(["find", root, "-mindepth", "1", *args], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, timeout=60)
    return sorted(r.stdout.decode().splitlines(), key=lambda s: (s.lower().encode(), s.encode()))


class LoopsWithoutLinks(Tree):
    """A file system that shows links as plain directories (bindfs
    --resolve-symlinks here; sshfs, SMB shares and Wine's drives do the same)
    makes loops that no link test sees."""

    def test_a_directory_met_below_itself_is_listed_not_entered(self):
        src = self.p("S")
        os.makedirs(os.path.join(src, "a", "b"))
        open(os.path.join(src, "a", "f.txt"), "w").close()
        open(os.path.join(src, "a", "b", "g.txt"), "w").close()
        os.symlink("..", os.path.join(src, "a", "up"))           # to the top
        os.symlink("..", os.path.join(src, "a", "up2"))
        os.symlink("../..", os.path.join(src, "a", "b", "top"))  # two levels up
        os.symlink("../b", os.path.join(src, "a", "b", "self"))  # to itself
        os.makedirs(os.path.join(src, "c"))
        os.symlink("../a", os.path.join(src, "c", "side"))       # a sibling: no loop
        view = self.p("V")
        os.mkdir(view)
        # What the walk should list: every entry of the view, the loop
        # directories once as entries; what a link-aware walk of the source
        # sees, moved to the view, plus what the one sideways link shows.
        want = sorted([view + x[len(src):] for x in listing(src)] +
                      [view + "/c/side/" + x[len(src) + 3:] for x in listing(os.path.join(src, "a"))],
                      key=lambda s: (s.lower().encode(), s.encode()))
        with mounts.bind_fs(src, view, "--resolve-symlinks"):
            # find agrees on every entry outside the loops.
            found = find_listing(view)
            loops = [x for x in want if re.search(r"/(up|up2|top|self)$", x)]
            self.assertEqual([x for x in want if x not in loops], found)
            for args in ([], ["-workers", "4"], ["-workers", "2", "-skip-hidden"]):
                r = run("-type", "all", *args, view, timeout=30)
                what = " ".join(args) or "defaults"
                self.assertEqual(r.returncode, 0, (what, r.stderr))
                self.assertEqual(r.stdout.decode().splitlines(), want, what)
                m = SUMMARY.search(r.stderr)
                self.assertIsNotNone(m, r.stderr)
                # Each of up, up2, top and self, wherever met, ends a loop.
                self.assertEqual(len(loops), 8)
                self.assertIn(b"%d skipped" % len(loops), m.group(2), (what, r.stderr))
                self.assertNotIn(b"unreadable", m.group(2), (what, r.stderr))


class LoopsThroughMounts(Tree):
    """On a local disk's file system a directory can be met below itself
    only through a mount point: a directory mounted again below itself, or
    a directory above the root mounted below it."""

    def test_a_directory_mounted_below_itself_is_listed_not_entered(self):
        for d in ("a/b/c", "a/d", "x/m"):
            os.makedirs(self.p(d))
        open(self.p("a", "f"), "w").close()
        mounted = []
        try:
            for source, target in ((self.p("a"), self.p("a", "b", "c")), (self.tmp, self.p("x", "m"))):
                r = subprocess.run(["mount", "--bind", source, target], stderr=subprocess.PIPE)
                self.assertEqual(r.returncode, 0, b"bind mounts need root: " + r.stderr)
                mounted.append(target)
            want = [self.p(x) for x in ("a", "a/b", "a/b/c", "a/d", "a/f", "x", "x/m", "x/m/root")]
            for args in ([], ["-workers", "4"], ["-workers", "1", "-max-results", "100"], ["-exclude", "d"]):
                r = run("-type", "all", *args, self.root, timeout=30)
                what = " ".join(args) or "defaults"
                self.assertEqual(r.returncode, 0, (what, r.stderr))
                self.assertEqual(r.stdout.decode().splitlines(), [x for x in want if not (args and args[0] == "-exclude" and x.endswith("/d"))], what)
                m = SUMMARY.search(r.stderr)
                self.assertIsNotNone(m, r.stderr)
                # c is a, and x/m/root is the root itself: each ends a loop.
                skipped = 3 if args and args[0] == "-exclude" else 2
                self.assertIn(b"%d skipped" % skipped, m.group(2), (what, r.stderr))
        finally:
            for target in reversed(mounted):
                subprocess.run(["umount", "-l", target])


class FailingFileSystem(unittest.TestCase):
    """A FUSE file system whose listing of one directory fails with EIO
    partway, after 817 of its 1,000 entries."""

    def test_a_listing_that_fails_partway_keeps_what_was_read(self):
        with mounts.fault_fs() as (mnt, _):
            broken = os.path.join(mnt, "broken")
            for root in (broken, mnt):
                want = find_listing(root, "-type", "f")
                if root == broken:
                    self.assertEqual(len(want), mounts.faultfs.BROKEN_AT)
                for workers in ("1", "3"):
                    r = run("-workers", workers, root, timeout=60)
                    what = "%s, %s workers" % (root, workers)
                    self.assertEqual(r.returncode, 0, (what, r.stderr))
                    self.assertEqual(r.stdout.decode().splitlines(), want, what)
                    m = SUMMARY.search(r.stderr)
                    self.assertIsNotNone(m, r.stderr)
                    self.assertIn(b", 1 unreadable", m.group(2), (what, r.stderr))


class StalledFileSystem(unittest.TestCase):
    """A directory whose listing blocks for half a minute (a hung network
    server, a stuck FUSE daemon): an interrupt or the match limit must end
    the search within a bounded grace, with what was found elsewhere."""

    STALL = 30
    BOUND = 4.0  # seconds; the walk's grace is one

    def start(self, args, tmp):
        out = open(os.path.join(tmp, "out"), "wb+")
        err = open(os.path.join(tmp, "err"), "wb+")
        self.addCleanup(out.close)
        self.addCleanup(err.close)
        p = subprocess.Popen([*PROGRAM, *args], stdout=out, stderr=err)
        return p, out, err

    def wait_summary(self, err, deadline):
        # Read through a description of our own: seeking the one the
        # program writes through would move its writes, and a line written
        # between our seek and our read would land over the first.
        def written():
            with open(err.name, "rb") as f:
                return f.read()

        while time.monotonic() < deadline:
            data = written()
            m = SUMMARY.search(data)
            if m:
                return data, m
            time.sleep(0.05)
        self.fail("no summary in time: %r" % written())

    def test_an_interrupt_or_the_limit_ends_the_search_in_bounded_time(self):
        cases = [
            ("interrupt", ["-workers", "4"]),
            ("limit", ["-workers", "4", "-max-results", "3"]),
            ("interrupt, size and json", ["-workers", "2", "-size", "-json"]),
        ]
        for what, args in cases:
            with self.subTest(what), mounts.fault_fs(stall=self.STALL) as (mnt, log), \
                    tempfile.TemporaryDirectory() as tmp:
                want = mounts.files_outside_stall(mnt)
                start = time.monotonic()
                p, out, err = self.start([*args, mnt], tmp)
                self.addCleanup(self.reap, p)
                if what.startswith("interrupt"):
                    mounts.wait_all_listings_asked(log)
                    time.sleep(0.5)
                    p.send_signal(signal.SIGINT)
                    stopped = time.monotonic()
                else:
                    stopped = start
                data, m = self.wait_summary(err, stopped + self.BOUND)
                took = time.monotonic() - stopped
                self.assertLess(took, self.BOUND, what)
                self.assertIn("readdir /stall 0", mounts.logged(log), "the walk never met the stall")
                out.seek(0)
                lines = out.read().decode().splitlines()
                if "-json" in args:
                    lines = [re.search(r'"path":"([^"]*)"', x).group(1) for x in lines]
                if what == "limit":
                    self.assertEqual(len(lines), 3, lines)
                    self.assertTrue(set(lines) <= set(want), lines)
                    self.assertEqual(lines, sorted(lines, key=lambda s: (s.lower().encode(), s.encode())))
                else:
                    self.assertEqual(lines, want, what)
                self.assertEqual(int(m.group(1).replace(b",", b"")), len(lines), data)
            # Ending the daemon ended the stalled read: the process has exited.
            self.assertEqual(p.wait(timeout=20), 0, what)

    @staticmethod
    def reap(p):
        if p.poll() is None:
            p.kill()
            p.wait(timeout=60)


class ClosedStandardStreams(unittest.TestCase):
    """A stream closed at start keeps its number: nothing the program opens
    later (a directory, the interrupt watcher) takes it, so output meant for
    it fails instead of landing in an internal descriptor."""

    def test_a_closed_stream_fails_as_a_bad_descriptor(self):
        tmp = tempfile.mkdtemp(prefix="dh-faults-")
        self.addCleanup(shutil.rmtree, tmp, True)
        for i in range(50):
            os.makedirs(os.path.join(tmp, "d%02d" % i))
            open(os.path.join(tmp, "d%02d" % i, "f.txt"), "w").close()
        want = listing(tmp, "file")
        cases = [
            # closed, args, status, what standard error says, what standard output gets
            ("stdout", ["-workers", "3"], 1, b"error: write /dev/stdout: bad file descriptor\n", None),
            ("stdout", ["-workers", "1", "-json"], 1, b"error: write /dev/stdout: bad file descriptor\n", None),
            ("stdin", ["-workers", "3"], 0, None, want),
            ("stderr", ["-workers", "3"], 0, None, want),
            ("stdin and stderr", ["-workers", "2"], 0, None, want),
        ]
        for closed, args, status, err_tail, out_want in cases:
            with self.subTest(closed=closed, args=args):
                close = [n for n, name in enumerate(("stdin", "stdout", "stderr")) if name in closed]
                p = subprocess.Popen([*PROGRAM, *args, tmp], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, pass_fds=(),
                                     preexec_fn=lambda: [os.close(fd) for fd in close])
                out, err = p.communicate(timeout=60)
                self.assertEqual(p.returncode, status, err)
                if err_tail is not None:
                    self.assertTrue(err.endswith(err_tail), err)
                    self.assertEqual(err.count(b"error:"), 1, err)
                if out_want is not None:
                    self.assertEqual(out.decode().splitlines(), out_want)
                else:
                    self.assertEqual(out, b"")


class LittleMemoryOrStack(unittest.TestCase):
    """Limits that a walk may not fit in: a complete result, or "error: "
    and status 1, never a signal."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="dh-faults-")
        cls.root = os.path.join(cls.tmp, "root")
        for d in range(200):
            os.makedirs(os.path.join(cls.root, "dir-%03d" % d))
            for f in range(100):
                open(os.path.join(cls.root, "dir-%03d" % d, "a-longer-file-name-%03d.txt" % f), "wb").close()
        cls.want = listing(cls.root, "file")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def assertCompleteOrOutOfMemory(self, r, what):
        self.assertIn(r.returncode, (0, 1), (what, r.stderr[-300:]))
        if r.returncode == 0:
            self.assertEqual(r.stdout.decode().splitlines(), self.want, what)
        else:
            self.assertTrue(r.stderr.startswith(b"error: "), (what, r.stderr[-300:]))
            self.assertEqual(r.stderr.count(b"\n"), 1, (what, r.stderr[-300:]))

    def test_version_needs_little_memory(self):
        r = run("-version", limits={"as": 60000 * 1024})
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.startswith(b"dirhound "), r.stdout)

    def test_address_space_limits_end_in_a_result_or_an_error(self):
        outcomes = set()
        for kb in (30000, 50000, 80000, 400000):
            for args in ([], ["-json"], ["-size", "-workers", "3"]):
                r = run("-quiet", *args, self.root, limits={"as": kb * 1024})
                what = "ulimit -v %d %s" % (kb, " ".join(args))
                if args:
                    self.assertIn(r.returncode, (0, 1), (what, r.stderr[-300:]))
                    if r.returncode:
                        self.assertTrue(r.stderr.startswith(b"error: "), (what, r.stderr[-300:]))
                    else:
                        self.assertEqual(len(r.stdout.splitlines()), len(self.want), what)
                else:
                    self.assertCompleteOrOutOfMemory(r, what)
                outcomes.add(r.returncode)
        # The limits span both outcomes, so both ways out were taken.
        self.assertEqual(outcomes, {0, 1})

    def test_an_address_space_limit_with_room_to_spare_gives_the_whole_list(self):
        # Thirty thousand directories: many small allocations live at once.
        # With a heap per thread, making the second heap could fail under
        # the limit, and the C library then mapped allocations one by one
        # until the search ran out of memory (one run in five on this tree).
        # The walk itself fits in 70 MB. One file each keeps this process
        # small: a later test measures a child's peak, which counts this
        # process's pages until the child has started the program.
        root = os.path.join(self.tmp, "wide")
        for a in range(100):
            for b in range(300):
                d = os.path.join(root, "a%03d" % a, "b%03d" % b)
                os.makedirs(d)
                os.mknod(os.path.join(d, "f.txt"))
        want = listing(root, "file")
        for attempt in range(20):
            r = run("-quiet", root, limits={"as": 100000 * 1024})
            self.assertEqual(r.returncode, 0, ("run %d" % attempt, r.stderr[-300:]))
            self.assertEqual(r.stdout.decode().splitlines(), want, "run %d" % attempt)

    def test_a_small_stack_is_enough(self):
        for kb in (24, 32):
            for args in ([], ["-regex", "dir-0[0-9]+/a-.*7\\.txt$", "-workers", "3"], ["-json", "-size"]):
                r = run("-quiet", *args, self.root, limits={"stack": kb * 1024})
                what = "ulimit -s %d %s" % (kb, " ".join(args))
                self.assertEqual(r.returncode, 0, (what, r.stderr[-300:]))
                if not args:
                    self.assertEqual(r.stdout.decode().splitlines(), self.want, what)
                else:
                    self.assertGreater(len(r.stdout), 0, what)


class IoPaths(Tree):
    """Directories are opened and closed through io_uring where the system
    offers it, one call at a time where it does not: the output is the same."""

    def make(self):
        # Wide and deep, with what each path must tell apart: files, hidden
        # entries, links to files and directories, a dangling link, a
        # directory without access (read as an unprivileged user), a
        # directory with more subdirectories than one batch holds.
        for i in range(40):
            for j in range(5):
                d = self.p(f"d{i:02}", f"s{j}", "deeper")
                os.makedirs(d)
                for k in range(3):
                    open(os.path.join(d, f"f{k}.txt"), "w").close()
                open(self.p(f"d{i:02}", f"s{j}", ".hidden"), "w").close()
        for i in range(150):
            os.makedirs(self.p("wide", f"w{i:03}"))
            open(self.p("wide", f"w{i:03}", "x"), "w").close()
        os.symlink(self.p("d00"), self.p("d01", "to-dir"))
        os.symlink(self.p("d00", "s0", "deeper", "f0.txt"), self.p("d02", "to-file"))
        os.symlink(self.p("nowhere"), self.p("d03", "dangling"))
        os.makedirs(self.p("closed", "inside"))
        open(self.p("closed", "inside", "secret"), "w").close()
        os.chmod(self.p("closed"), 0o000)
        os.chmod(self.tmp, 0o755)

    def tearDown(self):
        if os.path.isdir(self.p("closed")):
            os.chmod(self.p("closed"), 0o755)
        super().tearDown()

    def run_as_nobody(self, wrap, *args):
        # The programs from a folder the user may enter (the build may lie
        # in one only root may).
        own = {}
        for path in (BIN, NO_URING):
            own[path] = os.path.join(self.tmp, os.path.basename(path))
            if not os.path.exists(own[path]):
                shutil.copy(path, own[path])
                os.chmod(own[path], 0o755)
        wrap = [own.get(w, w) for w in wrap]
        cmd = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", *wrap, own[BIN], *args]
        env = dict(os.environ, TZ="UTC0")
        return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120, env=env)

    def test_every_run_lists_the_same_with_io_uring_refused(self):
        self.make()
        summary = re.compile(rb" in [0-9.hms]+ \(")
        for args in ([], ["-type", "all", "-workers", "1"], ["-type", "all", "-workers", "3"],
                     ["-follow", "-type", "all"], ["-size", "-skip-hidden"], ["-json", "-workers", "1"],
                     ["-max-results", "100", "-workers", "1"], ["-exclude", "s1,w00*"]):
            want = self.run_as_nobody([], *args, self.root)
            self.assertEqual(want.returncode, 0, want.stderr)
            if "-max-results" not in args:  # the closed directory (and, followed, the dangling link)
                self.assertIn(b" unreadable", want.stderr, args)
            self.assertGreater(len(want.stdout), 0, args)
            for wrap in ([NO_URING], [NO_URING, "--eperm"]):
                got = self.run_as_nobody(wrap, *args, self.root)
                what = (args, wrap)
                self.assertEqual(got.returncode, 0, (what, got.stderr))
                self.assertEqual(got.stdout, want.stdout, what)
                self.assertEqual(summary.sub(b" (", got.stderr), summary.sub(b" (", want.stderr), what)

    def test_the_ring_is_used_where_offered_and_never_where_refused(self):
        self.make()
        os.chmod(self.p("closed"), 0o755)
        dirs = sum(1 for _ in os.walk(self.root))
        # ext4 marks a directory's last entry, and then its listing needs
        # no empty read to end; and it is a plain tree (platform::PlainTree).
        marked = subprocess.run(["stat", "-f", "-c", "%T", self.root], stdout=subprocess.PIPE,
                                text=True).stdout.strip() in ("ext2/ext3", "ext4")
        for wrap, used in (([], True), ([NO_URING], False), ([NO_URING, "--eperm"], False)):
            with tempfile.NamedTemporaryFile(prefix="dh-strace-") as trace:
                r = subprocess.run(["strace", "-f", "-qq", "-o", trace.name, "-e",
                                    "trace=io_uring_setup,io_uring_enter,openat,close,getdents64,newfstatat,fstat",
                                    *wrap, BIN,
                                    "-quiet", "-workers", "2", self.root], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, timeout=120)
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(trace.name, errors="replace") as f:
                    calls = f.read()
            reads = calls.count("getdents64(")
            self.assertGreaterEqual(reads, dirs, "a directory was not read")
            if marked:
                self.assertLess(reads, dirs + dirs // 10, "listings ended with an empty read on ext4")
                # A local disk's directories are told apart by their listings,
                # not by asking the system about each one that holds another.
                looks = len(re.findall(r"\b(newfstatat|fstat)\(", calls))
                self.assertLess(looks, 40, "directories' identities asked of the system one by one")
            enters = calls.count("io_uring_enter(")
            opens = len(re.findall(r"openat\(\d+, \"(d\d\d|s\d|deeper|w\d\d\d)\"", calls))
            if used:
                self.assertGreater(enters, 0, "no io_uring_enter where the system offers io_uring")
                # The directories open through the ring, not one call each.
                self.assertLess(opens, 50, "directories opened one call at a time")
            else:
                self.assertEqual(enters, 0, wrap)
                self.assertIn("io_uring_setup(", calls)
                self.assertRegex(calls, "io_uring_setup\\(.*= -1 E(NOSYS|PERM)")
                self.assertGreater(opens, 300, "the directories are opened one call at a time")


if __name__ == "__main__":
    unittest.main()
