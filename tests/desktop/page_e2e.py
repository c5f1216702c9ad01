"""End-to-end tests of the page in the real window: the program under Xvfb,
driven through WebKitWebDriver only as a user would, by typing into fields,
clicking buttons and list options and reading the texts shown. Run through
run.sh, which provides the display; DIRHOUND_BINARY names the program."""

import functools
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import Driver, WebDriverError, driver_env, wait_until  # noqa: E402

BINARY = os.path.abspath(os.environ.get("DIRHOUND_BINARY", "build/dirhound"))
SCRATCH = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None


def make_tree(files, prefix="dirhound-page-"):
    """A temporary tree; `files` maps relative paths to sizes in bytes."""
    root = tempfile.mkdtemp(prefix=prefix, dir=SCRATCH)
    for rel, size in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(b"x" * size)
    return root


def make_big_tree(dirs, per_dir):
    """dirs * per_dir empty files, made with mknod to stay quick."""
    root = tempfile.mkdtemp(prefix="dirhound-page-big-", dir=SCRATCH)
    for d in range(dirs):
        sub = os.path.join(root, "d%04d" % d)
        os.mkdir(sub)
        for i in range(per_dir):
            os.mknod(os.path.join(sub, "f%05d.dat" % i))
    return root


def natural_key(name):
    """The page's name order for these names: case-blind, digit runs by value."""
    return [int(part) if part.isdigit() else part.lower() for part in re.split(r"(\d+)", name)]


def count_of(text):
    """The number in "12,345 matches" whatever the locale's grouping."""
    m = re.fullmatch(r"([\d.,\s\u00a0\u202f']+) matches", text)
    if not m:
        raise AssertionError("not a match count: %r" % text)
    return int(re.sub(r"\D", "", m.group(1)))


class Page:
    """The page's controls as a user reaches them, over one WebDriver session."""

    def __init__(self, session):
        self.s = session

    @functools.lru_cache(maxsize=None)
    def el(self, css):
        # Element references stay valid: the page's form is never rebuilt.
        return self.s.find(css)

    def type_into(self, css, text):
        element = self.el(css)
        self.s.cmd("POST", "/element/%s/clear" % element, {})
        if text:
            self.s.cmd("POST", "/element/%s/value" % element, {"text": text})

    def value(self, css):
        return self.s.cmd("GET", "/element/%s/property/value" % self.el(css))

    def click(self, css):
        self.s.cmd("POST", "/element/%s/click" % self.el(css), {})

    def choose(self, select_css, value):
        option = self.s.find("%s option[value='%s']" % (select_css, value))
        self.s.cmd("POST", "/element/%s/click" % option, {})

    def set_checked(self, css, checked):
        if self.s.cmd("GET", "/element/%s/selected" % self.el(css)) != checked:
            self.click(css)

    def enabled(self, css):
        return self.s.cmd("GET", "/element/%s/enabled" % self.el(css))

    def text(self, css):
        return self.shown_text(self.el(css))

    def shown_text(self, element):
        # The rendered text (innerText). WebDriver's own element text is
        # empty for the status: WebKitWebDriver counts an element with
        # overflow: hidden as not displayed.
        return self.s.cmd("GET", "/element/%s/property/innerText" % element)

    def status(self):
        return self.text("#status")

    def rows(self, n, part=".row-name"):
        """Texts of the first n rows shown (the list keeps rows in index order)."""
        # Every render builds the rows anew, so a find or a read that meets a
        # row replaced meanwhile starts over.
        for attempt in range(20):
            try:
                found = self.s.cmd("POST", "/elements", {"using": "css selector", "value": "#results .row " + part})
                # textContent: the text as set, its blanks not collapsed by layout.
                return [self.s.cmd("GET", "/element/%s/property/textContent" % next(iter(e.values())))
                        for e in found[:n]]
            except WebDriverError as e:
                if "stale element" not in str(e):
                    raise
        raise AssertionError("the rows kept changing")

    def press(self, *keys):
        """Presses and releases each key in turn, as a keyboard does; "Control+c" holds Control."""
        actions = []
        for key in keys:
            *mods, last = key.split("+") if len(key) > 1 and "+" in key[1:] else [key]
            codes = [KEYS[m] for m in mods] + [KEYS.get(last, last)]
            actions += [{"type": "keyDown", "value": c} for c in codes]
            actions += [{"type": "keyUp", "value": c} for c in reversed(codes)]
        self.s.cmd("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
        self.s.cmd("DELETE", "/actions")

    def focused(self):
        return self.s.execute("return document.activeElement.id || document.activeElement.tagName")

    def active_row(self):
        """(view position, full path) of the list's active row, or None."""
        return self.s.execute("""
const list = document.getElementById('results');
const id = list.getAttribute('aria-activedescendant');
const row = id && document.getElementById(id);
return row ? [Number(row.dataset.index), row.title, row.getAttribute('aria-selected')] : null;""")

    def classes(self, css):
        return (self.s.cmd("GET", "/element/%s/attribute/class" % self.el(css)) or "").split()

    def wait_rows(self, expected, part=".row-name", timeout=5):
        """Waits for the first rows to read `expected` (rows are drawn at the
        next animation frame); fails showing the rows last seen."""
        seen = []
        try:
            wait_until(lambda: seen.append(self.rows(len(expected), part)) or seen[-1] == expected, timeout=timeout)
        except AssertionError:
            raise AssertionError("rows %r, expected %r" % (seen[-1] if seen else None, expected))

    def row_count(self):
        return len(self.s.cmd("POST", "/elements", {"using": "css selector", "value": "#results .row"}))

    def wait_idle(self, timeout=60):
        """Waits for the search to end; returns the final status text."""
        return wait_until(lambda: (lambda t: t if t.startswith(("Done in ", "Error: ")) else None)(self.status()),
                          timeout=timeout, what="the search to end (status %r)" % self.status())

    def search(self, root, **fields):
        """Fills the form (root plus the given field values by identifier),
        clicks Search and waits for the end."""
        self.type_into("#root", root)
        for ident in ("name", "ext", "glob", "regex", "exclude"):
            self.type_into("#" + ident, fields.get(ident, ""))
        self.choose("#type", fields.get("type", "file"))
        self.click("#go")
        return self.wait_idle()


# WebDriver's codes of the keys the list box answers.
KEYS = {"Tab": "\ue004", "Enter": "\ue007", "Control": "\ue009", "End": "\ue010", "Home": "\ue011",
        "ArrowUp": "\ue013", "ArrowDown": "\ue015", "PageUp": "\ue00e", "PageDown": "\ue00f"}


def install_folder_opener(home, record):
    """Makes a recorder the user's default application for folders, the way
    a desktop does (a launcher entry and mimeapps.list below `home`): where
    no file manager answers on the session bus, revealing an entry opens the
    folder that holds it, and the recorder writes down what it was given."""
    apps = os.path.join(home, ".local", "share", "applications")
    config = os.path.join(home, ".config")
    os.makedirs(apps, exist_ok=True)
    os.makedirs(config, exist_ok=True)
    script = os.path.join(home, "record-open.sh")
    with open(script, "w") as f:
        f.write('#!/bin/sh\nprintf "%%s\\n" "$@" >> "%s"\n' % record)
    os.chmod(script, 0o755)
    with open(os.path.join(apps, "dirhound-test-opener.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Opener\nExec=%s %%u\nMimeType=inode/directory;\n"
                "NoDisplay=true\n" % script)
    with open(os.path.join(config, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\ninode/directory=dirhound-test-opener.desktop\n")
    return {"XDG_DATA_HOME": os.path.join(home, ".local", "share"), "XDG_CONFIG_HOME": config}


def open_window(home, env=None):
    """Starts WebKitWebDriver, which starts the program; returns (driver, session)."""
    driver = Driver(env=driver_env(dict({"HOME": home}, **(env or {}))))
    try:
        s = driver.session({"webkitgtk:browserOptions": {"binary": BINARY, "args": []}})
        wait_until(lambda: s.execute("return document.readyState") == "complete", what="the page")
        return driver, s
    except Exception:
        driver.stop()
        raise


class PageInTheWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="dirhound-home-")
        cls.opened = os.path.join(cls.home, "opened.txt")
        cls.driver, cls.s = open_window(cls.home, install_folder_opener(cls.home, cls.opened))
        cls.page = Page(cls.s)
        # A tree whose names, sizes and order are all distinct under the
        # page's name order (case-blind, numbers by value).
        names = ["file%d.txt" % i for i in (1, 2, 3, 10, 11, 20, 100)]
        names += ["alpha.md", "beta.md", "gamma.md", "delta.log", "epsilon.log", "zeta.c", "eta.h",
                  "report-2024-Q1.pdf", "report-2024-Q2.pdf", "report-2023-Q4.pdf", "notes.txt"]
        cls.names = names
        # Sizes follow a fixed shuffle so that size order is unlike name order.
        sizes = [(i * 7919) % 4099 + 17 * i for i in range(len(names))]
        cls.sizes = dict(zip(names, sizes))
        cls.files = {("sub%d/" % (i % 3)) + n: sz for i, (n, sz) in enumerate(zip(names, sizes))}
        cls.files[".hidden/skipped.txt"] = 1
        cls.root = make_tree(cls.files)

    @classmethod
    def tearDownClass(cls):
        cls.s.delete()
        cls.driver.stop()
        shutil.rmtree(cls.home, ignore_errors=True)
        shutil.rmtree(cls.root, ignore_errors=True)

    def assertIdle(self):
        self.assertTrue(self.page.enabled("#go"), "Search disabled")
        self.assertFalse(self.page.enabled("#stop"), "Stop enabled")

    def test_1_search_shows_results_and_count(self):
        p = self.page
        self.assertEqual(p.status(), "Ready.")
        self.assertEqual(p.value("#root"), self.home)
        p.set_checked("#size", True)
        p.set_checked("#skip-hidden", True)
        p.choose("#sort-key", "found")
        status = p.search(self.root)
        self.assertRegex(status, r"^Done in \S+$")
        self.assertEqual(p.text("#count"), "%d matches" % len(self.names))
        self.assertIdle()
        wait_until(lambda: p.row_count() == len(self.names), timeout=5, what="the rows")
        self.assertEqual(sorted(p.rows(100)), sorted(self.names))
        # A narrower search: only the .md files, through the Extensions field.
        status = p.search(self.root, ext="md")
        self.assertRegex(status, r"^Done in ")
        self.assertEqual(p.text("#count"), "3 matches")
        wait_until(lambda: p.row_count() == 3, timeout=5, what="the rows")
        self.assertEqual(sorted(p.rows(10)), ["alpha.md", "beta.md", "gamma.md"])

    def test_2_sorting(self):
        p = self.page
        p.set_checked("#size", True)
        p.choose("#sort-key", "found")
        p.search(self.root)
        self.assertFalse(p.enabled("#sort-dir"), "direction enabled for found order")

        by_name = sorted(self.names, key=natural_key)
        p.choose("#sort-key", "name")
        self.assertTrue(p.enabled("#sort-dir"))
        if p.text("#sort-dir") == "↓":
            p.click("#sort-dir")
        self.assertEqual(p.text("#sort-dir"), "↑")
        p.wait_rows(by_name)
        self.assertEqual(p.rows(4), ["alpha.md", "beta.md", "delta.log", "epsilon.log"])

        p.click("#sort-dir")
        self.assertEqual(p.text("#sort-dir"), "↓")
        p.wait_rows(by_name[::-1])
        p.click("#sort-dir")
        p.wait_rows(by_name)

        by_size = sorted(self.names, key=lambda n: self.sizes[n])
        p.choose("#sort-key", "size")
        p.wait_rows(by_size)
        # The meta column shows the sizes in that order.
        metas = p.rows(3, ".row-meta")
        for name, meta in zip(by_size, metas):
            size = self.sizes[name]
            expected = "%d B" % size if size < 1024 else "%.1f KB" % (size / 1024)
            self.assertTrue(meta.startswith(expected + "  ·  "), (name, size, meta))

        p.choose("#sort-key", "found")
        self.assertFalse(p.enabled("#sort-dir"), "direction enabled for found order")
        # Unchecking Size + date hides the meta column of the list.
        p.set_checked("#size", False)
        self.assertIn("hide-meta", p.classes("#results"))
        p.set_checked("#size", True)
        self.assertNotIn("hide-meta", p.classes("#results"))

    def test_3_stop_a_big_search(self):
        p = self.page
        dirs, per_dir = 300, 500
        started = time.time()
        root = make_big_tree(dirs, per_dir)
        made = time.time() - started
        try:
            p.choose("#sort-key", "found")
            p.type_into("#root", root)
            for ident in ("name", "ext", "glob", "regex", "exclude"):
                p.type_into("#" + ident, "")
            p.click("#go")
            wait_until(lambda: not p.enabled("#go"), timeout=5, what="the busy state")
            self.assertTrue(p.enabled("#stop"), "Stop disabled while searching")
            p.click("#stop")
            status = p.wait_idle()
            self.assertRegex(status, r"^Done in \S+$")
            self.assertIdle()
            count_text = p.text("#count")
            count = count_of(count_text) if count_text else 0
            self.assertLess(count, dirs * per_dir, "the search ran to its end before Stop")
            # The list keeps what came before the stop; the count stays put.
            if count:
                wait_until(lambda: p.row_count() > 0, timeout=5, what="rows for the matches shown")
            time.sleep(0.5)
            self.assertEqual(p.text("#count"), count_text)
            print("\n  stop: %d files made in %.1f s; %s before Stop" % (dirs * per_dir, made, count_text or "0 matches"))
        finally:
            shutil.rmtree(root, ignore_errors=True)

    def test_4_errors_show_in_the_status(self):
        p = self.page
        missing = os.path.join(self.root, "no-such-dir")
        cases = [
            ("", {}, lambda st: st == "Error: search root must not be empty"),
            (self.root, {"glob": "["}, lambda st: st == 'Error: invalid glob "[": syntax error in pattern'),
            (missing, {}, lambda st: st.startswith("Error: search root: ")),
        ]
        for root, fields, check in cases:
            with self.subTest(root=root, **fields):
                status = p.search(root, **fields)
                self.assertTrue(check(status), status)
                self.assertIdle()
                # The emptied list is drawn at the next animation frame.
                wait_until(lambda: p.row_count() == 0, timeout=5, what="the list to empty")
                self.assertEqual(p.text("#count"), "")
        # A good search afterwards works as before.
        self.assertRegex(p.search(self.root), r"^Done in ")
        self.assertEqual(p.text("#count"), "%d matches" % len(self.names))

    def test_5_name_order_ignores_case(self):
        # Letters that differ only in case compare equal: Report.txt and
        # report.txt keep their arrival order, Beta sorts after alpha.
        p = self.page
        root = make_tree({})
        try:
            for name in ("Report.txt", "report.txt", "Beta.txt", "alpha.txt", "Charlie.txt"):
                open(os.path.join(root, name), "w").close()
            p.choose("#sort-key", "found")
            p.search(root)
            wait_until(lambda: p.row_count() == 5, timeout=5, what="the rows")
            found = p.rows(5)
            reports = [n for n in found if n.lower() == "report.txt"]
            p.choose("#sort-key", "name")
            if p.text("#sort-dir") == "↓":
                p.click("#sort-dir")
            p.wait_rows(["alpha.txt", "Beta.txt", "Charlie.txt"] + reports)
            p.click("#sort-dir")
            p.wait_rows(reports[::-1] + ["Charlie.txt", "Beta.txt", "alpha.txt"])
        finally:
            shutil.rmtree(root, ignore_errors=True)

    def test_6_keyboard_reveal_and_copy(self):
        # From the keyboard alone: in the root field, type the root and a
        # name, press Search, Tab on into the list, move the active row; Enter
        # reveals it (the folder that holds it opens, as no file manager
        # answers here), Ctrl+C puts its path on the clipboard.
        p = self.page
        root = make_tree({"one/first.log": 1, "two and more/second.log": 2, "three/deep/third.log": 3, "x.txt": 4})
        try:
            p.choose("#sort-key", "found")
            for ident in ("ext", "glob", "regex", "exclude"):
                p.type_into("#" + ident, "")
            p.choose("#type", "file")
            # The earlier tests clicked about; a fresh window would start here with Tab.
            self.s.execute("document.getElementById('root').focus(); return 1")
            p.press("Control+a", *root)
            p.press("Tab", "Tab", "Control+a", *"*.log")
            self.assertEqual(p.value("#root"), root)
            self.assertEqual(p.value("#name"), "*.log")
            p.press("Tab")
            self.assertEqual(p.focused(), "go")
            p.press("\ue00d")  # Space
            self.assertRegex(p.wait_idle(), r"^Done in ")
            self.assertEqual(p.text("#count"), "3 matches")
            wait_until(lambda: p.focused() == "go", timeout=5, what="the focus back on Search")
            tabs = []
            while p.focused() != "results" and len(tabs) < 20:
                p.press("Tab")
                tabs.append(p.focused())
            self.assertEqual(tabs, ["ext", "glob", "regex", "type", "max", "exclude", "size", "skip-hidden", "follow",
                                    "sort-key", "results"], "Tab reaches the list after the filter row")
            first = wait_until(p.active_row, timeout=5, what="an active row")
            self.assertEqual((first[0], first[2]), (0, "true"))
            cases = [("End", 2), ("ArrowUp", 1), ("Home", 0), ("PageDown", 2), ("PageUp", 0), ("ArrowDown", 1)]
            for key, want in cases:
                p.press(key)
                wait_until(lambda: (p.active_row() or [None])[0] == want, timeout=5, what="%s to reach row %d" % (key, want))
            _, path, _ = p.active_row()
            self.assertTrue(path.startswith(root + "/") and path.endswith(".log"), path)

            p.press("Enter")
            # GIO hands a local folder over as its path (or, to some, as a file URI).
            folder = os.path.dirname(path)
            uri = "file://" + urllib.parse.quote(folder)
            seen = []

            def opened():
                if os.path.exists(self.opened):
                    with open(self.opened) as f:
                        seen[:] = f.read().splitlines()
                return folder in seen or uri in seen
            try:
                wait_until(opened, timeout=15)
            except AssertionError:
                raise AssertionError("Enter on %s did not open %s; opened: %r" % (path, folder, seen))
            self.assertEqual(len(seen), 1, seen)

            p.press("Control+c")
            clip = lambda: subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True,
                                          timeout=10).stdout.decode()
            wait_until(lambda: clip() == path, timeout=10, what="the clipboard to hold %r" % path)
            # Another row, copied again: the clipboard follows.
            p.press("Home")
            wait_until(lambda: (p.active_row() or [None])[0] == 0, timeout=5, what="Home to reach row 0")
            _, path0, _ = p.active_row()
            self.assertNotEqual(path0, path)
            p.press("Control+c")
            wait_until(lambda: clip() == path0, timeout=10, what="the clipboard to hold %r" % path0)
        finally:
            shutil.rmtree(root, ignore_errors=True)

    def test_7_name_order_chosen_before_a_streaming_search(self):
        # The list sorted by name while 40,000 results stream in: the final
        # order, read at fifteen places of the list, is the name order of
        # every file, both ways. Names are distinct even without case, so
        # each place has one right name.
        p = self.page
        words = ["Alpha", "beta", "GAMMA", "delta_", "Epsilon-", "zeta.v", "Eta"]
        root = tempfile.mkdtemp(prefix="dirhound-page-sorted-", dir=SCRATCH)
        names = []
        try:
            for d in range(80):
                sub = os.path.join(root, "d%02d" % d)
                os.mkdir(sub)
                for i in range(500):
                    n = d * 500 + i
                    name = "%s%d%s" % (words[n % len(words)], (n * 7919) % 100003, ".dat" if n % 3 else "")
                    os.mknod(os.path.join(sub, name))
                    names.append(name)
            by_name = sorted(names, key=natural_key)
            p.choose("#sort-key", "name")
            if p.text("#sort-dir") == "↓":
                p.click("#sort-dir")
            self.assertRegex(p.search(root), r"^Done in ")
            self.assertEqual(count_of(p.text("#count")), len(names))
            places = sorted({round(k * (len(names) - 1) / 14) for k in range(15)})
            self.assertEqual(self.names_at(places), [by_name[i] for i in places])
            p.click("#sort-dir")
            self.assertEqual(self.names_at(places), [by_name[::-1][i] for i in places])
            p.click("#sort-dir")
        finally:
            shutil.rmtree(root, ignore_errors=True)

    def names_at(self, places):
        """The names of the rows at the given view positions, scrolled to."""
        return self.s.execute_async("""
            const [places, done] = arguments;
            (async () => {
              const list = document.getElementById('results');
              const rowH = parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--row-h')) || 28;
              const out = [];
              for (const i of places) {
                list.scrollTop = i * rowH;
                await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
                const row = list.querySelector('.row[data-index="' + i + '"]');
                out.push(row ? row.querySelector('.row-name').textContent : null);
              }
              list.scrollTop = 0;
              return out;
            })().then(done, (e) => done(String(e)));
        """, places, timeout=60)


if __name__ == "__main__":
    unittest.main(verbosity=2)
