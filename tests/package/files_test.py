"""What `cmake --install` places, checked without installing on the machine:
the manual page against the --help text and the man tools, the shell
completions through each shell's own lookup, the launcher entry through its
validators, and the same files for any prefix.

Environment: DIRHOUND (the built program), DIRHOUND_BUILD (its build folder),
DIRHOUND_WINDOW (1 when the build has the desktop window)."""
import collections
import filecmp
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
BINARY = os.environ["DIRHOUND"]
BUILD = os.environ["DIRHOUND_BUILD"]
WINDOW = os.environ.get("DIRHOUND_WINDOW") == "1"
SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES", "SEE ALSO"]


def run(argv, **kw):
    kw.setdefault("capture_output", True)
    kw.setdefault("text", True)
    kw.setdefault("timeout", 300)
    return subprocess.run(argv, **kw)


def install(destdir, prefix):
    r = run(["cmake", "--install", BUILD, "--prefix", prefix, "--strip"], env=dict(os.environ, DESTDIR=destdir))
    if r.returncode != 0:
        raise RuntimeError("cmake --install failed:\n" + r.stdout + r.stderr)


def tree(root):
    """Relative paths of the files below root."""
    return sorted(os.path.relpath(os.path.join(d, f), root) for d, _, fs in os.walk(root) for f in fs)


def manual():
    """The manual as --help prints it, without the version line above it."""
    r = run([BINARY, "--help"])
    assert r.returncode == 0, r.stderr
    return r.stdout.split("\n\n", 1)[1]


def manual_options(text):
    """Every option the manual lists in its option entries (column 5)."""
    opts = []
    for line in text.splitlines():
        m = re.match(r"^    (-[a-z-]+(?:, --?[a-z-]+)?)(?:\s|$)", line)
        if m:
            opts += [o.strip() for o in m.group(1).split(",")]
    return opts


class Installed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="dirhound-files-")
        cls.usr = os.path.join(cls.tmp, "stage")
        install(cls.usr, "/usr")
        cls.share = os.path.join(cls.usr, "usr", "share")
        cls.manpage = os.path.join(cls.share, "man", "man1", "dirhound.1.gz")
        cls.manual = manual()
        cls.options = manual_options(cls.manual)
        # A tree to complete in: two directories and a file.
        cls.cwd = os.path.join(cls.tmp, "cwd")
        for d in ("alpha", "beta"):
            os.makedirs(os.path.join(cls.cwd, d))
        open(os.path.join(cls.cwd, "alfile"), "w").close()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    # ---- the manual page ----------------------------------------------------

    def roff(self):
        r = run(["gzip", "-dc", self.manpage])
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout

    def test_manual_page_lints_clean_with_mandoc_groff_and_man(self):
        r = run(["mandoc", "-T", "lint", "-W", "all", self.manpage])
        self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))
        r = subprocess.run(["groff", "-ww", "-man", "-z"], input=self.roff(), capture_output=True, text=True)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        r = run(["man", "--warnings", "-l", self.manpage], env=dict(os.environ, MANWIDTH="80"))
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertIn("EXIT STATUS", r.stdout)

    def test_manual_page_has_the_usual_sections_in_order(self):
        titles = [t.strip('"') for t in re.findall(r"^\.SH (.*)$", self.roff(), re.M)]
        self.assertEqual(titles, SECTIONS)
        self.assertRegex(self.roff(), r'(?m)^\.TH DIRHOUND 1 \d{4}-\d\d-\d\d "dirhound 1\.2\.0" "User Commands"$')
        self.assertIn("dirhound \\- fast parallel search", self.roff())

    def test_manual_page_says_everything_the_help_says(self):
        # Every word of the manual's text (its section titles aside) is on the
        # rendered page as often as in the manual: nothing is dropped.
        page = run(["man", "-l", self.manpage], env=dict(os.environ, MANWIDTH="200"))
        self.assertEqual(page.returncode, 0, page.stderr)
        page_words = collections.Counter(w.strip("<>") for w in page.stdout.split())
        text = [line for line in self.manual.splitlines() if line.startswith(" ")]
        want = collections.Counter(w.strip("<>") for line in text for w in line.split())
        self.assertGreater(sum(want.values()), 500)
        self.assertEqual(want - page_words, collections.Counter())
        for opt in self.options:
            self.assertIn("\\fB" + opt.replace("-", "\\-") + "\\fR", self.roff(), opt)

    def test_help_lists_the_options_the_completions_must_offer(self):
        self.assertEqual(len(self.options), 16, self.options)  # 14 options, -h and --help
        for opt in ("-name", "-type", "-workers", "-max-results", "-skip-hidden", "-version", "--help"):
            self.assertIn(opt, self.options)

    # ---- shell completions, found the way each shell looks for them ----------

    def complete(self, shell, *lines):
        r = run([sys.executable, os.path.join(HERE, "shell_complete.py"), shell, self.share, *lines],
                cwd=self.cwd, env=dict(os.environ, COMPLETE_CWD=self.cwd), timeout=600)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        return json.loads(r.stdout)

    def check_shell(self, shell):
        got = self.complete(shell, "dirhound -w", "dirhound --max", "dirhound -type ", "dirhound -type d",
                            "dirhound al", "dirhound -name x -", "dirhound -")
        self.assertEqual(got["dirhound -w"]["line"], "dirhound -workers ")
        self.assertEqual(got["dirhound --max"]["line"], "dirhound --max-results ")
        self.assertEqual(got["dirhound -type d"]["line"], "dirhound -type dir ")
        self.assertEqual(set(got["dirhound -type "]["shown"].split()) & {"file", "dir", "all", "alpha/"},
                         {"file", "dir", "all"})
        # The root: directories, not files.
        self.assertEqual(got["dirhound al"]["line"], "dirhound alpha/")
        every = got["dirhound -"]["shown"].split()
        for opt in self.options:
            if not opt.startswith("--"):
                self.assertIn(opt, every, shell)
        self.assertIn("-json", got["dirhound -name x -"]["shown"].split())

    def test_bash_completion(self):
        self.check_shell("bash")

    def test_zsh_completion(self):
        self.check_shell("zsh")

    def test_fish_completion(self):
        env = {"PATH": os.path.join(self.usr, "usr", "bin") + ":" + os.environ["PATH"], "HOME": self.tmp,
               "XDG_DATA_DIRS": self.share + ":/usr/share", "LANG": "C.UTF-8"}

        def complete(line):
            r = run(["fish", "-c", "complete -C '%s'" % line], env=env, cwd=self.cwd)
            self.assertEqual(r.returncode, 0, r.stderr)
            return [c.split("\t")[0] for c in r.stdout.splitlines()]

        self.assertEqual(complete("dirhound -w"), ["-workers"])
        self.assertEqual(complete("dirhound --max"), ["--max-results"])
        self.assertEqual(sorted(complete("dirhound -type ")), ["all", "dir", "file"])
        self.assertEqual(complete("dirhound al"), ["alpha/"])
        every = complete("dirhound -")
        for opt in self.options:
            if not opt.startswith("--"):
                self.assertIn(opt, every)

    # ---- the launcher entry ---------------------------------------------------

    def test_launcher_entry_validates_and_names_installed_icons(self):
        desktop = os.path.join(self.share, "applications", "dirhound.desktop")
        if not WINDOW:
            # Built without the window: nothing to launch.
            self.assertFalse(os.path.exists(desktop))
            return
        r = run(["desktop-file-validate", desktop])
        self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))
        entry = dict(line.split("=", 1) for line in open(desktop) if "=" in line)
        self.assertEqual(entry["Exec"].strip(), "dirhound")  # no arguments: the window
        icon = entry["Icon"].strip()
        for size in (16, 32, 48, 64, 128, 256):
            png = os.path.join(self.share, "icons", "hicolor", "%dx%d" % (size, size), "apps", icon + ".png")
            with open(png, "rb") as f:
                head = f.read(24)
            self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
            self.assertEqual(struct.unpack(">II", head[16:24]), (size, size))
        r = run(["appstreamcli", "validate-tree", "--no-net", "--pedantic", os.path.join(self.usr, "usr")])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        metainfo = open(os.path.join(self.share, "metainfo", "dev.velmora.dirhound.metainfo.xml")).read()
        self.assertIn('<release version="1.2.0"', metainfo)
        self.assertIn("<launchable type=\"desktop-id\">dirhound.desktop</launchable>", metainfo)
        self.assertRegex(metainfo, r"<image[^>]*>https://[^<]+\.png</image>")

    # ---- any prefix --------------------------------------------------------------

    def test_any_prefix_gets_the_same_files(self):
        other = os.path.join(self.tmp, "opt")
        install(other, "/opt/dirhound")
        here = tree(os.path.join(other, "opt", "dirhound"))
        usr = tree(os.path.join(self.usr, "usr"))
        # zsh reads share/zsh/site-functions below its prefix; Debian's zsh
        # reads vendor-completions for what is installed in /usr.
        self.assertIn("share/zsh/site-functions/_dirhound", here)
        self.assertEqual([p.replace("site-functions", "vendor-completions") for p in here], usr)
        for rel in here:
            a = os.path.join(other, "opt", "dirhound", rel)
            b = os.path.join(self.usr, "usr", rel.replace("site-functions", "vendor-completions"))
            self.assertTrue(filecmp.cmp(a, b, shallow=False), rel)
        for want in ("bin/dirhound", "share/man/man1/dirhound.1.gz", "share/bash-completion/completions/dirhound",
                     "share/fish/vendor_completions.d/dirhound.fish", "share/doc/dirhound/copyright",
                     "share/doc/dirhound/changelog.gz"):
            self.assertIn(want, here)


if __name__ == "__main__":
    unittest.main(verbosity=2)
