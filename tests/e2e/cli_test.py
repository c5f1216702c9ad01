"""The command line end to end: the built binary, run on trees made here."""
import base64
import json
import os
import re
import resource
import shutil
import signal
import struct
import subprocess
import tempfile
import threading
import time
import unittest

BIN = os.environ.get("DIRHOUND") or os.path.join(os.path.dirname(__file__), "..", "..", "build", "dirhound")



def project_version():
    """The version the build gives the program: the project's, in CMakeLists.txt."""
    with open(os.path.join(os.path.dirname(__file__), "..", "..", "CMakeLists.txt")) as f:
        return re.search(r"project\(dirhound VERSION ([0-9.]+)", f.read()).group(1)


RELEASE = project_version()
VERSION = f"dirhound {RELEASE} - (c) 2026 Velmora (https://velmora.dev/dirhound)"
HINT = "Usage: dirhound [options] <root> [name]\nRun 'dirhound --help' for the manual.\n"


def run(*args, env=None, stdout=subprocess.PIPE, user=None, timeout=120, open_files=None, binary=BIN):
    cmd = [binary, *args]
    if user is not None:
        cmd = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups", *cmd]
    e = dict(os.environ)
    e["TZ"] = "UTC0"
    if env:
        e.update(env)
    limit = None
    if open_files is not None:
        def limit():
            resource.setrlimit(resource.RLIMIT_NOFILE, (open_files, open_files))
    return subprocess.run(cmd, stdout=stdout, stderr=subprocess.PIPE, env=e, timeout=timeout, preexec_fn=limit)


def make_tree(root, spec):
    """spec: {relative path: None (dir) | bytes (file) | ('link', target)}"""
    for rel, what in spec.items():
        p = os.path.join(root, rel)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        if what is None:
            os.makedirs(p, exist_ok=True)
        elif isinstance(what, tuple):
            os.symlink(what[1], p)
        else:
            with open(p, "wb") as f:
                f.write(what)


class Tree(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="dh-e2e-")
        os.chmod(self.tmp, 0o755)
        self.root = os.path.join(self.tmp, "root")
        os.mkdir(self.root)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def p(self, *parts):
        return os.path.join(self.root, *parts)


class EntryAndOptions(unittest.TestCase):
    def test_identify_anywhere_is_one_json_line(self):
        for args in (["--identify"], ["-name", "--identify"], ["x", "--", "--identify"], ["-bogus", "--identify"]):
            r = run(*args)
            self.assertEqual(r.returncode, 0, args)
            self.assertEqual(r.stderr, b"")
            out = r.stdout.decode()
            self.assertTrue(out.endswith("}\n") and out.count("\n") == 1, out)
            rec = json.loads(out)
            self.assertEqual(list(rec), ["name", "version", "description", "icon"])
            self.assertEqual(rec["name"], "dirhound")
            self.assertEqual(rec["version"], RELEASE)
            self.assertEqual(rec["description"], "Fast parallel file search (CLI + GUI)")
            png = base64.b64decode(rec["icon"], validate=True)
            with open(os.path.join(os.path.dirname(__file__), "..", "..", "resources", "identity-icon.png"), "rb") as f:
                self.assertEqual(png, f.read())
            self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
            w, h = struct.unpack(">II", png[16:24])
            self.assertEqual((w, h, png[24], png[25]), (16, 16, 8, 6))  # 16x16, 8-bit RGBA
            self.assertIn(b"pHYs", png)
            self.assertEqual(png.count(b"tEXt"), 1)

    def test_identify_lookalikes_are_undefined_options(self):
        for arg, name in (("-identify", "identify"), ("--identify=1", "identify"), ("--IDENTIFY", "IDENTIFY")):
            r = run(arg)
            self.assertEqual(r.returncode, 1)
            self.assertEqual(r.stdout, b"")
            self.assertEqual(r.stderr.decode(), f"{VERSION}\nerror: flag provided but not defined: -{name}\n{HINT}")

    def test_help_forms_print_the_manual(self):
        first = None
        for args in (["-h"], ["--h"], ["-help"], ["--help"], ["-help=1"], ["root", "-json", "--help"]):
            r = run(*args)
            self.assertEqual(r.returncode, 0, args)
            self.assertEqual(r.stderr, b"")
            out = r.stdout.decode()
            self.assertTrue(out.startswith(VERSION + "\n\nNAME\n"), out[:200])
            self.assertTrue(out.endswith("\n") and not out.endswith("\n\n"))
            first = first or out
            self.assertEqual(out, first)

    def test_version(self):
        for args in (["-version"], ["--version", "a", "b", "c"], ["-version", "-workers", "0"]):
            r = run(*args)
            self.assertEqual((r.returncode, r.stdout.decode(), r.stderr), (0, VERSION + "\n", b""), args)

    def test_usage_errors_are_four_lines_on_stderr(self):
        cases = [
            ([], "expected a search root and an optional name pattern"),
            (["a", "b", "c"], "expected a search root and an optional name pattern"),
            (["-quiet", "-nope"], "flag provided but not defined: -nope"),
            (["r", "-workers", "0"], "-workers must be at least 1, got 0"),
            (["r", "-workers", "-2"], "-workers must be at least 1, got -2"),
            (["r", "-max-results", "-3"], "-max-results must be 0 or greater, got -3"),
            (["r", "-workers", "9223372036854775808"],
             'invalid value "9223372036854775808" for flag -workers: value out of range'),
            (["r", "-json=maybe"], 'invalid boolean value "maybe" for -json: parse error'),
            (["r", "-name"], "flag needs an argument: -name"),
            (["---x"], "bad flag syntax: ---x"),
            (["-name", "x", "r", "y"], "give the name pattern as an argument or with -name, not both"),
            (["-name", "--", "r", "-json"], "give the name pattern as an argument or with -name, not both"),
        ]
        for args, msg in cases:
            if not args:
                # No argument at all is the desktop face, not a usage error.
                continue
            r = run(*args)
            self.assertEqual(r.returncode, 1, args)
            self.assertEqual(r.stdout, b"", args)
            self.assertEqual(r.stderr.decode(), f"{VERSION}\nerror: {msg}\n{HINT}", args)

    def test_single_empty_argument_searches_the_current_directory(self):
        with tempfile.TemporaryDirectory() as d:
            open(os.path.join(d, "only.txt"), "wb").close()
            r = subprocess.run([BIN, ""], cwd=d, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stdout.decode(), os.path.join(os.path.realpath(d), "only.txt") + "\n")
            self.assertTrue(r.stderr.decode().startswith(VERSION + "\n1 match in "), r.stderr)


class Search(Tree):
    def setUp(self):
        super().setUp()
        make_tree(self.root, {
            "Report.txt": b"x" * 1536,
            "a.txt": b"",
            "a/inner.txt": b"12",
            "a/deep/Q3-Report.pdf": b"",
            "b.c": b"",
            "b.h": b"",
            "node_modules/report.js": b"",
            ".hidden/report.md": b"",
            ".dot": b"",
            "link-to-a": ("link", "a"),
        })
        # Fixed times so the size and JSON forms are known.
        for dirpath, dirnames, filenames in os.walk(self.root):
            for n in filenames:
                os.utime(os.path.join(dirpath, n), ns=(1709647629_500000000, 1709647629_500000000), follow_symlinks=False)

    def test_plain_sorted_with_summary(self):
        r = run(self.root)
        self.assertEqual(r.returncode, 0)
        want = [self.p(".dot"), self.p(".hidden", "report.md"), self.p("a.txt"), self.p("a", "deep", "Q3-Report.pdf"),
                self.p("a", "inner.txt"), self.p("b.c"), self.p("b.h"), self.p("node_modules", "report.js"),
                self.p("Report.txt")]
        self.assertEqual(r.stdout.decode().splitlines(), want)
        err = r.stderr.decode().splitlines()
        self.assertEqual(err[0], VERSION)
        self.assertRegex(err[1], r"^9 matches in \d+(\.\d+)?m?s \(9 files, 5 dirs scanned, 1 skipped, 1 worker\)$")
        self.assertEqual(len(err), 2)

    def test_criteria_and_workers_in_summary(self):
        r = run(self.root, "report", "-workers", "2", "-exclude", "node_modules", "-skip-hidden")
        self.assertEqual(r.stdout.decode().splitlines(), [self.p("a", "deep", "Q3-Report.pdf"), self.p("Report.txt")])
        self.assertRegex(r.stderr.decode().splitlines()[1],
                         r"^2 matches in \S+ \(6 files, 3 dirs scanned, 4 skipped, 2 workers\)$")

    def test_ext_glob_regex_and_type(self):
        cases = [
            (["-ext", "C,.h"], [self.p("b.c"), self.p("b.h")]),
            (["-glob", "*.PDF,b.?"], [self.p("a", "deep", "Q3-Report.pdf"), self.p("b.c"), self.p("b.h")]),
            (["-regex", "(?i)/A/.*\\.txt$"], [self.p("a", "inner.txt")]),
            (["-type", "dir"], [self.p(".hidden"), self.p("a"), self.p("a", "deep"), self.p("node_modules")]),
            (["-type", "all", "-name", "deep"], [self.p("a", "deep")]),
            (["-follow", "-name", "inner"], [self.p("a", "inner.txt"), self.p("link-to-a", "inner.txt")]),
        ]
        for args, want in cases:
            r = run("-quiet", self.root, *args)
            self.assertEqual((r.returncode, r.stderr), (0, b""), args)
            got = r.stdout.decode().splitlines()
            if "-follow" in args:
                # The directory is read once, under whichever path came first.
                self.assertEqual(len(got), 1, got)
                self.assertIn(got[0], want)
            else:
                self.assertEqual(got, want, args)

    def test_size_form(self):
        r = run("-quiet", "-size", self.root, "report.txt")
        self.assertEqual(r.stdout.decode(), f"    1.5 KB  2024-03-05 14:07  {self.p('Report.txt')}\n")
        r = run("-quiet", "-size", self.root, "report.txt", env={"TZ": "EST5EDT,M3.2.0,M11.1.0"})
        self.assertEqual(r.stdout.decode(), f"    1.5 KB  2024-03-05 09:07  {self.p('Report.txt')}\n")

    def test_json_form(self):
        r = run("-quiet", "-json", "-size", "-type", "all", self.root, "inner")
        self.assertEqual(r.stdout.decode(),
                         '{"path":"%s","is_dir":false,"size":2,"mod_time":"2024-03-05T14:07:09.5Z"}\n' % self.p("a", "inner.txt"))
        r = run("-quiet", "-json", "-type", "dir", self.root, "deep", env={"TZ": "IST-5:30"})
        line = json.loads(r.stdout)
        self.assertEqual(line["path"], self.p("a", "deep"))
        self.assertIs(line["is_dir"], True)
        self.assertEqual(line["size"], 0)
        self.assertRegex(line["mod_time"], r"\+05:30$")

    def test_max_results_and_nothing_found(self):
        r = run(self.root, "-max-results", "2", "-workers", "4")
        lines = r.stdout.decode().splitlines()
        self.assertEqual(len(lines), 2)
        self.assertRegex(r.stderr.decode().splitlines()[1], r"^2 matches in ")
        r = run(self.root, "no-such-name")
        self.assertEqual((r.returncode, r.stdout), (0, b""))
        self.assertRegex(r.stderr.decode().splitlines()[1], r"^0 matches in \S+ \(9 files, 5 dirs scanned, 1 skipped, \d+ workers?\)$")

    def test_quiet_success_writes_nothing_to_stderr(self):
        r = run("-quiet", self.root)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        r = run("-quiet", self.root, "-glob", "[")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr.decode(), 'error: invalid glob "[": syntax error in pattern\n')

    def test_failures_without_usage_hint(self):
        cases = [
            ([self.root, "-type", "Dirs"], '-type must be file, dir or all, got "Dirs"'),
            ([self.root, "-regex", "("], "invalid regex: error parsing regexp: missing closing ): `(`"),
            ([self.root, "-exclude", "a,["], 'invalid exclude pattern "[": syntax error in pattern'),
            ([self.p("Report.txt")], f"search root {self.p('Report.txt')} is not a directory"),
        ]
        for args, msg in cases:
            r = run(*args)
            self.assertEqual(r.returncode, 1, args)
            self.assertEqual(r.stdout, b"")
            self.assertEqual(r.stderr.decode(), f"{VERSION}\nerror: {msg}\n", args)
        r = run(self.p("missing"))
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stderr.decode().startswith(f"{VERSION}\nerror: search root: "), r.stderr)

    def test_relative_root_prints_absolute_paths(self):
        r = subprocess.run([BIN, "-quiet", ".", "inner"], cwd=self.p("a"), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(r.stdout.decode(), self.p("a", "inner.txt") + "\n")

    def test_write_failure_reports_and_exits_1(self):
        with open("/dev/full", "wb") as full:
            r = run(self.root, stdout=full)
        self.assertEqual(r.returncode, 1)
        err = r.stderr.decode().splitlines()
        self.assertEqual(err[0], VERSION)
        self.assertTrue(err[1].startswith("error: write /dev/stdout: "), err)
        self.assertEqual(len(err), 2)  # no summary

    def test_closed_pipe_is_a_reported_failure(self):
        for i in range(3000):
            open(self.p(f"f{i:05d}-with-a-longer-name-to-fill-the-pipe.txt"), "wb").close()
        p = subprocess.Popen([BIN, self.root], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        p.stdout.close()
        err = p.stderr.read().decode()
        p.wait(timeout=60)
        self.assertEqual(p.returncode, 1, err)
        self.assertIn("error: write /dev/stdout: ", err)


class ExtremeTimes(unittest.TestCase):
    # What a file system keeps of the most extreme times it is given, and how
    # each is written: tmpfs keeps the whole 64-bit range, ext4 clamps to
    # its own (1901 to 2446). UTC, where no zone applies that far out.
    KNOWN = {
        2**63 - 1: ("292277026596-12-04T15:30:07Z", "292277026596-12-04 15:30"),
        -2**63: ("-292277022657-01-27T08:29:52Z", "-292277022657-01-27 08:29"),
        15032385535: ("2446-05-10T22:38:55Z", "2446-05-10 22:38"),
        -2147483648: ("1901-12-13T20:45:52Z", "1901-12-13 20:45"),
    }

    def setUp(self):
        shm = "/dev/shm"
        self.tmp = tempfile.mkdtemp(prefix="dh-e2e-", dir=shm if os.path.isdir(shm) else None)
        self.kept = {}
        for name, t in (("future", 2**63 - 1), ("past", -2**63)):
            path = os.path.join(self.tmp, name)
            open(path, "wb").close()
            os.utime(path, (0, t))
            self.kept[path] = os.stat(path).st_mtime_ns // 10**9

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_both_output_forms_write_the_exact_date(self):
        for path, t in self.kept.items():
            self.assertIn(t, self.KNOWN, "an unknown clamp of %s" % path)
        paths = sorted(self.kept)
        r = run("-quiet", "-json", self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode(), "".join(
            '{"path":"%s","is_dir":false,"size":0,"mod_time":"%s"}\n' % (p, self.KNOWN[self.kept[p]][0]) for p in paths))
        r = run("-quiet", "-size", self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode(), "".join(
            "%10s  %s  %s\n" % ("0 B", self.KNOWN[self.kept[p]][1], p) for p in paths))


class Unreadable(Tree):
    def test_directory_without_access_is_counted_not_fatal(self):
        make_tree(self.root, {"open/a.txt": b"", "closed/b.txt": b""})
        os.chmod(self.p("closed"), 0o000)
        os.chmod(self.tmp, 0o755)
        if os.geteuid() == 0:
            # Root reads everything: the program runs as user 65534, from a
            # copy that user can reach wherever the build lies.
            binary = os.path.join(self.tmp, "dirhound")
            shutil.copy(BIN, binary)
            os.chmod(binary, 0o755)
            r = run(self.root, "-type", "all", user=65534, binary=binary)
        else:
            r = run(self.root, "-type", "all")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode().splitlines(), [self.p("closed"), self.p("open"), self.p("open", "a.txt")])
        self.assertRegex(r.stderr.decode().splitlines()[1],
                         r"^3 matches in \S+ \(1 file, 2 dirs scanned, 1 unreadable, \d+ workers?\)$")


class FewDescriptors(Tree):
    def test_a_low_open_file_limit_still_reads_every_directory(self):
        # Directories wait to be closed off the workers; running out of
        # descriptors must close them, not make directories unreadable.
        for a in range(40):
            for b in range(40):
                os.makedirs(self.p("a%d" % a, "b%d" % b))
        for workers in ("1", "2", "3"):
            r = run(self.root, "-type", "dir", "-workers", workers, open_files=40)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(len(r.stdout.splitlines()), 40 + 40 * 40, workers)
            self.assertRegex(r.stderr.decode().splitlines()[1],
                             r"^1,640 matches in \S+ \(0 files, 1,641 dirs scanned, %s workers?\)$" % workers)


class Interrupt(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A tree big enough that the walk is still running when we interrupt,
        # made once for the tests below, which only read it.
        cls.tmp = tempfile.mkdtemp(prefix="dh-e2e-")
        cls.root = os.path.join(cls.tmp, "root")
        for d in range(600):
            sub = os.path.join(cls.root, f"d{d:03d}")
            os.makedirs(sub)
            for f in range(200):
                open(os.path.join(sub, f"f{f:03d}.txt"), "wb").close()
        cls.total = 600 * 200

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_first_sigint_reports_partial_results_and_later_ones_are_absorbed(self):
        total = self.total
        for attempt in range(5):
            p = subprocess.Popen([BIN, self.root, "-workers", "1"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 env={**os.environ, "TZ": "UTC0"})
            # The program line comes just before the interrupt watch starts.
            first = p.stderr.readline().decode()
            self.assertEqual(first, VERSION + "\n")
            time.sleep(0.01)
            p.send_signal(signal.SIGINT)
            time.sleep(0.002)
            p.send_signal(signal.SIGINT)
            out, err = p.communicate(timeout=60)
            self.assertEqual(p.returncode, 0, err)
            lines = out.decode().splitlines()
            self.assertEqual(lines, sorted(lines, key=lambda s: (s.lower().encode(), s.encode())))
            summary = err.decode().splitlines()[0]
            self.assertRegex(summary, r"^[\d,]+ match(es)? in ")
            n = int(summary.split(" ")[0].replace(",", ""))
            self.assertEqual(n, len(lines))
            if n < total:
                return  # interrupted before the end, and still reported
        self.fail("the walk always finished before the interrupt arrived")

    def test_sigint_ignored_at_start_stays_ignored(self):
        # nohup and the background jobs of a script start a program with
        # SIGINT ignored; a storm of them from the program line to the end
        # must change nothing.
        p = subprocess.Popen([BIN, self.root, "-workers", "1"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env={**os.environ, "TZ": "UTC0"},
                             preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_IGN))
        self.assertEqual(p.stderr.readline().decode(), VERSION + "\n")
        sent = 0

        def storm():
            nonlocal sent
            while p.poll() is None:
                try:
                    p.send_signal(signal.SIGINT)
                    sent += 1
                except ProcessLookupError:
                    return
                time.sleep(0.001)

        sender = threading.Thread(target=storm)
        sender.start()
        out, err = p.communicate(timeout=120)
        sender.join()
        self.assertEqual(p.returncode, 0, err)
        self.assertGreater(sent, 0)
        self.assertEqual(len(out.splitlines()), self.total)
        self.assertRegex(err.decode().splitlines()[0], r"^120,000 matches in \S+ \(120,000 files, 601 dirs scanned, 1 worker\)$")


if __name__ == "__main__":
    unittest.main()
