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
        for d in range(3000):
            os.makedirs(self.p("d%d" % (d % 30), "e%d" % d))
            open(self.p("d%d" % (d % 30), "e%d" % d, "f"), "wb").close()
        os.mkdir(self.p("big"))
        for i in range(20000):
            open(self.p("big", "file-with-a-name-of-some-length-%05d" % i), "wb").close()
        want = listing(self.root)
        for workers in ("1", "2"):
            for attempt in range(2):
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


if __name__ == "__main__":
    unittest.main()
