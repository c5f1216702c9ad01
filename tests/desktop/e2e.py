"""End-to-end tests of the desktop window: the real program under Xvfb,
driven through WebKitWebDriver. Run through run.sh, which provides the
display; DIRHOUND_BINARY names the program."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import Driver, WebDriverError, driver_env, free_port, wait_until  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuse"))
import mounts  # noqa: E402

BINARY = os.path.abspath(os.environ.get("DIRHOUND_BINARY", "build/dirhound"))


def project_version():
    """The version the build gives the program: the project's, in CMakeLists.txt."""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")) as f:
        return re.search(r"project\(dirhound VERSION ([0-9.]+)", f.read()).group(1)


def make_tree(files):
    """A temporary tree; `files` maps relative paths to contents."""
    root = tempfile.mkdtemp(prefix="dirhound-e2e-", dir="/dev/shm" if os.access("/dev/shm", os.W_OK) else None)
    for rel, content in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(content)
    return root


def x_windows_named(name):
    """(id, width, height) of the X windows whose title is `name`."""
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, check=True).stdout
    found = []
    for line in out.splitlines():
        m = re.match(r'\s*(0x[0-9a-f]+) "(.*)": \(.*\)\s+(\d+)x(\d+)\+', line)
        if m and m.group(2) == name:
            found.append((m.group(1), int(m.group(3)), int(m.group(4))))
    return found


class LaunchedByDriver(unittest.TestCase):
    """WebKitWebDriver starts the program without arguments."""

    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="dirhound-home-")
        cls.driver = Driver(env=driver_env({"HOME": cls.home}))
        started = time.time()
        cls.s = cls.driver.session({"webkitgtk:browserOptions": {"binary": BINARY, "args": []}})
        wait_until(lambda: cls.s.execute("return document.readyState") == "complete", what="the page")
        cls.startup = time.time() - started
        cls.initial_root = cls.s.execute("const r = document.getElementById('root'); return [r.value, r.placeholder]")
        cls.s.record_events()

    @classmethod
    def tearDownClass(cls):
        cls.s.delete()
        cls.driver.stop()
        shutil.rmtree(cls.home, ignore_errors=True)

    def search(self, request):
        """Starts a search through the channel and returns its events."""
        kind, sid = self.s.call("Start", request)
        self.assertEqual(kind, "ok", sid)
        wait_until(lambda: any(e[0] == "search-done" for e in self.s.events(sid)), what="search-done of " + sid)
        return sid, self.s.events(sid)

    def test_window_shows_the_page(self):
        self.assertEqual(self.s.title(), "dirhound")
        self.assertEqual(self.s.url(), "dirhound://app/")
        rect = self.s.window_rect()
        self.assertEqual((rect["width"], rect["height"]), (900, 640))
        # The root field starts at the home folder (HOME of the program).
        self.assertEqual(self.initial_root, [self.home, self.home])
        # The page's script ran and asked About for its footer.
        footer = wait_until(lambda: self.s.text("#app-footer"), what="the footer")
        self.assertIn("dirhound " + project_version(), footer)
        # The page's style sheet applied: the dark background.
        bg = self.s.execute("return getComputedStyle(document.body).backgroundColor")
        self.assertEqual(bg, "rgb(32, 32, 32)")
        windows = x_windows_named("dirhound")
        self.assertTrue(any(w == 900 and h == 640 for _, w, h in windows), windows)
        props = subprocess.run(["xprop", "-id", windows[0][0], "WM_CLASS", "_NET_WM_ICON"],
                               capture_output=True, text=True, check=True).stdout
        self.assertIn('"dirhound"', props)
        self.assertNotIn("_NET_WM_ICON:  not found", props)

    def test_calls_round_trip(self):
        kind, about = self.s.call("About")
        self.assertEqual(kind, "ok")
        self.assertEqual(about["name"], "dirhound")
        self.assertEqual(about["version"], project_version())
        self.assertTrue(about["copyright"].startswith("(c)"))
        self.assertTrue(about["url"].startswith("https://"))
        kind, version = self.s.call("Version")
        self.assertEqual(kind, "ok")
        self.assertEqual(version, "dirhound %s - %s (%s)" % (about["version"], about["copyright"], about["url"]))
        self.assertEqual(self.s.call("IsRunning", "nothing"), ("ok", False))
        self.assertEqual(self.s.call("Cancel", "nothing"), ("err", "no such search"))
        self.assertEqual(self.s.call("Start", {"root": ""}), ("err", "search root must not be empty"))
        self.assertEqual(self.s.call("Start", {"root": "/", "type": "x"}),
                         ("err", '-type must be file, dir or all, got "x"'))
        # A NUL would cut the path short where the system reads it.
        self.assertEqual(self.s.call("Start", {"root": self.home + "\u0000/zzz"}),
                         ("err", "search root must not contain a NUL character (U+0000)"))
        self.assertEqual(self.s.call("RevealInExplorer", self.home + "\u0000/x.txt"),
                         ("err", "path must not contain a NUL character (U+0000)"))

    def test_several_calls_at_once(self):
        # Twenty calls in flight together; every one is answered.
        r = self.s.execute_async("""
const done = arguments[0];
const port = window.webkit.messageHandlers.dirhound;
const calls = [];
for (let i = 0; i < 20; i++) calls.push(port.postMessage({op: i % 2 ? 'About' : 'IsRunning', args: i % 2 ? [] : ['x' + i]}));
Promise.all(calls).then((v) => done(v.map((x) => typeof x)), (e) => done(String(e)));
""")
        self.assertEqual(r, ["boolean", "object"] * 10)

    def test_search_from_the_page_streams_its_events(self):
        files = {"dir%d/file%03d.txt" % (i % 9, i): "x" * i for i in range(450)}
        files["skip/other.log"] = ""
        root = make_tree(files)
        try:
            self.s.execute("""
const [root] = arguments;
document.getElementById('root').value = root;
document.getElementById('ext').value = 'txt';
""", root)
            self.s.click("#go")
            try:
                status = wait_until(lambda: (lambda t: t if t.startswith(("Done in", "Error")) else None)(
                    self.s.text_content("#status")), what="the search to end")
            except AssertionError:
                print(self.s.text("#status"), self.s.text_content("#status"), self.s.execute("return JSON.stringify(window.__rec).slice(0, 2000)"))
                raise
            self.assertTrue(status.startswith("Done in "), status)
            self.assertEqual(self.s.text_content("#count"), "450 matches")
            self.assertEqual(self.s.text("#count"), "450 matches")
            sid = self.s.execute("return window.__rec.filter((p) => p[0] === 'search-done').map((p) => p[1].id).pop()")
            self.assertRegex(sid, r"^s\d+-\d+$")
            events = self.s.events(sid)
            names = [e[0] for e in events]
            self.assertEqual(names[-2:], ["search-progress", "search-done"])
            self.assertNotIn("search-done", names[:-1])
            paths = [p for e in events if e[0] == "search-results" for p in e[1]["paths"]]
            self.assertEqual(sorted(paths), sorted(os.path.join(root, f) for f in files if f.endswith(".txt")))
            self.assertTrue(all(len(e[1]["paths"]) <= 200 for e in events if e[0] == "search-results"))
            final = events[-2][1]
            self.assertEqual(final["matches"], 450)
            self.assertEqual(final["files"], 451)
            self.assertEqual(final["dirs"], 11)
            self.assertEqual(list(final.keys()), ["id", "dirs", "files", "matches", "skipped", "errors", "elapsed"])
            sample = next(e[1]["sample"] for e in events if e[0] == "search-results")
            self.assertEqual(list(sample.keys()), ["path", "name", "is_dir", "size", "mod_time"])
            self.assertNotIn("/", sample["name"])
            self.assertTrue(sample["path"].endswith("/" + sample["name"]), sample)
            self.assertRegex(sample["mod_time"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:\d\d)$")
            self.assertNotIn("error", events[-1][1])
            # The list draws its rows on the next animation frame, which may come after the status.
            wait_until(lambda: self.s.execute("return document.querySelectorAll('#results .row').length") > 0,
                       timeout=10, what="rows in the result list")
        finally:
            shutil.rmtree(root, ignore_errors=True)

    def test_cancel_past_a_stalled_directory_ends_the_search_in_bounded_time(self):
        # One directory's listing blocks for half a minute (a hung server, a
        # stuck FUSE daemon): Cancel still ends the search within the walk's
        # grace, with what was found elsewhere.
        with mounts.fault_fs(stall=30) as (mnt, log):
            kind, sid = self.s.call("Start", {"root": mnt, "workers": 4, "id": "stalled"})
            self.assertEqual((kind, sid), ("ok", "stalled"))
            mounts.wait_all_listings_asked(log)
            time.sleep(0.5)
            asked = time.monotonic()
            self.assertEqual(self.s.call("Cancel", sid), ("ok", None))
            wait_until(lambda: any(e[0] == "search-done" for e in self.s.events(sid)), timeout=4,
                       what="search-done after Cancel")
            self.assertLess(time.monotonic() - asked, 4)
            events = self.s.events(sid)
            self.assertEqual([e[0] for e in events][-2:], ["search-progress", "search-done"])
            self.assertNotIn("error", events[-1][1])
            paths = [p for e in events if e[0] == "search-results" for p in e[1]["paths"]]
            self.assertEqual(sorted(paths, key=mounts.sort_key), mounts.files_outside_stall(mnt))
            final = events[-2][1]
            self.assertEqual((final["matches"], final["errors"]), (len(paths), 1))
            wait_until(lambda: self.s.call("IsRunning", sid) == ("ok", False), timeout=5, what="unregistered")
            # The same identifier is free for the next search at once.
            kind, again = self.s.call("Start", {"root": mnt + "/ok", "id": "stalled"})
            self.assertEqual((kind, again), ("ok", "stalled"))
            wait_until(lambda: [e[0] for e in self.s.events(sid)].count("search-done") == 2, timeout=10,
                       what="the second search's search-done")

    def test_failures_of_a_running_search_arrive_in_search_done(self):
        root = make_tree({"a.txt": ""})
        try:
            sid, events = self.search({"root": root, "exclude": "[", "id": "bad-exclude"})
            self.assertEqual(events, [["search-done", {"id": "bad-exclude", "elapsed": events[0][1]["elapsed"],
                                                       "error": 'invalid exclude pattern "[": syntax error in pattern'}]])
            sid, events = self.search({"root": root + "/missing"})
            self.assertEqual(len(events), 1)
            self.assertTrue(events[0][1]["error"].startswith("search root: "), events)
        finally:
            shutil.rmtree(root, ignore_errors=True)

    def test_names_that_are_not_utf8_arrive_as_replacement_characters(self):
        root = make_tree({})
        try:
            with open(os.path.join(root.encode(), b"bad-\xff-name.txt"), "w") as f:
                f.write("x")
            sid, events = self.search({"root": root})
            paths = [p for e in events if e[0] == "search-results" for p in e[1]["paths"]]
            self.assertEqual(paths, [os.path.join(root, "bad-\ufffd-name.txt")])
        finally:
            shutil.rmtree(root, ignore_errors=True)

    def test_bad_input_fails_the_call(self):
        cases = [
            ("{op: 'Start', args: [{root: 5}]}",
             'could not parse argument #0: cannot unmarshal number 5 into field "root" of type string'),
            ("{op: 'Start', args: [{root: '/', maxResults: 2.5}]}",
             'could not parse argument #0: cannot unmarshal number 2.5 into field "maxResults" of type int64'),
            ("{op: 'Start', args: [{root: '/', MAXRESULTS: 2**63}]}",
             'could not parse argument #0: cannot unmarshal number 9223372036854776000 into field "maxResults" of type int64'),
            ("{op: 'Start', args: [{root: '/', skipHidden: 'yes'}]}",
             'could not parse argument #0: cannot unmarshal string into field "skipHidden" of type bool'),
            ("{op: 'Start', args: ['/']}",
             "could not parse argument #0: cannot unmarshal string into a value of type SearchRequest"),
            ("{op: 'Start', args: []}", 'operation "Start" takes 1 argument, got 0'),
            ("{op: 'About', args: [1, 2]}", 'operation "About" takes 0 arguments, got 2'),
            ("{op: 'Cancel', args: [{}]}", "could not parse argument #0: cannot unmarshal object into a value of type string"),
            ("{op: 'Explode', args: []}", 'unknown operation "Explode"'),
            ("{op: 'Cancel', args: ['x'.repeat(8 << 20)]}", "no such search"),
            ("{op: 'Start', args: [{root: '/nonexistent/' + 'y'.repeat(4 << 20), type: 'bogus'}]}",
             '-type must be file, dir or all, got "bogus"'),
            ("{op: 'OpenURL', args: ['file:///etc/passwd']}",
             'refusing to open "file:///etc/passwd": only http and https addresses are opened'),
            ("'just a string'", "malformed call: not a JSON object"),
            ("null", "malformed call: not a JSON object"),
            ("{args: []}", "malformed call: no operation name"),
            ("{op: 'About', args: 'no list'}", "malformed call: arguments are not a list"),
            # Deeply nested: 5000 levels. (Far deeper values are slow inside
            # WebKit's own message serialisation, before the back end sees them.)
            ("(() => { let a = []; for (let i = 0; i < 5000; i++) a = [a]; return {op: 'Cancel', args: a}; })()",
             "could not parse argument #0: cannot unmarshal array into a value of type string"),
        ]
        for message, failure in cases:
            kind, text = self.s.call_raw(message)
            self.assertIn(kind, ("err", "thrown"), message[:80])
            if failure is not None:
                self.assertEqual((kind, text[:300]), ("err", failure[:300]), message[:80])
        # Values that cannot be cloned (functions, symbols, nodes) never reach
        # the back end: WebKit leaves such a call unanswered. Nothing breaks.
        self.s.execute("""
const port = window.webkit.messageHandlers.dirhound;
for (const v of [() => 1, Symbol('x'), document.body]) {
  try { port.postMessage({op: 'About', args: [v]}); } catch (e) {}
}
return 1;""")
        # Still alive and answering.
        self.assertEqual(self.s.call("About")[0], "ok")

    def test_pick_root_of_a_missing_folder_fails_without_a_picker(self):
        kind, text = self.s.call("PickRoot", "/no/such/folder/anywhere")
        self.assertEqual(kind, "err")
        self.assertTrue(text.startswith('starting folder "/no/such/folder/anywhere" not found'), text)
        kind, text = self.s.call("PickRoot", "/etc/hostname")
        self.assertEqual((kind, text), ("err", 'starting folder "/etc/hostname" is not a folder'))

    def test_reveal_answers(self):
        # A bare Xvfb has neither a file manager on D-Bus nor a default
        # handler for folders: the call then fails with a clear text.
        kind, text = self.s.call("RevealInExplorer", "/no/such/file.txt")
        if kind == "err":
            self.assertTrue(text.startswith('cannot show "/no/such/file.txt": no file manager answered ('), text)
            self.assertIn(") and the folder cannot be opened (", text)
        else:
            self.assertEqual((kind, text), ("ok", None))

    def test_the_view_stays_in_the_app(self):
        # Script navigation to the web is refused; nothing opens.
        self.s.execute("window.location.href = 'https://example.com/'; return 1")
        time.sleep(0.5)
        self.assertEqual(self.s.url(), "dirhound://app/")
        # Inline script is not allowed by the page's security policy.
        ran = self.s.execute("""
const s = document.createElement('script');
s.textContent = 'window.__inlineRan = true';
document.head.appendChild(s);
return window.__inlineRan === true;
""")
        self.assertFalse(ran)
        # No network access from the page.
        r = self.s.execute_async("""
const done = arguments[0];
fetch('https://example.com/').then(() => done('fetched'), (e) => done('refused'));
""")
        self.assertEqual(r, "refused")

    def test_missing_file_is_a_404_and_the_app_comes_back(self):
        self.s.navigate("dirhound://app/no-such-file.js")
        self.assertEqual(self.s.title(), "404 Not Found")
        self.s.navigate("dirhound://app/")
        wait_until(lambda: self.s.execute("return document.readyState") == "complete", what="the page")
        self.assertEqual(self.s.title(), "dirhound")
        self.assertEqual(self.s.execute("return window.__rec === undefined"), True)
        self.s.record_events()
        self.assertEqual(self.s.call("About")[0], "ok")


class StartedWithAutomation(unittest.TestCase):
    """The program is started by the test with DIRHOUND_AUTOMATION=1 and an
    inspector address; the driver attaches with --target."""

    def test_close_window_while_searching_exits_with_status_0(self):
        address = "127.0.0.1:%d" % free_port()
        env = driver_env({"WEBKIT_INSPECTOR_SERVER": address})
        started = time.time()
        log = tempfile.TemporaryFile()
        app = subprocess.Popen([BINARY], env=env, stdout=log, stderr=subprocess.STDOUT)
        driver = None
        try:
            # The inspector server is up once the window exists.
            def attach():
                nonlocal driver
                try:
                    driver = Driver(env=env, target=address)
                    return driver.session({})
                except WebDriverError:
                    if driver:
                        driver.stop()
                    driver = None
                    return None
            s = wait_until(attach, timeout=30, interval=0.2, what="the driver to attach")
            wait_until(lambda: s.execute("return document.readyState") == "complete", what="the page")
            self.assertEqual(s.title(), "dirhound")
            # A long search is still running when the window closes.
            kind, sid = s.call("Start", {"root": "/", "type": "all", "workers": 1})
            self.assertEqual(kind, "ok")
            self.assertEqual(s.call("IsRunning", sid), ("ok", True))
            s.close_window()
            code = app.wait(30)
            log.seek(0)
            self.assertEqual(code, 0, log.read().decode(errors="replace"))
            print("attach-mode run: %.2f s from start to exit" % (time.time() - started))
        finally:
            if app.poll() is None:
                app.kill()
                app.wait()
            if driver:
                driver.stop()
            log.close()


# Counts each search's "search-done" as the page receives it and notes the
# last search heard of, keeping nothing else, and hands the batch on to the
# page.
COUNT_DONE = """
if (!window.__done) {
  window.__done = {};
  const orig = window.__dirhoundReceive;
  window.__dirhoundReceive = (batch) => {
    for (const [name, data] of JSON.parse(batch).events) {
      window.__lastId = data.id;
      if (name === 'search-done') window.__done[data.id] = (window.__done[data.id] || 0) + 1;
    }
    return orig(batch);
  };
}
return true;
"""


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS for %d" % pid)


def slope(values):
    """The least-squares slope of values against their positions."""
    n = len(values)
    mx = (n - 1) / 2
    my = sum(values) / n
    return sum((i - mx) * (v - my) for i, v in enumerate(values)) / sum((i - mx) ** 2 for i in range(n))


class OwnWindow(unittest.TestCase):
    """The program started by the test itself, so that the test knows its
    process: the driver attaches through the inspector address."""

    def start(self, user=None, extra_env=None):
        address = "127.0.0.1:%d" % free_port()
        self.home = tempfile.mkdtemp(prefix="dirhound-home-")
        self.addCleanup(shutil.rmtree, self.home, True)
        env = driver_env({"WEBKIT_INSPECTOR_SERVER": address, "HOME": self.home, **(extra_env or {})})
        cmd = [BINARY]
        if user is not None:
            # Its own runtime folder and home, which the user may write (the
            # run's scratch folder is closed to others).
            self.home = tempfile.mkdtemp(prefix="dirhound-home-", dir="/tmp")
            self.addCleanup(shutil.rmtree, self.home, True)
            env["HOME"] = self.home
            runtime = tempfile.mkdtemp(prefix="dirhound-runtime-", dir="/tmp")
            self.addCleanup(shutil.rmtree, runtime, True)
            for d in (self.home, runtime):
                os.chown(d, user, user)
            env["XDG_RUNTIME_DIR"] = runtime
            cmd = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups", *cmd]
        self.log = tempfile.TemporaryFile()
        self.addCleanup(self.log.close)
        self.app = subprocess.Popen(cmd, env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.addCleanup(self.stop_app)
        self.driver = None

        def attach():
            try:
                self.driver = Driver(env=env, target=address)
                return self.driver.session({})
            except WebDriverError:
                if self.driver:
                    self.driver.stop()
                self.driver = None
                return None

        s = wait_until(attach, timeout=60, interval=0.2, what="the driver to attach")
        wait_until(lambda: s.execute("return document.readyState") == "complete", what="the page")
        return s

    def stop_app(self):
        if self.app.poll() is None:
            self.app.kill()
            self.app.wait(30)
        if self.driver:
            self.driver.stop()

    def app_log(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def test_memory_stays_flat_across_repeated_searches(self):
        # Every result the window shows goes through the event path; memory
        # that any part of it keeps per batch grows with each search. 100,000
        # results a search: a leak of even 20 bytes a result is 2 MB a search.
        n, searches = 100000, 24
        files = {"d%02d/f%06d.txt" % (i % 40, i): "" for i in range(n)}
        root = make_tree(files)
        self.addCleanup(shutil.rmtree, root, True)
        # One heap for all threads: memory freed on one thread is reused on
        # the next, so what the searches' threads leave scattered over
        # arenas does not blur what is really kept.
        s = self.start(extra_env={"MALLOC_ARENA_MAX": "1"})
        s.execute(COUNT_DONE)
        samples = []
        for k in range(searches):
            kind, sid = s.call("Start", {"id": "m%d" % k, "root": root, "name": "*.txt", "workers": 2})
            self.assertEqual(kind, "ok", sid)
            wait_until(lambda: s.execute("return window.__done[arguments[0]] || 0", sid) == 1, timeout=120,
                       what="search-done of " + sid)
            self.assertEqual(s.call("IsRunning", sid)[0], "ok")
            samples.append(rss_kb(self.app.pid) / 1024)
        # The first searches fill the allocator's pools and caches (here
        # 150 -> 160 MB over about a dozen); from then on the memory holds
        # still, where a leak climbs in a straight line (5 MB a search for
        # the one this test was written against: 50 bytes a result).
        steady = samples[searches // 2:]
        per_search = slope(steady)
        print("window RSS over %d searches of %d results: %s MB; slope over the second half %.2f MB a search"
              % (searches, n, " ".join("%.0f" % v for v in samples), per_search))
        self.assertLess(per_search, 1.5, "memory grows with every search: %s" % samples)
        self.assertLess(steady[-1] - steady[0], 1.0 * len(steady), "memory grows with every search: %s" % samples)

    def test_a_call_without_a_thread_fails_and_the_window_stays(self):
        # The process limit binds only users other than root: the window runs
        # as one, and once it is up it may start no more threads.
        s = self.start(user=65534)
        s.execute(COUNT_DONE)
        root = make_tree({"a/b.txt": "", "c.txt": ""})
        self.addCleanup(shutil.rmtree, root, True)
        for dirpath, _, _ in os.walk(root):
            os.chmod(dirpath, 0o755)
        # A search from the page that runs until stopped.
        s.execute("document.getElementById('root').value = '/'; document.getElementById('type').value = 'all';")
        s.click("#go")
        page_search = wait_until(lambda: s.execute("return window.__lastId"), what="the page's search")
        # As the window's own user, who may lower its soft limit and raise it
        # back up to the hard one.
        nproc = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "prlimit", "--pid", str(self.app.pid)]
        hard = subprocess.run(nproc + ["--nproc", "--raw", "--noheadings", "--output=HARD"], check=True,
                              capture_output=True, text=True).stdout.strip()
        subprocess.run(nproc + ["--nproc=0:"], check=True)
        try:
            for op, args in (("Cancel", (page_search,)), ("About", ()), ("Start", ({"root": root},))):
                with self.subTest(op=op):
                    self.assertEqual(s.call(op, *args),
                                     ("err", "run call: create thread: resource temporarily unavailable"))
            # Stop's call fails the same way: the window stays, the search goes on.
            s.click("#stop")
            time.sleep(0.5)
            self.assertIsNone(self.app.poll(), self.app_log())
            self.assertEqual(s.title(), "dirhound")
            self.assertNotIn(page_search, s.execute("return window.__done"))
        finally:
            subprocess.run(nproc + ["--nproc=%s:" % hard], check=True)
        # Threads can be made again: calls run, and Stop ends the search.
        self.assertEqual(s.call("About")[0], "ok")
        s.click("#stop")
        wait_until(lambda: s.execute("return window.__done[arguments[0]] || 0", page_search) == 1,
                   what="search-done of the stopped search")
        kind, sid = s.call("Start", {"root": root, "name": "*.txt"})
        self.assertEqual(kind, "ok", sid)
        wait_until(lambda: s.execute("return window.__done[arguments[0]] || 0", sid) == 1, what="search-done of " + sid)
        self.assertNotIn("terminate called", self.app_log())


class WithoutADisplay(unittest.TestCase):
    HINT = ("without arguments dirhound opens a window; to search from a terminal, use the command line: "
            "dirhound [options] <root> [name] (see 'dirhound --help')")

    def test_shell_failure_is_logged_with_what_to_do_and_exits_1(self):
        cases = [
            # (DISPLAY, WAYLAND_DISPLAY, what the line says happened)
            (":9999", None, 'cannot open display ":9999"'),
            (None, None, "cannot open a display (DISPLAY and WAYLAND_DISPLAY are not set)"),
            (None, "no-such-socket", 'cannot open Wayland display "no-such-socket"'),
            (":9999", "no-such-socket", 'cannot open display ":9999" or Wayland display "no-such-socket"'),
        ]
        runtime = tempfile.mkdtemp(prefix="dirhound-runtime-")
        self.addCleanup(shutil.rmtree, runtime, True)
        os.chmod(runtime, 0o700)
        for display, wayland, what in cases:
            with self.subTest(DISPLAY=display, WAYLAND_DISPLAY=wayland):
                env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
                # Without WAYLAND_DISPLAY, GTK still tries wayland-0 in the runtime folder.
                env["XDG_RUNTIME_DIR"] = runtime
                if display:
                    env["DISPLAY"] = display  # no server there
                if wayland:
                    env["WAYLAND_DISPLAY"] = wayland
                r = subprocess.run([BINARY], env=env, capture_output=True, text=True, timeout=60)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stdout, "")
                self.assertRegex(r.stderr, r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ")
                self.assertEqual(r.stderr[20:], what + ": " + self.HINT + "\n")

    def test_missing_window_libraries_are_logged_with_what_to_do_and_exit_1(self):
        # WebKitGTK is only recommended by the package: where it is missing
        # (here a broken copy found first), the line says so and what to do.
        libs = tempfile.mkdtemp(prefix="dirhound-libs-")
        self.addCleanup(shutil.rmtree, libs, True)
        open(os.path.join(libs, "libwebkit2gtk-4.1.so.0"), "wb").close()
        env = dict(os.environ, LD_LIBRARY_PATH=libs)
        r = subprocess.run([BINARY], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, "")
        self.assertRegex(r.stderr, r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d cannot open the window: .*libwebkit2gtk-4\.1\.so\.0")
        self.assertTrue(r.stderr.endswith(": " + self.HINT + "\n"), r.stderr)
        self.assertEqual(r.stderr.count("\n"), 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
