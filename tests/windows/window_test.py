#!/usr/bin/env python3
"""The Windows window under Wine, against the stand-in WebView2 runtime.

dirhound.exe runs without arguments, as a double-click starts it. The
stand-in runtime (tests/windows/standin/), registered in the Wine prefix the
way Edge Update registers the real one, hands dirhound its web view; this
script plays the page through the stand-in's TCP line: it fetches the page's
files, tries to leave the page's origin, calls the back end's operations,
takes the events, and looks at the window through Win32. Other runs make
the runtime missing or broken and check that dirhound ends with status 1 and
the log line, without waiting for anyone.

    window_test.py BUILD-DIR SOURCE-DIR WORK-DIR [RUN...]

Needs a Wine prefix in WINEPREFIX and an X display in DISPLAY. Prints "ok
NAME" or "FAIL NAME: detail" per check, like the other Windows checks.
"""

import glob
import json
import os
import queue
import re
import shutil
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import results_wire  # noqa: E402

BUILD, SOURCE, WORK = sys.argv[1:4]
ONLY = set(sys.argv[4:])  # names of runs to make; all when empty
PREFIX = os.environ["WINEPREFIX"]
DIST = os.path.join(SOURCE, "frontend", "dist")
ORIGIN = "https://dirhound.invalid"
STABLE = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
BETA = "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"
BOOTSTRAPPER = "https://go.microsoft.com/fwlink/p/?LinkId=2124703"
POLICY = ("default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
          "font-src 'self'; connect-src 'none'; object-src 'none'; frame-src 'none'; "
          "base-uri 'none'; form-action 'none'")
LOG_LINE = re.compile(r"^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} (.*)\n$")

failures = 0


def check(name, ok, detail=""):
    global failures
    if ok:
        print(f"ok {name}", flush=True)
    else:
        failures += 1
        print(f"FAIL {name}: {detail}", flush=True)


def winpath(p):
    return "Z:" + p.replace("/", "\\")


def drive_c(*parts):
    return os.path.join(PREFIX, "drive_c", *parts)


# ---- the Wine prefix ---------------------------------------------------------

def regedit(text):
    path = os.path.join(WORK, "import.reg")
    with open(path, "w", encoding="utf-16") as f:
        f.write("Windows Registry Editor Version 5.00\n\n" + text)
    subprocess.run(["wine", "regedit", "/S", winpath(path)], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


EDGE_KEYS = [
    r"HKEY_LOCAL_MACHINE\Software\Wow6432Node\Microsoft\EdgeUpdate",
    r"HKEY_LOCAL_MACHINE\Software\Microsoft\EdgeUpdate",
    r"HKEY_CURRENT_USER\Software\Microsoft\EdgeUpdate",
]


def install_runtime(dll, version, channel=STABLE, root=r"HKEY_LOCAL_MACHINE\Software\Wow6432Node",
                    folder_name=None, arch="x64"):
    """Puts a runtime DLL where Edge Update keeps the runtime and records it
    as Edge Update does: "pv" under Clients, "EBWebView" under ClientState."""
    folder = drive_c("runtimes", folder_name or version)
    os.makedirs(os.path.join(folder, "EBWebView", arch), exist_ok=True)
    shutil.copy(dll, os.path.join(folder, "EBWebView", arch, "EmbeddedBrowserWebView.dll"))
    win = "C:\\runtimes\\" + (folder_name or version)
    regedit(f"[{root}\\Microsoft\\EdgeUpdate\\Clients\\{channel}]\n\"pv\"=\"{version}\"\n\n"
            f"[{root}\\Microsoft\\EdgeUpdate\\ClientState\\{channel}]\n"
            f"\"EBWebView\"=\"{win.replace(chr(92), chr(92) * 2)}\"\n\n")


def remove_runtimes():
    regedit("".join(f"[-{k}]\n\n" for k in EDGE_KEYS))
    shutil.rmtree(drive_c("runtimes"), ignore_errors=True)


# ---- one run of dirhound ----------------------------------------------------

APP = os.path.join(WORK, "app")
RECORDS = os.path.join(WORK, "started.txt")
STANDIN = os.path.join(BUILD, "standin-runtime", "EmbeddedBrowserWebView.dll")
BROKEN = os.path.join(BUILD, "broken-runtime", "EmbeddedBrowserWebView.dll")
port_counter = [47600 + os.getpid() % 1000]


class Run:
    """dirhound.exe without arguments, its streams in files."""

    def __init__(self, env=None, display=True, stderr=True):
        port_counter[0] += 1
        self.port = port_counter[0]
        self.log = os.path.join(WORK, f"standin-{self.port}.log")
        self.err = os.path.join(WORK, f"stderr-{self.port}.txt")
        e = dict(os.environ)
        e.update({"DIRHOUND_STANDIN_PORT": str(self.port), "DIRHOUND_STANDIN_LOG": winpath(self.log),
                  "DIRHOUND_RECORD_FILE": winpath(RECORDS)})
        if not display:
            e.pop("DISPLAY", None)
        e.update(env or {})
        command = ["wine", os.path.join(APP, "dirhound.exe")]
        if not stderr:
            # As started from the desktop: no standard error at all.
            command = ["sh", "-c", 'exec "$0" "$@" 2>&-'] + command
        self.proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=open(self.err, "wb"), env=e)
        self.sock = None
        self.replies = {}
        self.events = queue.Queue()
        self.backlog = []
        self.cond = threading.Condition()
        self.next_id = 0

    def wait(self, timeout=60):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return "hung"

    def stderr(self):
        with open(self.err, "rb") as f:
            return f.read().decode(errors="replace")

    def standin_log(self):
        try:
            with open(self.log) as f:
                return f.read()
        except OSError:
            return ""

    # -- the page's side, through the stand-in
    def connect(self, timeout=90):
        end = time.time() + timeout
        while time.time() < end:
            if self.proc.poll() is not None:
                raise RuntimeError(f"dirhound ended with {self.proc.returncode}: {self.stderr()}")
            try:
                self.sock = socket.create_connection(("127.0.0.1", self.port), timeout=2)
                break
            except OSError:
                time.sleep(0.3)
        if not self.sock:
            raise RuntimeError("the stand-in never listened")
        self.sock.settimeout(None)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        f = self.sock.makefile("rb")
        for line in f:
            m = json.loads(line)
            if "id" in m and "event" not in m:
                with self.cond:
                    self.replies[m["id"]] = m
                    self.cond.notify_all()
            else:
                self.events.put(m)

    def cmd(self, cmd, timeout=30, **args):
        self.next_id += 1
        rid = self.next_id
        self.sock.sendall((json.dumps(dict(args, cmd=cmd, id=rid)) + "\n").encode())
        with self.cond:
            if not self.cond.wait_for(lambda: rid in self.replies, timeout):
                raise RuntimeError(f"no answer to {cmd}")
            return self.replies.pop(rid)

    def event(self, pred=lambda e: True, timeout=20):
        """The first event, oldest first, that satisfies pred; the others
        stay for later questions."""
        for i, e in enumerate(self.backlog):
            if pred(e):
                return self.backlog.pop(i)
        end = time.time() + timeout
        while (left := end - time.time()) > 0:
            try:
                e = self.events.get(timeout=left)
            except queue.Empty:
                return None
            if pred(e):
                return e
            self.backlog.append(e)
        return None

    def forget(self, kind):
        """Drops the events of this kind received so far."""
        while True:
            try:
                self.backlog.append(self.events.get_nowait())
            except queue.Empty:
                break
        self.backlog = [e for e in self.backlog if e.get("event") != kind]

    def messages(self, timeout):
        """Every message to the page, kept or arriving within `timeout`
        seconds; events of other kinds stay."""
        out = [e["data"] for e in self.backlog if e.get("event") == "message"]
        self.backlog = [e for e in self.backlog if e.get("event") != "message"]
        end = time.time() + timeout
        while (left := end - time.time()) > 0:
            try:
                e = self.events.get(timeout=left)
            except queue.Empty:
                break
            if e.get("event") == "message":
                out.append(e["data"])
            else:
                self.backlog.append(e)
        return out

    def page_loaded(self, timeout=30):
        """Waits for the navigation to the page and says, as the page's
        bridge does, that it is ready."""
        nav = self.event(lambda e: e.get("event") == "navigate", timeout)
        self.post({"ready": True})
        return nav

    def post(self, message, source=ORIGIN + "/"):
        return self.cmd("post", json=json.dumps(message), source=source)

    def call(self, call_id, op, *args, timeout=30):
        """A call as the page's bridge makes it; its answer message."""
        self.post({"id": call_id, "op": op, "args": list(args)})
        return self.event(lambda e: e.get("event") == "message" and isinstance(e["data"], dict)
                          and e["data"].get("id") == call_id, timeout)


def started_programs():
    """The command lines the recorder saw (Explorer, the browser)."""
    try:
        with open(RECORDS, encoding="utf-8") as f:
            return [json.loads(l) for l in f if l.strip()]
    except OSError:
        return []


def wait_started(count, timeout=20):
    end = time.time() + timeout
    while time.time() < end and len(started_programs()) < count:
        time.sleep(0.2)
    return started_programs()


def log_text(run):
    m = LOG_LINE.match(run.stderr())
    return m.group(1) if m else None


# ---- the checks ---------------------------------------------------------------

MIME = {".html": "text/html; charset=utf-8", ".css": "text/css; charset=utf-8",
        ".js": "text/javascript; charset=utf-8", ".svg": "image/svg+xml", ".png": "image/png",
        ".ico": "image/x-icon", ".json": "application/json"}


def page_files():
    for dirpath, _, files in os.walk(DIST):
        for name in files:
            full = os.path.join(dirpath, name)
            yield os.path.relpath(full, DIST).replace(os.sep, "/"), full


def check_start(run):
    # The page's navigation comes after the controller: by then the
    # stand-in's log holds every step of the start.
    nav = run.page_loaded()
    log = run.standin_log()
    check("runtime started with the profile in roaming app data, named after the executable",
          re.search(r"^create first=1 type=0 options=none folder=C:\\users\\[^\\]+\\AppData\\Roaming\\dirhound\.exe$",
                    log, re.M) is not None, log)
    check("runtime started from a single-threaded COM apartment", "apartment sta" in log, log)
    check("the runtime paints #202020 before the first frame", "start background FF202020" in log, log)
    check("the start colour is still set when the controller is made", "controller background FF202020" in log, log)
    check("the web view navigates to the page's origin", nav == {"event": "navigate", "uri": ORIGIN + "/",
                                                                  "cancelled": False}, nav)


def check_window(run):
    state = run.cmd("state")
    w, c, v = state["window"], state["controller"], state["view"]
    check("window title is dirhound", w["title"] == "dirhound", w["title"])
    check("client area 900x640 at 96 DPI", w["dpi"] == 96 and w["client"] == [900, 640], (w["dpi"], w["client"]))
    fx, fy = (w["frame"][0] + w["frame"][2]) / 2, (w["frame"][1] + w["frame"][3]) / 2
    wx, wy = (w["work"][0] + w["work"][2]) / 2, (w["work"][1] + w["work"][3]) / 2
    check("window centred on the work area", abs(fx - wx) <= 1 and abs(fy - wy) <= 1, (w["frame"], w["work"]))
    check("window normal, visible, resizable, with a title bar",
          w["visible"] and not w["minimized"] and not w["maximized"] and w["resizable"] and w["hasCaption"], w)
    check("big and small icons are icon group 3",
          w["iconBig"] and w["iconBig"]["isGroup3"] and w["iconSmall"] and w["iconSmall"]["isGroup3"]
          and w["iconSmall"]["width"] < w["iconBig"]["width"], (w["iconBig"], w["iconSmall"]))
    check("the window paints #202020", w["classBackground"] == [32, 32, 32] and w["pixel"] == [32, 32, 32],
          (w["classBackground"], w["pixel"]))
    check("the web view's default background is opaque #202020", c["background"] == [255, 32, 32, 32],
          c["background"])
    check("the web view fills the client area and is visible", c["bounds"] == [0, 0, 900, 640] and c["visible"], c)
    check("settings: context menu and dev tools on; zoom, status bar, accelerator keys, autofill, password "
          "saving, pinch zoom and swipe navigation off; web messages on",
          v["settings"] == dict(BASE_SETTINGS, **NEWER_SETTINGS[4], **NEWER_SETTINGS[5], **NEWER_SETTINGS[6])
          and v["settingsAsked"] == [4, 5, 6], (v["settings"], v["settingsAsked"]))
    check("no text stands in for the page that loaded", w["texts"] == [], w["texts"])
    check("requests of the page's origin, and only those, come to dirhound",
          v["filters"] == [[ORIGIN + "/*", 0]], v["filters"])
    check("focus moved into the web view", c["focusCalls"] >= 1 and w["foreground"], (c, w["foreground"]))


BASE_SETTINGS = {"AreDefaultContextMenusEnabled": True, "AreDevToolsEnabled": True, "IsZoomControlEnabled": False,
                 "IsStatusBarEnabled": False, "AreBrowserAcceleratorKeysEnabled": False,
                 "IsWebMessageEnabled": True}
# What the program sets through each newer settings interface.
NEWER_SETTINGS = {4: {"IsGeneralAutofillEnabled": False, "IsPasswordAutosaveEnabled": False},
                  5: {"IsPinchZoomEnabled": False},
                  6: {"IsSwipeNavigationEnabled": False}}


def response_headers(resp):
    return {k.lower(): v for k, v in resp["headers"]}


def check_page(run):
    problems = []
    for rel, full in sorted(page_files()):
        want = open(full, "rb").read()
        for uri in ([ORIGIN + "/", ORIGIN + "/?q=1#top"] if rel == "index.html" else []) + [f"{ORIGIN}/{rel}"]:
            r = run.cmd("request", uri=uri)
            resp = r.get("response")
            if not resp:
                problems.append(f"{uri}: no response ({r})")
                continue
            h = response_headers(resp)
            ext = os.path.splitext(rel)[1]
            body = bytes.fromhex(resp["body"])
            if resp["status"] != 200 or body != want:
                problems.append(f"{uri}: status {resp['status']}, {len(body)} bytes, want {len(want)}")
            if h.get("content-type") != MIME.get(ext):
                problems.append(f"{uri}: Content-Type {h.get('content-type')}")
            if h.get("x-content-type-options") != "nosniff" or h.get("cache-control") != "no-store":
                problems.append(f"{uri}: headers {h}")
            if (h.get("content-security-policy") == POLICY) != (ext == ".html"):
                problems.append(f"{uri}: policy {h.get('content-security-policy')}")
    check("every file of frontend/dist with its bytes, media type and headers; the policy on the document",
          not problems, problems)
    r = run.cmd("request", uri=ORIGIN + "/%73tyle.css")
    check("a percent-encoded path names the same file",
          r["response"] and bytes.fromhex(r["response"]["body"]) == open(os.path.join(DIST, "style.css"), "rb").read(),
          r.get("response", {}).get("status"))
    r = run.cmd("request", uri=ORIGIN + "/no/such/file.js")
    resp = r["response"]
    check("an address without a file answers 404 with the policy",
          resp and resp["status"] == 404 and response_headers(resp).get("content-security-policy") == POLICY
          and b"404" in bytes.fromhex(resp["body"]), resp)
    r = run.cmd("request", uri="https://example.com/")
    check("requests of other origins are not taken", r == {"filtered": False, "id": r["id"]}, r)


def check_navigation(run):
    before = len(started_programs())
    cases = [
        ("https://example.com/", True, True, ["https://example.com/"]),
        ("https://example.com/by-script", False, True, None),
        ("file:///C:/windows/", True, True, None),
        ("https://dirhound.invalid.example.com/", True, True, ["https://dirhound.invalid.example.com/"]),
        (ORIGIN + "/index.html", True, False, None),
    ]
    problems = []
    expected = []
    for uri, user, cancelled, opened in cases:
        r = run.cmd("navigate", uri=uri, user=user)
        if r["cancelled"] != cancelled:
            problems.append(f"{uri}: cancelled={r['cancelled']}")
        if opened:
            expected.append(opened)
    r = run.cmd("navigate", uri="https://example.com/frame", user=True, frame=True)
    if not r["cancelled"]:
        problems.append("a frame left the origin")
    check("navigation stays on the page's origin", not problems, problems)
    started = wait_started(before + len(expected))[before:]
    time.sleep(1)  # anything opened by mistake has come by now
    started = started_programs()[before:]
    check("a web link the user followed opens in the default browser, nothing else does",
          sorted(started) == sorted(expected), started)

    # A link to elsewhere ends as a cancelled navigation: the page stays.
    r = run.cmd("navigate", uri="https://example.com/cancelled", user=False)
    run.cmd("complete", navigation=r["id"], success=False, status=14)
    state = run.cmd("state")
    check("a cancelled navigation's end leaves the page shown, with no log line",
          r["cancelled"] and state["window"]["texts"] == [] and state["controller"]["visible"] and not run.stderr(),
          (r, state["window"]["texts"], run.stderr()))

    before = len(started_programs())
    problems = []
    for uri, opened in [("https://example.org/new", True), ("http://example.org/plain", True),
                        ("file:///C:/", False), ("javascript:alert(1)", False)]:
        r = run.cmd("newwindow", uri=uri, user=True)
        if not r["handled"] or r["newWindow"]:
            problems.append(f"{uri}: {r}")
    check("no new window opens inside the program", not problems, problems)
    wait_started(before + 2)
    time.sleep(1)
    started = started_programs()[before:]
    check("new windows for http and https addresses open in the default browser, others are refused",
          sorted(started) == [["http://example.org/plain"], ["https://example.org/new"]], started)


def check_calls(run):
    r = run.call(1, "About")
    check("About answers with its record",
          r and r["data"] == {"id": 1, "result": {"name": "dirhound", "version": "1.2.0",
                                                  "copyright": "(c) 2026 Velmora",
                                                  "url": "https://velmora.dev/dirhound"}}, r)
    r = run.call(2, "Version")
    check("Version answers with the version line",
          r and r["data"]["result"] == "dirhound 1.2.0 - (c) 2026 Velmora (https://velmora.dev/dirhound)", r)
    cases = [
        ({"id": 3}, "malformed call: no operation name"),
        ({"id": 4, "op": "Nope", "args": []}, 'unknown operation "Nope"'),
        ({"id": 5, "op": "About", "args": [1]}, 'operation "About" takes 0 arguments, got 1'),
        ({"id": 6, "op": "Start", "args": [{"root": ""}]}, "search root must not be empty"),
        ({"id": 7, "op": "Cancel", "args": ["never-started"]}, "no such search"),
        ({"id": 8, "op": "Start", "args": "x"}, "malformed call: arguments are not a list"),
    ]
    problems = []
    for message, want in cases:
        run.post(message)
        r = run.event(lambda e: e.get("event") == "message" and isinstance(e["data"], dict)
                      and e["data"].get("id") == message["id"])
        if not r or r["data"] != {"id": message["id"], "error": want}:
            problems.append((message, r and r["data"]))
    run.post({"id": 9, "op": "Start", "args": [{"root": 5}]})
    r = run.event(lambda e: e.get("event") == "message" and e["data"].get("id") == 9)
    if not r or not r["data"].get("error", "").startswith("could not parse argument #0: "):
        problems.append(r)
    check("failures and malformed calls come back with their texts", not problems, problems)

    # From another document: no answer; the next call of the page is answered.
    run.post({"id": 10, "op": "About", "args": []}, source="https://example.com/")
    run.post({"id": 11, "op": "About", "args": []}, source="about:blank")
    r = run.call(12, "About")
    late = [m for m in run.messages(1.0) if isinstance(m, dict) and m.get("id") in (10, 11)]
    check("messages from other origins are not answered", r is not None and not late, (r, late))


def make_tree(root, dirs, files_per_dir):
    os.makedirs(root, exist_ok=True)
    names = []
    for d in range(dirs):
        sub = os.path.join(root, f"dir{d:03d}")
        os.makedirs(sub, exist_ok=True)
        for f in range(files_per_dir):
            p = os.path.join(sub, f"file{f:03d}.txt")
            with open(p, "w") as fh:
                fh.write("x" * f)
            names.append(winpath(p))
    return names


def events_of(batches):
    out = []
    for b in batches:
        out.extend(b["events"])
    return out


def check_search(run):
    tree = os.path.join(WORK, "tree")
    expected = make_tree(tree, 20, 15)
    run.post({"ready": True})
    r = run.call(20, "Start", {"id": "t1", "root": winpath(tree), "name": "*.txt", "workers": 2})
    check("Start answers with the search's identifier", r and r["data"] == {"id": 20, "result": "t1"}, r)
    batches, seqs = [], []
    done = False
    end = time.time() + 60
    while not done and time.time() < end:
        e = run.event(lambda e: e.get("event") == "message" and isinstance(e["data"], dict) and "seq" in e["data"],
                      timeout=max(0.1, end - time.time()))
        if not e:
            break
        batch = e["data"]
        batches.append(batch)
        seqs.append(batch["seq"])
        done = any(name == "search-done" for name, _ in batch["events"])
        run.post({"ack": batch["seq"]})
    evs = [(n, d) for n, d in events_of(batches) if d.get("id") == "t1"]
    names = [n for n, _ in evs]
    paths = [p for n, d in evs if n == "search-results" for p in results_wire.paths(d)]
    final = [d for n, d in evs if n == "search-progress"][-1:] or [{}]
    check("the search's results arrive in events, each match once",
          sorted(paths) == sorted(expected) and len(paths) == len(expected), (len(paths), len(expected)))
    check("the final progress counts the matches and comes before search-done, which comes last",
          done and names[-1] == "search-done" and names[-2] == "search-progress"
          and final[0].get("matches") == len(expected) and "error" not in evs[-1][1], names[-3:])
    check("batches are numbered from 1 in order", seqs == list(range(1, len(seqs) + 1)), (seqs, run.backlog))


def check_flow_control(run):
    # More results than one batch holds (256 KiB of text), so that a second
    # batch follows however far the walk gets before the first goes out.
    tree = os.path.join(WORK, "big")
    make_tree(tree, 120, 60)
    last = run.cmd("state")  # settles any events still in flight
    r = run.call(30, "Start", {"id": "t2", "root": winpath(tree), "workers": 1})
    check("a second search starts", r and r["data"].get("result") == "t2", r)
    first = run.event(lambda e: e.get("event") == "message" and "seq" in e["data"], timeout=30)
    # Not acknowledged: nothing more may come.
    held = [m for m in run.messages(1.5) if isinstance(m, dict) and "seq" in m]
    check("one batch in flight until the page acknowledges it", first is not None and not held,
          (first and first["data"]["seq"], [m["seq"] for m in held]))
    run.post({"ack": first["data"]["seq"] + 100})  # a stale acknowledgement
    held = [m for m in run.messages(1.0) if isinstance(m, dict) and "seq" in m]
    check("an acknowledgement of another batch releases nothing", not held, [m["seq"] for m in held])
    run.post({"ack": first["data"]["seq"]})
    nxt = run.event(lambda e: e.get("event") == "message" and "seq" in e["data"], timeout=30)
    check("the next batch follows the acknowledgement",
          nxt is not None and nxt["data"]["seq"] == first["data"]["seq"] + 1, nxt and nxt["data"]["seq"])
    del last
    # Drain the rest so the next checks start clean.
    seq = nxt["data"]["seq"] if nxt else None
    end = time.time() + 60
    while seq is not None and time.time() < end:
        run.post({"ack": seq})
        e = run.event(lambda e: e.get("event") == "message" and "seq" in e["data"], timeout=3)
        seq = e["data"]["seq"] if e else None


def check_cancel(run):
    tree = os.path.join(WORK, "big")

    def until_done(search):
        """search-done of that search, acknowledging every batch on the way."""
        end = time.time() + 60
        while time.time() < end:
            e = run.event(lambda e: e.get("event") == "message" and "seq" in e["data"], timeout=10)
            if not e:
                return None
            run.post({"ack": e["data"]["seq"]})
            for name, data in e["data"]["events"]:
                if name == "search-done" and data.get("id") == search:
                    return data
        return None

    # A search that ends before the Cancel comes is no search to cancel;
    # another one is started then, a few times at most.
    answers = []
    for attempt in range(4):
        search = f"t3-{attempt}"
        run.call(40 + 2 * attempt, "Start", {"id": search, "root": winpath(tree), "workers": 1})
        r = run.call(41 + 2 * attempt, "Cancel", search)
        answers.append(r and r["data"])
        done = until_done(search)
        if r and r["data"] == {"id": 41 + 2 * attempt, "error": "no such search"} and done is not None:
            continue
        check("Cancel answers null for a running search",
              r and r["data"] == {"id": 41 + 2 * attempt, "result": None}, answers)
        check("a cancelled search ends with search-done and no error", done is not None and "error" not in done,
              (r, done))
        return
    check("Cancel answers null for a running search", False, f"every search ended before its Cancel: {answers}")


def check_reveal(run):
    before = len(started_programs())
    target = winpath(os.path.join(WORK, 'a folder, b', '-the file, 1.txt'))
    r = run.call(50, "RevealInExplorer", target)
    started = wait_started(before + 1)[before:]
    check("RevealInExplorer starts Explorer from the Windows folder with /select, and the path whole",
          r and r["data"] == {"id": 50, "result": None} and started == [["/select," + target]], (r, started))


def clipboard_text():
    """The clipboard's text as another program reads it, or None."""
    reader = os.path.join(BUILD, "dirhound_read_clipboard.exe")
    r = subprocess.run(["wine", reader], stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    return bytes.fromhex(r.stdout.decode().strip()).decode() if r.returncode == 0 else None


def check_list_keys(run):
    """What the result list posts for Enter and Ctrl+C on its active row
    reaches the program: Explorer shows the entry, the path is on the
    clipboard for other programs."""
    target = winpath(os.path.join(WORK, "rapport d'été", "naïve ünïcode €.txt"))
    before = len(started_programs())
    r = run.call(53, "RevealInExplorer", target)
    started = wait_started(before + 1)[before:]
    check("Enter on the active row: the reveal call starts explorer with /select, and the row's path",
          r and r["data"] == {"id": 53, "result": None} and started == [["/select," + target]], (r, started))
    for call_id, text in ((54, target), (55, winpath(WORK) + "\\second copy.txt")):
        r = run.call(call_id, "CopyToClipboard", text)
        got = clipboard_text()
        check(f"Ctrl+C on the active row: the path is on the clipboard as Unicode text ({call_id - 53} of 2)",
              r and r["data"] == {"id": call_id, "result": None} and got == text, (r, got, text))
    r = run.call(56, "CopyToClipboard", 7)
    check("a copy call without a text fails with the decoder's text and leaves the clipboard alone",
          r and r["data"].get("error", "").startswith("could not parse argument #0") and clipboard_text() == text,
          (r, clipboard_text()))


def check_open_url(run):
    before = len(started_programs())
    r = run.call(51, "OpenURL", "https://velmora.dev/dirhound")
    r2 = run.call(52, "OpenURL", "file:///C:/windows/")
    started = wait_started(before + 1)[before:]
    check("OpenURL opens web addresses in the default browser and refuses others",
          r and r["data"]["result"] is None and r2 and "only http and https" in r2["data"].get("error", "")
          and started == [["https://velmora.dev/dirhound"]], (r, r2, started))


def wait_dialog(run, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        d = run.cmd("dialog")["dialog"]
        if d:
            return d
        time.sleep(0.3)
    return None


def check_picker(run):
    # Missing starting folder: fails at once, nothing shown.
    r = run.call(60, "PickRoot", winpath(os.path.join(WORK, "no-such-folder")))
    check("PickRoot with a missing starting folder fails without a dialog",
          r and r["data"].get("error", "").startswith("starting folder ") and run.cmd("dialog")["dialog"] is None, r)

    # Empty current root: the dialog shows with its own button; cancelled.
    run.post({"id": 61, "op": "PickRoot", "args": [""]})
    d = wait_dialog(run)
    texts = [c["text"] for c in d["controls"]] if d else []
    check("PickRoot shows the folder dialog without an owner, on the window thread",
          d is not None and not d["owner"], d)
    check("without a current root the dialog keeps its own button text", "Use this folder" not in texts, texts)
    run.cmd("dialog", action="cancel")
    r = run.event(lambda e: e.get("event") == "message" and e["data"].get("id") == 61)
    check("cancelling the dialog fails with cancelled by user",
          r and r["data"] == {"id": 61, "error": "cancelled by user"}, r)

    # A current root: the dialog opens there with "Use this folder"; a
    # folder is chosen.
    start = os.path.join(WORK, "tree")
    chosen = os.path.join(WORK, "tree", "dir003")
    run.post({"id": 62, "op": "PickRoot", "args": [winpath(start)]})
    d = wait_dialog(run)
    texts = [c["text"] for c in d["controls"]] if d else []
    check("with a current root the dialog's button says Use this folder", "Use this folder" in texts, texts)
    # The About call is answered while the dialog is open: other calls go on.
    r = run.call(63, "About")
    check("other calls are answered while the dialog is open", r and r["data"].get("result"), r)
    run.cmd("dialog", action="choose", path=winpath(chosen))
    r = run.event(lambda e: e.get("event") == "message" and e["data"].get("id") == 62)
    check("choosing a folder returns its path", r and r["data"] == {"id": 62, "result": winpath(chosen)}, r)


def check_window_changes(run):
    run.forget("visible")
    run.forget("focus")
    r = run.cmd("show", how="minimize")
    e = run.event(lambda e: e.get("event") == "visible", timeout=5)
    check("the web view is hidden while the window is minimised",
          r["window"]["minimized"] and e == {"event": "visible", "visible": False}, (r["window"]["minimized"], e))
    r = run.cmd("show", how="restore")
    e = run.event(lambda e: e.get("event") == "visible", timeout=5)
    check("and shown again when it is restored", e == {"event": "visible", "visible": True}, e)
    r = run.cmd("resize", width=700, height=500)
    cw, ch = r["window"]["client"]
    check("the web view follows the window's size", r["controller"]["bounds"] == [0, 0, cw, ch], r)
    r = run.cmd("dpichanged", dpi=144, left=50, top=40, right=50 + 1362, bottom=40 + 1000)
    w = r["window"]
    check("moved to a monitor at 144 DPI, the window takes the suggested size and icons drawn for it",
          w["frame"] == [50, 40, 1412, 1040] and w["iconBig"]["width"] == 48 and w["iconBig"]["isGroup3"]
          and w["iconSmall"]["width"] == 24 and r["controller"]["bounds"] == [0, 0] + w["client"],
          (w["frame"], w["iconBig"], w["iconSmall"], r["controller"]["bounds"], w["client"]))
    r = run.cmd("activate")
    e = run.event(lambda e: e.get("event") == "focus", timeout=5)
    check("activating the window moves the focus into the web view", e is not None, r["controller"])


def check_process_failures(run):
    run.cmd("fail", kind=1)  # the page's renderer
    e = run.event(lambda e: e.get("event") == "reload", timeout=10)
    check("the page is reloaded when its renderer dies", e is not None, e)
    run.cmd("fail", kind=0)  # the browser process
    closed = run.event(lambda e: e.get("event") == "controller-closed", timeout=10)
    nav = run.event(lambda e: e.get("event") == "navigate", timeout=30)
    run.post({"ready": True})
    state = run.cmd("state")
    r = run.call(70, "About")
    check("when the browser process exits the web view is made again and loads the page",
          closed and nav and nav["uri"] == ORIGIN + "/" and state["environments"] == 2 and r is not None,
          (closed, nav, state.get("environments"), r))


# ---- the runs ----------------------------------------------------------------

def main_run():
    run = Run()
    try:
        run.connect()
        check_start(run)
        check_window(run)
        check_page(run)
        check_navigation(run)
        check_calls(run)
        check_search(run)
        check_flow_control(run)
        check_cancel(run)
        check_reveal(run)
        check_list_keys(run)
        check_open_url(run)
        check_picker(run)
        check_window_changes(run)
        check_process_failures(run)
        # Closed during a search: the process still ends at once with 0.
        run.post({"ready": True})
        run.call(80, "Start", {"id": "t9", "root": winpath(os.path.join(WORK, "big")), "workers": 1})
        run.cmd("close")
        rc = run.wait(30)
        check("closing the window during a search ends the process with status 0", rc == 0 and not run.stderr(),
              (rc, run.stderr()))
    except Exception as ex:  # noqa: BLE001 - one failure, then the next run
        check("window run", False, repr(ex))
        run.proc.kill()


def searches_in_a_row_run():
    """Many short searches in one window, as a user types: each one's threads
    end while the next starts, and every search ends with search-done."""
    tree = os.path.join(WORK, "tree")
    expected = make_tree(tree, 20, 15)
    count = 120
    run = Run()
    try:
        run.connect()
        run.page_loaded()
        ended = 0
        for i in range(count):
            search = f"row{i}"
            r = run.call(1000 + i, "Start", {"id": search, "root": winpath(tree), "name": "*.txt", "workers": 2})
            if not r or r["data"].get("result") != search:
                break
            found, done = 0, None
            end = time.time() + 30
            while done is None and time.time() < end:
                e = run.event(lambda e: e.get("event") == "message" and isinstance(e["data"], dict)
                              and "seq" in e["data"], timeout=max(0.1, end - time.time()))
                if not e:
                    break
                for name, data in e["data"]["events"]:
                    if data.get("id") != search:
                        continue
                    if name == "search-results":
                        found += len(results_wire.paths(data))
                    elif name == "search-done":
                        done = data
                run.post({"ack": e["data"]["seq"]})
            if done is None or "error" in done or found != len(expected):
                break
            ended += 1
        check(f"{count} searches in a row each find every match and end with search-done",
              ended == count, f"search {ended} did not end so: {run.stderr()}")
        run.cmd("close")
        rc = run.wait(30)
        check("after them the window closes with status 0 and nothing on standard error",
              rc == 0 and not run.stderr(), (rc, run.stderr()))
    except Exception as ex:  # noqa: BLE001
        check("searches in a row", False, repr(ex) + " " + run.stderr())
        run.proc.kill()


def browser_twice_run():
    run = Run()
    try:
        run.connect()
        run.page_loaded()
        run.cmd("fail", kind=0)
        run.page_loaded()
        run.cmd("fail", kind=0)
    except Exception as ex:  # noqa: BLE001
        check("browser process exits twice", False, repr(ex))
    rc = run.wait(60)
    check("when the browser process exits again the program ends with status 1 and says why",
          rc == 1 and log_text(run) is not None and "browser process exited again" in log_text(run),
          (rc, run.stderr()))


def failing_runs():
    for mode, words in [("create", "failed to start: 0x8007139F"),
                        ("environment", "failed to start: 0x80004005"),
                        ("controller", "web view could not be created: 0x80004004")]:
        run = Run({"DIRHOUND_STANDIN_FAIL": mode})
        rc = run.wait(60)
        text = log_text(run)
        check(f"runtime failing at {mode}: status 1 and the log line", rc == 1 and text and words in text,
              (rc, run.stderr()))


def two_windows_run():
    a, b = Run(), Run()
    try:
        a.connect()
        b.connect()
        a.page_loaded()
        b.page_loaded()
        wa, wb = a.cmd("state")["window"], b.cmd("state")["window"]
        check("two starts give two windows", wa["title"] == wb["title"] == "dirhound", (wa, wb))
        a.cmd("close")
        b.cmd("close")
    except Exception as ex:  # noqa: BLE001
        check("two starts give two windows", False, repr(ex))
    check("both end with status 0", (a.wait(30), b.wait(30)) == (0, 0), (a.stderr(), b.stderr()))


def set_dpi(dpi):
    regedit(f'[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"LogPixels"=dword:{dpi:08x}\n\n')
    # Wine reads the setting when its server starts.
    subprocess.run(["wineserver", "-k"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def dpi_run():
    """At 150 % the client area and the icons are scaled for the monitor."""
    set_dpi(144)
    run = Run()
    try:
        run.connect()
        run.page_loaded()
        w = run.cmd("state")["window"]
        fx, fy = (w["frame"][0] + w["frame"][2]) / 2, (w["frame"][1] + w["frame"][3]) / 2
        wx, wy = (w["work"][0] + w["work"][2]) / 2, (w["work"][1] + w["work"][3]) / 2
        check("at 144 DPI the client area is 1350x960, centred",
              w["dpi"] == 144 and w["client"] == [1350, 960] and abs(fx - wx) <= 1 and abs(fy - wy) <= 1,
              (w["dpi"], w["client"], w["frame"], w["work"]))
        check("at 144 DPI the icons are drawn for it from icon group 3",
              w["iconBig"] == {"width": 48, "height": 48, "isGroup3": True}
              and w["iconSmall"] == {"width": 24, "height": 24, "isGroup3": True}, (w["iconBig"], w["iconSmall"]))
        run.cmd("close")
    except Exception as ex:  # noqa: BLE001
        check("window at 144 DPI", False, repr(ex))
    run.wait(30)
    set_dpi(96)


def loader_runs():
    """Which registered runtime is taken: the stand-in logs the DLL it is."""
    def started_from():
        run = Run({"DIRHOUND_STANDIN_FAIL": "create"})
        run.wait(60)
        m = re.search(r"^module (.*)$", run.standin_log(), re.M)
        return m and m.group(1)

    cases = [
        # (what is registered, the folder that must be used)
        ([("1.0.0.0", STABLE, r"HKEY_LOCAL_MACHINE\Software\Wow6432Node", "machine"),
          ("2.0.0.0", STABLE, r"HKEY_CURRENT_USER\Software", "user")], "machine"),
        ([("0.0.0.0", STABLE, r"HKEY_LOCAL_MACHINE\Software\Wow6432Node", "machine"),
          ("2.0.0.0", STABLE, r"HKEY_CURRENT_USER\Software", "user")], "user"),
        ([("1.0.0.0", BETA, r"HKEY_LOCAL_MACHINE\Software\Wow6432Node", "beta"),
          ("2.0.0.0", STABLE, r"HKEY_CURRENT_USER\Software", "user")], "user"),
        ([("1.0.0.0", BETA, r"HKEY_LOCAL_MACHINE\Software\Wow6432Node", "beta")], "beta"),
        ([("3.0.0.0", STABLE, r"HKEY_LOCAL_MACHINE\Software", "native")], "native"),
    ]
    for registered, want in cases:
        remove_runtimes()
        for version, channel, root, folder in registered:
            install_runtime(STANDIN, version, channel, root, folder)
        got = started_from()
        check(f"runtime search order: {', '.join(f for *_, f in registered)} gives {want}",
              got is not None and got.lower().startswith(f"c:\\runtimes\\{want}\\ebwebview\\x64\\"), got)


def settings_runs():
    """An older runtime offers fewer settings interfaces: the program asks
    for each, sets what it gets, and the window still opens."""
    for level in (3, 4, 5):
        run = Run({"DIRHOUND_STANDIN_SETTINGS": str(level)})
        try:
            run.connect()
            nav = run.page_loaded()
            state = run.cmd("state")
            want = dict(BASE_SETTINGS)
            for newer in range(4, level + 1):
                want.update(NEWER_SETTINGS[newer])
            v, c = state["view"], state["controller"]
            check(f"a runtime with settings up to {level}: each newer one asked for, those offered set, "
                  "and the page loads",
                  v["settings"] == want and v["settingsAsked"] == [4, 5, 6] and c["visible"]
                  and nav and nav["uri"] == ORIGIN + "/" and state["window"]["texts"] == [],
                  (v["settings"], v["settingsAsked"], c, nav))
            run.cmd("close")
        except Exception as ex:  # noqa: BLE001
            check(f"a runtime with settings up to {level}", False, repr(ex))
        run.wait(30)


def notice_text(state):
    texts = state["window"]["texts"]
    return texts[0] if len(texts) == 1 else None


def page_failure_runs():
    """A page that cannot be shown leaves a log line on standard error and a
    text in the window that says so, never an empty window."""
    # The navigation to the page fails.
    run = Run({"DIRHOUND_STANDIN_NAVIGATION": "fail:6"})
    try:
        run.connect()
        run.event(lambda e: e.get("event") == "navigate", timeout=30)
        text = wait_log(run, 10)
        state = run.cmd("state")
        notice = notice_text(state)
        check("a page that fails to load: the log line with the web error status",
              text == "the page failed to load: web error status 6", run.stderr())
        check("and the text in the window says so and where the line went, with the web view hidden",
              notice and "web error status 6" in notice and "standard error" in notice
              and not state["controller"]["visible"], (state["window"]["texts"], state["controller"]))
        run.cmd("show", how="minimize")
        run.cmd("show", how="restore")
        state = run.cmd("state")
        check("restoring the window keeps the web view hidden behind the text",
              not state["controller"]["visible"] and notice_text(state), state["controller"])
        run.cmd("close")
        check("the window still closes with status 0", run.wait(30) == 0, run.stderr())
    except Exception as ex:  # noqa: BLE001
        check("a page that fails to load", False, repr(ex))
        run.proc.kill()

    # Started without standard error: the line goes to a file in the
    # profile folder, and the text names it.
    for log_file in glob.glob(drive_c("users", "*", "AppData", "Roaming", "dirhound.exe", "dirhound.log")):
        os.remove(log_file)
    run = Run({"DIRHOUND_STANDIN_NAVIGATION": "fail:9"}, stderr=False)
    try:
        run.connect()
        run.event(lambda e: e.get("event") == "navigate", timeout=30)
        notice = None
        end = time.time() + 15
        while not notice and time.time() < end:
            notice = notice_text(run.cmd("state"))
            time.sleep(0.3)
        files = glob.glob(drive_c("users", "*", "AppData", "Roaming", "dirhound.exe", "dirhound.log"))
        content = open(files[0], encoding="utf-8").read() if files else ""
        check("without standard error the log line goes to dirhound.log in the profile folder, which the text names",
              notice and re.search(r"C:\\users\\[^\\]+\\AppData\\Roaming\\dirhound\.exe\\dirhound\.log", notice)
              and LOG_LINE.match(content) and LOG_LINE.match(content).group(1)
              == "the page failed to load: web error status 9", (notice, content))
        run.cmd("close")
        run.wait(30)
    except Exception as ex:  # noqa: BLE001
        check("a page that fails to load, without standard error", False, repr(ex))
        run.proc.kill()

    # The page loads but its bridge never says it is ready (a script error).
    run = Run()
    try:
        run.connect()
        run.event(lambda e: e.get("event") == "navigate", timeout=30)
        time.sleep(2)
        early = run.cmd("state")
        text = wait_log(run, 30)
        state = run.cmd("state")
        notice = notice_text(state)
        check("a page that loads but never says it is ready: nothing at first, then after a while the log line "
              "and the text",
              early["window"]["texts"] == [] and early["controller"]["visible"]
              and text and "did not start" in text and notice and "did not start" in notice
              and "standard error" in notice and not state["controller"]["visible"],
              (early["window"]["texts"], text, state["window"]["texts"]))
        run.post({"ready": True})
        time.sleep(0.5)
        state = run.cmd("state")
        check("a page that says it is ready after all takes the window back",
              state["window"]["texts"] == [] and state["controller"]["visible"], state)
        run.cmd("close")
        run.wait(30)
    except Exception as ex:  # noqa: BLE001
        check("a page that never says it is ready", False, repr(ex))
        run.proc.kill()

    # The renderer dies at every load.
    run = Run({"DIRHOUND_STANDIN_NAVIGATION": "none"})
    try:
        run.connect()
        run.event(lambda e: e.get("event") == "navigate", timeout=30)
        reloads = 0
        for _ in range(4):
            run.cmd("fail", kind=1)
            if run.event(lambda e: e.get("event") == "reload", timeout=3):
                reloads += 1
        text = wait_log(run, 10)
        state = run.cmd("state")
        check("a renderer that dies at every load is reloaded three times, then the log line and the text",
              reloads == 3 and text and "renderer exited 4 times" in text and notice_text(state)
              and "renderer exited 4 times" in notice_text(state), (reloads, run.stderr(), state["window"]["texts"]))
        run.cmd("close")
        run.wait(30)
    except Exception as ex:  # noqa: BLE001
        check("a renderer that dies at every load", False, repr(ex))
        run.proc.kill()


def wait_log(run, timeout):
    end = time.time() + timeout
    while time.time() < end:
        text = log_text(run)
        if text:
            return text
        time.sleep(0.3)
    return None


def override_runs():
    """Microsoft's overrides for every WebView2 app: environment variables,
    then policies (machine, then user; by executable name, then "*")."""
    policy_root = r"Software\Policies\Microsoft\Edge\WebView2"

    def set_policy(hive, setting, name, value):
        regedit(f"[{hive}\\{policy_root}\\{setting}]\n\"{name}\"=\"{value.replace(chr(92), chr(92) * 2)}\"\n\n")

    def clear_policies():
        regedit("".join(f"[-{hive}\\{policy_root}]\n\n" for hive in ("HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER")))

    def started(env):
        run = Run(dict(env, DIRHOUND_STANDIN_FAIL="create"))
        rc = run.wait(60)
        return rc, run.standin_log(), log_text(run)

    def module(log):
        m = re.search(r"^module (.*)$", log, re.M)
        return m.group(1).lower() if m else None

    remove_runtimes()
    clear_policies()
    install_runtime(STANDIN, "1.0.0.0", STABLE, r"HKEY_LOCAL_MACHINE\Software\Wow6432Node", "stable")
    install_runtime(STANDIN, "2.0.0.0", BETA, r"HKEY_LOCAL_MACHINE\Software\Wow6432Node", "beta")
    fixed = drive_c("fixed", "runtime")
    os.makedirs(os.path.join(fixed, "EBWebView", "x64"), exist_ok=True)
    shutil.copy(STANDIN, os.path.join(fixed, "EBWebView", "x64", "EmbeddedBrowserWebView.dll"))
    fixed_win = "C:\\fixed\\runtime"
    other_win = "C:\\fixed\\other"

    cases = [
        # (what, environment, policies, the runtime folder to be used)
        ("nothing set: the stable runtime", {}, [], "c:\\runtimes\\stable\\"),
        ("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: that fixed-version folder",
         {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": fixed_win}, [], "c:\\fixed\\runtime\\"),
        ("BrowserExecutableFolder policy for dirhound.exe, per user",
         {}, [("HKEY_CURRENT_USER", "BrowserExecutableFolder", "dirhound.exe", fixed_win)], "c:\\fixed\\runtime\\"),
        ("BrowserExecutableFolder policy for *, machine-wide",
         {}, [("HKEY_LOCAL_MACHINE", "BrowserExecutableFolder", "*", fixed_win)], "c:\\fixed\\runtime\\"),
        ("the machine's policy before the user's",
         {}, [("HKEY_LOCAL_MACHINE", "BrowserExecutableFolder", "*", fixed_win),
              ("HKEY_CURRENT_USER", "BrowserExecutableFolder", "dirhound.exe", other_win)], "c:\\fixed\\runtime\\"),
        ("a policy for another program is not ours",
         {}, [("HKEY_LOCAL_MACHINE", "BrowserExecutableFolder", "other.exe", fixed_win)], "c:\\runtimes\\stable\\"),
        ("the variable before the policy",
         {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": fixed_win},
         [("HKEY_LOCAL_MACHINE", "BrowserExecutableFolder", "*", other_win)], "c:\\fixed\\runtime\\"),
        ("WEBVIEW2_RELEASE_CHANNELS=1: beta only", {"WEBVIEW2_RELEASE_CHANNELS": "1"}, [], "c:\\runtimes\\beta\\"),
        ("ReleaseChannels policy 1,3: beta", {}, [("HKEY_CURRENT_USER", "ReleaseChannels", "*", "1,3")],
         "c:\\runtimes\\beta\\"),
        ("WEBVIEW2_CHANNEL_SEARCH_KIND=1: least stable first", {"WEBVIEW2_CHANNEL_SEARCH_KIND": "1"}, [],
         "c:\\runtimes\\beta\\"),
        ("WEBVIEW2_RELEASE_CHANNEL_PREFERENCE=1: least stable first",
         {"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE": "1"}, [], "c:\\runtimes\\beta\\"),
    ]
    for what, env, policies, want in cases:
        clear_policies()
        for hive, setting, name, value in policies:
            set_policy(hive, setting, name, value)
        rc, log, _ = started(env)
        got = module(log)
        type_ok = ("type=1" in log) == want.startswith("c:\\fixed")
        check(f"runtime override: {what}", got is not None and got.startswith(want) and type_ok, (got, log))
    clear_policies()

    rc, log, _ = started({"WEBVIEW2_USER_DATA_FOLDER": "C:\\profiles\\mine",
                          "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS": "--lang=de --disable-gpu"})
    check("WEBVIEW2_USER_DATA_FOLDER and WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS reach the runtime",
          "folder=C:\\profiles\\mine\n" in log and "options=set" in log
          and "arguments --lang=de --disable-gpu\n" in log, log)
    set_policy("HKEY_CURRENT_USER", "UserDataFolder", "dirhound.exe", "C:\\profiles\\policy")
    rc, log, _ = started({})
    check("the UserDataFolder policy reaches the runtime, and no options object without arguments",
          "folder=C:\\profiles\\policy\n" in log and "options=none" in log, log)
    clear_policies()

    for what, folder, words in [
        ("a fixed-version folder without the runtime", "C:\\fixed\\empty",
         "no Microsoft Edge WebView2 Runtime in the folder set for this program, C:\\fixed\\empty: 0x80070002"),
        ("Edge's own folder", "C:\\Program Files\\Microsoft\\Edge\\Application\\120.0",
         "Microsoft Edge's own folder, which WebView2 cannot use: 0x80070032"),
    ]:
        run = Run({"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": folder})
        rc = run.wait(60)
        text = log_text(run)
        check(f"runtime override naming {what}: status 1 and the log line says so",
              rc == 1 and text is not None and words in text, (rc, run.stderr()))
    shutil.rmtree(drive_c("fixed"), ignore_errors=True)
    remove_runtimes()


def missing_runs():
    remove_runtimes()
    run = Run(display=False)
    rc = run.wait(60)
    check("no runtime, no display: status 1 and the log line at once",
          rc == 1 and log_text(run) == "the Microsoft Edge WebView2 Runtime is not installed: "
          + log_text(run).split(": ", 1)[-1] and "0x80070002" in (log_text(run) or ""), (rc, run.stderr()))

    install_runtime(BROKEN, "9.9.9.9")
    run = Run()
    rc = run.wait(60)
    check("a runtime DLL without its entry point: status 1 and the log line",
          rc == 1 and "0x8007007F" in (log_text(run) or ""), (rc, run.stderr()))
    remove_runtimes()

    install_runtime(STANDIN, "121.0.1.2", arch="arm64")
    run = Run()
    rc = run.wait(60)
    check("a runtime registered with only its ARM64 files: status 1, said as such, not as missing",
          rc == 1 and (log_text(run) or "").startswith(
              "the Microsoft Edge WebView2 Runtime 121.0.1.2 is installed without the x64 files this program "
              "needs: 0x800700D8") and "not installed" not in run.stderr(), (rc, run.stderr()))
    remove_runtimes()


def message_box_runs():
    remove_runtimes()
    driver = os.path.join(BUILD, "dirhound_message_box_driver.exe")
    for answer in ("no", "yes"):
        before = len(started_programs())
        env = dict(os.environ, DIRHOUND_RECORD_FILE=winpath(RECORDS))
        out = subprocess.run(["wine", driver, winpath(os.path.join(APP, "dirhound.exe")), answer], env=env,
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=120).stdout.decode(errors="replace")
        texts = " ".join(l[6:] for l in out.splitlines() if l.startswith("text: "))
        if answer == "no":
            check("started from the desktop without a runtime, a message box says the runtime is needed",
                  "title: dirhound" in out and "Microsoft Edge WebView2 Runtime" in texts
                  and "0x80070002" in texts and "download page" in texts, out)
        started = wait_started(before + 1, timeout=10 if answer == "yes" else 2)[before:]
        want = [[BOOTSTRAPPER]] if answer == "yes" else []
        check(f"answering {answer}: status 1, and the download page opens only on yes",
              "status: 1" in out and started == want, (out, started))


def bridge_run():
    """The real page in Chromium against the real program: tests/windows/
    bridge.mjs is the stand-in runtime's browser and drives the page."""
    frontend = os.path.join(SOURCE, "frontend")
    # The page's checks may be installing the same tools at this moment:
    # one install at a time, under the lock frontend/test.sh takes too.
    subprocess.run(["flock", os.path.join(frontend, ".npm-ci.lock"), "sh", "-c",
                    "[ -d node_modules/playwright-core ] || npm ci --no-audit --no-fund"],
                   cwd=frontend, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
    tree = os.path.join(WORK, "bridge-tree")
    found = make_tree(tree, 20, 15)
    long_tree = os.path.join(WORK, "bridge-long")
    long_count = len(make_tree(long_tree, 300, 60))
    run = Run({"DIRHOUND_STANDIN_NAVIGATION": "none"})
    try:
        out = subprocess.run(
            ["node", os.path.join(SOURCE, "tests", "windows", "bridge.mjs"), str(run.port), RECORDS, winpath(tree),
             str(len(found)), winpath(long_tree), str(long_count), winpath(os.path.join(WORK, "no-such-root"))],
            stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
        lines = out.stdout.decode(errors="replace").splitlines()
        for line in lines:
            if line.startswith(("ok ", "FAIL ")):
                print(line.replace("ok ", "ok bridge: ", 1).replace("FAIL ", "FAIL bridge: ", 1), flush=True)
        global failures
        failures += sum(1 for l in lines if l.startswith("FAIL "))
        if out.returncode != 0 and not any(l.startswith("FAIL ") for l in lines):
            check("bridge run", False, (out.returncode, out.stderr.decode(errors="replace")[-800:]))
    except subprocess.TimeoutExpired:
        check("bridge run", False, "no end in 600 s")
    rc = run.wait(30)
    check("bridge: the window closes with status 0 and nothing on standard error", rc == 0 and not run.stderr(),
          (rc, run.stderr()))

    # The page broken on purpose: the log line and the text in the window.
    for mode, words in [("script", "the page loaded but did not start"),
                        ("refuse", "the page failed to load: web error status ")]:
        run = Run({"DIRHOUND_STANDIN_NAVIGATION": "none"})
        try:
            out = subprocess.run(
                ["node", os.path.join(SOURCE, "tests", "windows", "bridge.mjs"), str(run.port), RECORDS, "", "0", "",
                 "0", "", mode], stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
            lines = out.stdout.decode(errors="replace").splitlines()
            for line in lines:
                if line.startswith(("ok ", "FAIL ")):
                    print(line.replace("ok ", "ok bridge: ", 1).replace("FAIL ", "FAIL bridge: ", 1), flush=True)
            failures += sum(1 for l in lines if l.startswith("FAIL "))
            if out.returncode != 0 and not any(l.startswith("FAIL ") for l in lines):
                check(f"bridge run, page broken ({mode})", False,
                      (out.returncode, out.stderr.decode(errors="replace")[-800:]))
        except subprocess.TimeoutExpired:
            check(f"bridge run, page broken ({mode})", False, "no end in 300 s")
        rc = run.wait(30)
        text = log_text(run)
        check(f"bridge: a page broken on purpose ({mode}) leaves its log line, and the window still closes with 0",
              rc == 0 and text is not None and text.startswith(words), (rc, run.stderr()))


def main():
    os.makedirs(APP, exist_ok=True)
    shutil.copy(os.path.join(BUILD, "dirhound.exe"), APP)
    # Explorer and the browser: the recorder. Explorer is the one in the
    # Windows folder (Wine's desktop runs system32's); one beside the
    # program, first on the search path, records nothing and must not be
    # taken. The browser is the handler of http and https addresses.
    recorder = os.path.join(BUILD, "dirhound_record_command_line.exe")
    shutil.copy(recorder, os.path.join(PREFIX, "drive_c", "windows", "explorer.exe"))
    shutil.copy(os.path.join(BUILD, "dirhound_ctrl_c_driver.exe"), os.path.join(APP, "explorer.exe"))
    command = '\\"' + winpath(recorder).replace("\\", "\\\\") + '\\" \\"%1\\"'
    regedit("".join(f"[HKEY_CLASSES_ROOT\\{scheme}\\shell\\open\\command]\n@=\"{command}\"\n\n"
                    for scheme in ("http", "https")))

    remove_runtimes()
    install_runtime(STANDIN, "120.0.2210.91")
    runs = [main_run, searches_in_a_row_run, bridge_run, browser_twice_run, failing_runs, two_windows_run, dpi_run,
            settings_runs, page_failure_runs, loader_runs, override_runs, missing_runs, message_box_runs]
    for run in runs:
        if not ONLY or run.__name__ in ONLY:
            run()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
