"""The command line under faults a user meets: stop and continue, few
descriptors, little memory or stack, a tree changed during the walk. Every
run must list what a quiet run lists, or end in "error: " and status 1."""
import os
import resource
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

BIN = os.environ.get("DIRHOUND") or os.path.join(os.path.dirname(__file__), "..", "..", "build", "dirhound")


def limited(**limits):
    """A preexec_fn that sets resource limits, given as name=value."""
    def apply():
        for name, value in limits.items():
            res = getattr(resource, "RLIMIT_" + name.upper())
            resource.setrlimit(res, (value, value))
    return apply


def run(*args, limits=None, timeout=120):
    return subprocess.run([BIN, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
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
        for workers in ("1", "2"):
            for attempt in range(1):
                p = subprocess.Popen([BIN, "-quiet", "-type", "all", "-workers", workers, self.root],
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
                self.assertComplete(r, want, "workers %s attempt %d" % (workers, attempt))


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
        for limit in (16, 32):
            for workers in ("1", "2", "3"):
                r = run("-quiet", "-type", "all", "-workers", workers, self.root, limits={"nofile": limit})
                self.assertComplete(r, want, "ulimit -n %d, %s workers" % (limit, workers))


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
            p = subprocess.Popen([BIN, "-quiet", "-workers", "200", self.root], stdout=out,
                                 stderr=subprocess.DEVNULL)
            _, status, usage = os.wait4(p.pid, 0)  # reaped here, for its own peak
            p.returncode = os.waitstatus_to_exitcode(status)
            out.seek(0)
            self.assertEqual(p.returncode, 0)
            self.assertEqual(out.read().decode().splitlines(), want)
        peak_mb = usage.ru_maxrss / 1024
        self.assertLess(peak_mb, 80, "peak %.0f MB with 200 workers" % peak_mb)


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


if __name__ == "__main__":
    unittest.main()
