"""The progress line on a terminal: the built binary under a pseudo-terminal,
run by job_shell.py as a shell runs a foreground job, on a tree made here.

The screen is emulated by pyte (Debian's python3-pyte), a terminal
emulator of its own, so "what the user sees" is read the way a terminal
draws it. A moderate tree is made to take seconds by job_shell.py's slow
mode, which holds the program stopped for 0.6 s and then lets it run about
a hundredth of the time.
"""
import fcntl
import os
import pty
import queue
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

try:
    import pyte
except ImportError:
    # An interpreter of its own (pyenv, a venv) beside Debian's python3-pyte.
    sys.path.append("/usr/lib/python3/dist-packages")
    import pyte

HERE = os.path.dirname(os.path.abspath(__file__))
BIN = os.environ.get("DIRHOUND") or os.path.join(HERE, "..", "..", "build", "dirhound")
JOB_SHELL = os.path.join(HERE, "job_shell.py")
VERSION = b"dirhound 1.2.0 - (c) 2026 Velmora (https://velmora.dev/dirhound)\n"

DIRS, FILES_PER_DIR, KEEP = 2400, 25, 12
TOTAL_FILES = DIRS * FILES_PER_DIR + KEEP

# One drawing of the line: back to the line's start, the text, erase the rest.
DRAW = re.compile(rb"\r([^\r\n\x1b]*)\x1b\[K")
ELAPSED = r"(?:\d+h)?(?:\d+m)?(?:\d+(?:\.\d+)?s|\d+ms)|0s"
COUNT = r"\d{1,3}(?:,\d{3})*"
LINE = re.compile(
    rf"Scanned ({COUNT}) files? in ({COUNT}) dirs? \u00b7 ({COUNT}) match(?:es)?"
    rf"(?: \u00b7 ({COUNT}) unreadable)? \u00b7 ({ELAPSED})$")
SUMMARY_TIME = re.compile(rb" in (?:" + ELAPSED.encode() + rb") \(")

tree = None


def setUpModule():
    global tree
    tree = tempfile.mkdtemp(prefix="dh-progress-")
    os.chmod(tree, 0o755)
    for d in range(DIRS):
        sub = os.path.join(tree, "d%03d" % d)
        os.mkdir(sub)
        for f in range(FILES_PER_DIR):
            os.mknod(os.path.join(sub, "f%03d.txt" % f), 0o644)
    for k in range(KEEP):
        os.mknod(os.path.join(tree, "d%03d" % (k * DIRS // KEEP), "keep-%02d.log" % k), 0o644)


def tearDownModule():
    shutil.rmtree(tree, ignore_errors=True)


def seconds(text):
    """An elapsed text back to seconds."""
    if text.endswith("ms"):
        return int(text[:-2]) / 1000
    total = 0.0
    for value, unit in re.findall(r"([\d.]+)([hms])", text):
        total += float(value) * {"h": 3600, "m": 60, "s": 1}[unit]
    return total


def number(count):
    return int(count.replace(",", ""))


def screen(data, cols, rows=60):
    s = pyte.Screen(cols, rows)
    pyte.ByteStream(s).feed(data)
    lines = [line.rstrip() for line in s.display]
    while lines and not lines[-1]:
        lines.pop()
    return lines


def mask_time(data):
    return SUMMARY_TIME.sub(b" in T (", data)


def piped(args, env=None):
    """The run without a terminal: what a terminal would have been sent."""
    e = dict(os.environ, **(env or {}))
    r = subprocess.run([BIN, *args], stdin=subprocess.DEVNULL, capture_output=True, env=e, timeout=120)
    assert r.returncode == 0, r
    return r


def as_terminal_bytes(r, quiet=False):
    """Program line, matches, summary, as the terminal gets them (ONLCR)."""
    if quiet:
        return r.stdout.replace(b"\n", b"\r\n")
    assert r.stderr.startswith(VERSION), r.stderr
    summary = r.stderr[len(VERSION):]
    return (VERSION + r.stdout + summary).replace(b"\n", b"\r\n")


class Terminal:
    """The program as the foreground job of a pseudo-terminal."""

    def __init__(self, test, args, cols=100, rows=60, env=None, stdout_file=None, slow=True):
        self.test, self.cols, self.rows = test, cols, rows
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        e = dict(os.environ)
        e["TERM"] = "xterm"
        e.update(env or {})
        extra = (["--slow"] if slow else []) + (["--stdout", stdout_file] if stdout_file else [])
        self.proc = subprocess.Popen(
            [sys.executable, JOB_SHELL, str(slave), *extra, "--", BIN, *args],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, pass_fds=(slave,), env=e)
        os.close(slave)
        self.started = time.monotonic()
        self.master = master
        self.lock = threading.Lock()
        self.data = b""
        self.events = queue.Queue()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        threading.Thread(target=self._events, daemon=True).start()

    def _read(self):
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:  # EIO: every slave end is closed
                break
            if not chunk:
                break
            with self.lock:
                self.data += chunk

    def _events(self):
        for line in self.proc.stdout:
            self.events.put((time.monotonic() - self.started, line.decode().strip()))

    def output(self):
        with self.lock:
            return self.data

    def send(self, word):
        self.proc.stdin.write(word.encode() + b"\n")
        self.proc.stdin.flush()

    def type(self, key):
        os.write(self.master, key)

    def event(self, timeout=60):
        """The next report of the shell: (seconds since start, text)."""
        try:
            return self.events.get(timeout=timeout)
        except queue.Empty:
            self.kill()
            self.test.fail("job_shell.py reported nothing within %d s; output so far: %r" % (timeout, self.output()))

    def wait_for(self, predicate, what, timeout=60):
        deadline = time.monotonic() + timeout
        while not predicate(self.output()):
            if time.monotonic() > deadline:
                self.kill()
                self.test.fail("no %s within %d s; output: %r" % (what, timeout, self.output()[-2000:]))
            if self.proc.poll() is not None:
                break
            time.sleep(0.01)
        return predicate(self.output())

    def finish(self, timeout=120):
        """Lets the program run to its end; returns its exit status."""
        when, word = self.event(timeout)
        while word == "fast":
            when, word = self.event(timeout)
        self.test.assertTrue(word.startswith("exited "), word)
        self.proc.wait(timeout=10)
        self.reader.join(timeout=10)
        self.test.assertFalse(self.reader.is_alive(), "the terminal stayed open")
        os.close(self.master)
        self.ended = when
        return int(word.split()[1])

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()


def draws(data):
    return [m.group(1).decode() for m in DRAW.finditer(data)]


class ProgressCase(unittest.TestCase):
    def check_lines(self, texts, cols=None):
        """Each drawing is the progress line (cut to the width when given),
        its counts never go down, the first comes after half a second and
        there are at most ten a second."""
        self.assertGreaterEqual(len(texts), 2, texts)
        last = None
        for t in texts:
            if cols is not None:
                self.assertLessEqual(len(t), cols - 1, t)
                continue
            m = LINE.match(t)
            self.assertIsNotNone(m, t)
            now = (number(m.group(1)), number(m.group(2)), number(m.group(3)), seconds(m.group(5)))
            if last is not None:
                for a, b in zip(last, now):
                    self.assertLessEqual(a, b, texts)
                self.assertGreater(now[3], last[3], texts)
            last = now
        if cols is None:
            first = seconds(LINE.match(texts[0]).group(5))
            self.assertGreaterEqual(first, 0.5, texts[0])
            span = seconds(LINE.match(texts[-1]).group(5)) - first
            self.assertLessEqual(len(texts), span / 0.1 + 2, texts)

    def run_slowly(self, term, least_draws=2):
        term.wait_for(lambda d: len([t for t in draws(d) if t]) >= least_draws, "progress line")
        term.send("fast")


class ProgressOnTheTerminal(ProgressCase):
    def test_the_line_counts_while_the_walk_runs_and_leaves_the_report_as_without_it(self):
        cases = [
            ("sizes", ["-size", "-name", "keep-*", "-workers", "1"]),
            ("all kinds", ["-size", "-type", "all", "-glob", "keep-0*,d00[0-2]", "-workers", "2"]),
            ("JSON", ["-json", "-ext", "log", "-workers", "1"]),
        ]
        for label, args in cases:
            with self.subTest(label):
                args = [*args, tree]
                term = Terminal(self, args)
                self.run_slowly(term)
                self.assertEqual(term.finish(), 0)
                got = term.output()
                want = as_terminal_bytes(piped(args))

                self.check_lines([t for t in draws(got) if t])
                # Every drawing comes before the first match, and the last
                # thing before the report is the line's erasure.
                erased = got.rindex(b"\x1b[K")
                report = got[erased + 3:]
                self.assertEqual(got[erased - 1:erased + 3], b"\r\x1b[K")
                self.assertNotIn(b"\x1b", report)
                self.assertNotIn(b"Scanned", report)
                self.assertEqual(mask_time(VERSION.replace(b"\n", b"\r\n") + report), mask_time(want))
                # Without the drawings the bytes are those of a run without
                # a terminal, and so is the screen.
                self.assertEqual(mask_time(DRAW.sub(b"", got)), mask_time(want))
                self.assertEqual(screen(mask_time(got), term.cols), screen(mask_time(want), term.cols))

    def test_standard_output_is_never_touched(self):
        args = ["-type", "all", "-workers", "1", tree]
        out = os.path.join(tempfile.mkdtemp(prefix="dh-progress-out-"), "out")
        try:
            term = Terminal(self, args, stdout_file=out)
            self.run_slowly(term)
            self.assertEqual(term.finish(), 0)
            with open(out, "rb") as f:
                stdout = f.read()
        finally:
            shutil.rmtree(os.path.dirname(out))
        ref = piped(args)
        self.assertEqual(stdout, ref.stdout)
        got = term.output()
        self.check_lines([t for t in draws(got) if t])
        self.assertEqual(screen(mask_time(got), term.cols), screen(mask_time(ref.stderr.replace(b"\n", b"\r\n")), term.cols))

    def test_a_quick_search_looks_as_it_did(self):
        args = ["-type", "all", os.path.join(tree, "d001")]
        term = Terminal(self, args, slow=False)
        self.assertEqual(term.finish(), 0)
        self.assertEqual(mask_time(term.output()), mask_time(as_terminal_bytes(piped(args))))

    def test_a_narrow_terminal_gets_the_line_cut_never_wrapped(self):
        for cols in (12, 30, 61):
            with self.subTest(cols=cols):
                args = ["-size", "-name", "keep-*", "-workers", "1", tree]
                term = Terminal(self, args, cols=cols)
                self.run_slowly(term)
                self.assertEqual(term.finish(), 0)
                got = term.output()
                texts = [t for t in draws(got) if t]
                self.check_lines(texts, cols=cols)
                # Cut, never changed: each drawing starts a whole line.
                for t in texts:
                    self.assertTrue("Scanned 0 files in 0 dirs \u00b7 0 matches \u00b7".startswith(t[:8]), t)
                want = as_terminal_bytes(piped([*args]))
                self.assertEqual(screen(mask_time(got), cols), screen(mask_time(want), cols))
                self.assertEqual(mask_time(DRAW.sub(b"", got)), mask_time(want))

    def test_no_line_where_the_terminal_cannot_rewrite_it_or_quiet_is_given(self):
        cases = [
            ("TERM=dumb", {"TERM": "dumb"}, []),
            ("-quiet", {}, ["-quiet"]),
        ]
        for label, env, flags in cases:
            with self.subTest(label):
                args = [*flags, "-size", "-name", "keep-*", "-workers", "1", tree]
                term = Terminal(self, args, env=env)
                time.sleep(1.0)
                self.assertIsNone(term.proc.poll(), "the search ended too soon to show anything")
                term.send("fast")
                self.assertEqual(term.finish(), 0)
                self.assertGreater(term.ended, 1.0)
                want = as_terminal_bytes(piped(args, env), quiet="-quiet" in flags)
                self.assertEqual(mask_time(term.output()), mask_time(want))


class InterruptAndSuspend(ProgressCase):
    def test_ctrl_c_erases_the_line_and_the_partial_report_follows(self):
        args = ["-size", "-name", "keep-*", "-workers", "1", tree]
        term = Terminal(self, args)
        term.wait_for(lambda d: len([t for t in draws(d) if t]) >= 2, "progress line")
        term.type(b"\x03")
        term.send("fast")
        self.assertEqual(term.finish(), 0)
        got = term.output()
        lines = screen(got, term.cols)
        self.assertEqual(lines[0], VERSION.decode().rstrip())
        summary = lines[-1]
        m = re.match(rf"({COUNT}) match(?:es)? in .* \(({COUNT}) files?, ", summary)
        self.assertIsNotNone(m, lines)
        matches = lines[1:-1]
        self.assertEqual(len(matches), number(m.group(1)), lines)
        self.assertEqual(matches, sorted(matches, key=lambda p: (p.lower().encode(), p.encode())))
        for p in matches:
            self.assertRegex(p, r"/keep-\d\d\.log$")
        self.assertLess(number(m.group(2)), TOTAL_FILES, "the walk was not interrupted")
        self.check_lines([t for t in draws(got) if t])
        # The echoed ^C went with the line.
        self.assertNotIn("^C", "\n".join(lines))
        report = got[got.rindex(b"\x1b[K") + 3:]
        self.assertNotIn(b"\x1b", report)

    def test_after_ctrl_z_and_fg_the_line_comes_back(self):
        args = ["-size", "-name", "keep-*", "-workers", "1", tree]
        term = Terminal(self, args)
        term.wait_for(lambda d: len([t for t in draws(d) if t]) >= 2, "progress line")
        term.type(b"\x1a")
        self.assertEqual(term.event()[1], "stopped", "the search ended before the suspend key")
        term.wait_for(lambda d: d.endswith(b"^Z\r\n[1]+  Stopped\r\n"), "the shell's report of the stop", timeout=10)
        before = term.output()
        time.sleep(0.3)
        self.assertEqual(term.output(), before, "drawn while stopped")

        term.send("fg")
        resumed = lambda d: len([t for t in draws(d[len(before):]) if t]) >= 2
        term.wait_for(resumed, "progress line after fg")
        term.send("fast")
        self.assertEqual(term.finish(), 0)
        got = term.output()
        after = got[len(before):]
        self.assertTrue(after.startswith(b"dirhound\r\n"), after[:100])
        self.check_lines([t for t in draws(got) if t])

        # What follows the shell's "dirhound" line is the report alone.
        want = as_terminal_bytes(piped(args))[len(VERSION) + 1:]
        report = got[got.rindex(b"\x1b[K") + 3:]
        self.assertEqual(mask_time(report), mask_time(want))
        lines = screen(mask_time(got), term.cols)
        tail = screen(mask_time(want), term.cols)
        self.assertEqual(lines[-len(tail):], tail)
        self.assertEqual(lines[-len(tail) - 1], "dirhound")


class StandardErrorNotATerminal(unittest.TestCase):
    def test_piped_or_redirected_standard_error_gets_the_program_line_and_summary_only(self):
        args = ["-size", "-name", "keep-*", "-workers", "1", tree]
        tmp = tempfile.mkdtemp(prefix="dh-progress-err-")
        try:
            for label in ("pipe", "file"):
                with self.subTest(label):
                    err_path = os.path.join(tmp, "err")
                    err = subprocess.PIPE if label == "pipe" else open(err_path, "wb")
                    # Held stopped before it starts, for a long search.
                    p = subprocess.Popen(["sh", "-c", 'kill -STOP $$; exec "$@"', "sh", BIN, *args],
                                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=err,
                                         env=dict(os.environ, TERM="xterm"))
                    started = time.monotonic()

                    def throttle():
                        time.sleep(1.1)
                        os.kill(p.pid, signal.SIGCONT)

                    t = threading.Thread(target=throttle)
                    t.start()
                    out, errb = p.communicate(timeout=120)
                    t.join()
                    if label == "file":
                        err.close()
                        with open(err_path, "rb") as f:
                            errb = f.read()
                    self.assertEqual(p.returncode, 0)
                    self.assertGreater(time.monotonic() - started, 1.0)
                    self.assertTrue(errb.startswith(VERSION), errb)
                    summary = errb[len(VERSION):]
                    self.assertRegex(summary.decode(),
                                     rf"^12 matches in ({ELAPSED}) \({COUNT} files, {COUNT} dirs scanned, 1 worker\)\n$")
                    self.assertEqual(out, piped(args).stdout)
        finally:
            shutil.rmtree(tmp)


if __name__ == "__main__":
    unittest.main()
