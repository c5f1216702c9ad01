#!/usr/bin/env python3
"""The window against the command line, for the same search.

    python3 bench/window_bench.py [-r ROUNDS] [-b build/dirhound] [--name a]
                                  [--sort found,name] [--frames [--tasks]] ROOT

Starts the program's window under a display of its own (Xvfb), drives it
through WebKitWebDriver and, in interleaved rounds, times

- the command line: `dirhound -quiet -size -skip-hidden ROOT NAME`, output
  to /dev/null (the page's default options: files, size and date, hidden
  skipped);
- the window: a click on Search with the root and name typed in, until the
  status reads "Done in" (taken in the page: the click event and the status
  change, both on the page's clock);

and reads the CPU time that the web view's process (WebKitWebProcess) and
the program's own process spent on each search. Every round checks that
the page took every result: the count shown equals the command line's
number of lines. Prints each round and the medians.

--sort KEYS: the sort keys of the list ("found", "name", "size", "date"),
chosen before the click; each round searches once per key. For each it
also takes the time from the click to the first frame drawn after "Done in"
(the final order is on screen then), and from the start of the delivery
that brought the done event to that frame, and checks that order: the rows at ten
places of the list, read from the page, are in the key's order (names by
the locale's collator, base sensitivity, numeric), both within a place and
from one place to the next. With --frames, the longest gap between frames
while results stream; with --tasks as well, each gap over 40 ms with the
page's callbacks that ran in it (event deliveries, timers, animation
frames) and how long each took, so that a long gap can be told apart as
the page's own work or time the page did not have.

Needs Xvfb, WebKitWebDriver and python3 (scripts/bootstrap.sh test).
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(REPO, "tests", "desktop"))
from bench_stream import process_tree  # noqa: E402
from webdriver import Driver, driver_env, free_port, wait_until  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")

# In the page: the time of the click on Search, the time the status first
# reads "Done in", and (when asked: a frame loop costs the web process some
# CPU of its own) the longest gap between two animation frames meanwhile.
MONITOR = """
const m = window.__windowBench = {click: 0, done: 0, status: '', gapMax: 0, frames: 0, watchFrames: arguments[0]};
document.getElementById('go').addEventListener('click', () => {
  m.click = performance.now(); m.done = 0; m.gapMax = 0; m.frames = 0; m.last = m.click;
  m.gaps = []; if (m.tasks) m.tasks.length = 0;
  m.deliveries = 0; m.bytes = 0; m.waited = 0; m.handled = 0; m.lastEnd = 0;
  if (!m.watchFrames) return;
  const frame = (t) => {
    const now = performance.now();
    m.gapMax = Math.max(m.gapMax, now - m.last);
    if (m.tasks && now - m.last > 40) m.gaps.push([Math.round(m.last - m.click), Math.round(now - m.last)]);
    m.last = now;
    m.frames++;
    if (!m.done) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}, true);
// Each delivery of events: its size and how long the page waited for it
// since it handled the one before.
// With --tasks: every callback the page runs while results stream (batch
// deliveries, timers, animation frames), its start and length, so that a
// long gap between frames can be laid against what ran in it.
if (arguments[1]) {
  m.tasks = [];
  const timed = (kind, fn) => function (...args) {
    const t = performance.now();
    try { return fn.apply(this, args); } finally {
      const d = performance.now() - t;
      if (m.click && !m.done && d >= 1) m.tasks.push([kind, Math.round(t - m.click), Math.round(d * 10) / 10]);
    }
  };
  const st = window.setTimeout;
  window.setTimeout = (fn, ms, ...rest) => st(typeof fn === 'function' ? timed('timer', fn) : fn, ms, ...rest);
  const raf = window.requestAnimationFrame;
  window.requestAnimationFrame = (fn) => raf(timed('frame', fn));
  const rcv = window.__dirhoundReceive;
  if (rcv) window.__dirhoundReceive = timed('batch', rcv);
}
const receive = window.__dirhoundReceive;
if (receive) {
  window.__dirhoundReceive = (batch) => {
    const t = performance.now();
    m.recvStart = t;
    if (m.click && !m.done) {
      m.deliveries = (m.deliveries || 0) + 1;
      m.bytes = (m.bytes || 0) + batch.length;
      m.waited = (m.waited || 0) + (m.lastEnd ? t - m.lastEnd : 0);
    }
    const r = receive(batch);
    m.lastEnd = performance.now();
    m.handled = (m.handled || 0) + (m.lastEnd - t);
    return r;
  };
}
// The done event sorts the list in the same task that writes "Done in";
// the rows of the final order are drawn in the next frame. doneArrived: the
// start of the delivery that brought the done event (this observer runs as
// that delivery ends).
new MutationObserver(() => {
  const t = document.getElementById('status').textContent;
  if (!m.done && m.click && t.startsWith('Done in')) {
    m.done = performance.now(); m.status = t; m.final = 0; m.doneArrived = m.recvStart || m.done;
    requestAnimationFrame(() => { m.final = performance.now(); });
  }
}).observe(document.getElementById('status'), {childList: true, characterData: true, subtree: true});
return true;
"""


# Reads the rows at ten places of the list and checks their order by the
# chosen key: each place's rows and the places one after another. Answers
# null when in order, else a description of the first pair out of order.
CHECK_ORDER = """
const [key, ascending, done] = arguments;
(async () => {
const list = document.getElementById('results');
// The user's locale; under the POSIX locale the language's own rules, as the page does.
const options = {sensitivity: 'base', numeric: true};
let collator = new Intl.Collator(undefined, options);
const locale = collator.resolvedOptions().locale;
if (/-u-(?:.*-)?va-posix\\b/.test(locale)) collator = new Intl.Collator(locale.replace(/-u-.*$/, ''), options);
const rowH = list.querySelector('.row') ? list.querySelector('.row').offsetHeight : 28;
const total = Math.round(list.scrollHeight / rowH);
const value = (r) => {
  const meta = r.querySelector('.row-meta').textContent;
  return {name: r.querySelector('.row-name').textContent, meta, index: Number(r.dataset.index)};
};
const seen = [];
const frame = () => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
for (let k = 0; k <= 10; k++) {
  list.scrollTop = Math.floor((total - 1) * k / 10) * rowH;
  await frame();
  const rows = [...list.querySelectorAll('.row')].map(value).sort((a, b) => a.index - b.index);
  for (const r of rows) if (!seen.length || seen[seen.length - 1].index < r.index) seen.push(r);
}
list.scrollTop = 0;
if (key !== 'name') return null;
for (let i = 1; i < seen.length; i++) {
  const c = collator.compare(seen[i - 1].name, seen[i].name);
  if (ascending ? c > 0 : c < 0) return `rows ${seen[i - 1].index} ${seen[i - 1].name} and ${seen[i].index} ${seen[i].name}`;
}
return null;
})().then(done, (e) => done(String(e)));
"""


def comm(pid):
    with open("/proc/%d/comm" % pid) as f:
        return f.read().strip()


def cpu_seconds(pid):
    """User plus system time of a whole process, its ended threads included
    (in clock ticks of 10 ms)."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def start_display():
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(r)
    return xvfb, ":" + number.decode().strip()


def run_cli(binary, root, name):
    t0 = time.perf_counter()
    out = subprocess.run([binary, "-quiet", "-size", "-skip-hidden", root, name], stdout=subprocess.PIPE,
                         check=True).stdout
    return time.perf_counter() - t0, out.count(b"\n")


class Window:
    def __init__(self, binary, display, frames=False, tasks=False):
        self.address = "127.0.0.1:%d" % free_port()
        env = driver_env({"WEBKIT_INSPECTOR_SERVER": self.address, "DISPLAY": display})
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.log = tempfile.TemporaryFile()
        self.app = subprocess.Popen([binary], env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.driver = None

        def attach():
            try:
                self.driver = Driver(env=env, target=self.address)
                return self.driver.session({})
            except Exception:
                if self.driver:
                    self.driver.stop()
                self.driver = None
                return None

        self.s = wait_until(attach, timeout=60, interval=0.2, what="the driver")
        wait_until(lambda: self.s.execute("return document.readyState") == "complete", what="the page")
        wait_until(lambda: self.web_process() is not None, what="the web process")
        self.s.execute(MONITOR, frames, tasks)

    def web_process(self):
        for p in process_tree(self.app.pid):
            try:
                if comm(p).startswith("WebKitWebProces"):
                    return p
            except OSError:
                pass
        return None

    def set_sort(self, key):
        self.s.execute("const k = document.getElementById('sort-key'); k.value = arguments[0];"
                       "k.dispatchEvent(new Event('change'));", key)

    def search(self, root, name, key=None):
        s = self.s
        s.execute("document.getElementById('root').value = arguments[0];"
                  "document.getElementById('name').value = arguments[1];", root, name)
        web = self.web_process()
        web0, app0 = cpu_seconds(web), cpu_seconds(self.app.pid)
        s.click("#go")
        m = wait_until(lambda: (lambda v: v if v["done"] else None)(s.execute("return window.__windowBench")),
                       timeout=600, interval=0.05, what="Done in")
        web1, app1 = cpu_seconds(web), cpu_seconds(self.app.pid)
        count = s.execute("return document.getElementById('count').textContent")
        m = wait_until(lambda: (lambda v: v if v.get("final") else None)(s.execute("return window.__windowBench")),
                       timeout=60, interval=0.05, what="the frame after Done in")
        order_fault = s.execute_async(CHECK_ORDER, key or "found", True) if key else None
        return {
            "final": (m["final"] - m["click"]) / 1000,
            "final_after_done_ms": m["final"] - m["doneArrived"],
            "order_fault": order_fault,
            "window": (m["done"] - m["click"]) / 1000,
            "status": m["status"],
            "count": int("".join(ch for ch in count if ch.isdigit()) or 0),
            "web_cpu": web1 - web0,
            "app_cpu": app1 - app0,
            "gap_max_ms": m["gapMax"],
            "deliveries": m.get("deliveries", 0),
            "mb": m.get("bytes", 0) / 1e6,
            "waited_s": m.get("waited", 0) / 1000,
            "handled_s": m.get("handled", 0) / 1000,
            "gaps": m.get("gaps", []),
            "tasks": m.get("tasks") or [],
        }

    def close(self):
        try:
            self.s.close_window()
            self.app.wait(30)
        except Exception:
            pass
        if self.app.poll() is None:
            self.app.kill()
            self.app.wait()
        if self.driver:
            self.driver.stop()
        self.log.close()


def print_gaps(w, over=40):
    """Each gap between frames longer than `over` ms, with the page's
    callbacks that ran in it (kind, start after the click, ms)."""
    for start, length in w["gaps"]:
        if length <= over:
            continue
        inside = [t for t in w["tasks"] if t[1] + t[2] > start and t[1] < start + length]
        busy = sum(t[2] for t in inside)
        print("    gap %d ms at %d ms: page callbacks %.0f ms: %s" % (
            length, start, busy, ", ".join("%s %.1f" % (t[0], t[2]) for t in inside)), flush=True)


def sort_rounds(win, binary, root, name, keys, rounds, frames):
    """Each round: the command line once, then the window once per key,
    the keys in turn first. Returns the rounds of each key."""
    by_key = {k: [] for k in keys}
    for i in range(rounds):
        cli, lines = run_cli(binary, root, name)
        order = keys[i % len(keys):] + keys[:i % len(keys)]
        for key in order:
            win.set_sort(key)
            w = win.search(root, name, key)
            w.update(cli=cli, lines=lines)
            by_key[key].append(w)
            print("round %d, %s order: command line %.2f s, window %.2f s to \"Done in\", %.2f s to the final order "
                  "(%.0f ms after the done event came), %d of %d results%s, order %s"
                  % (i + 1, key, cli, w["window"], w["final"], w["final_after_done_ms"], w["count"], lines,
                     ", longest frame gap %.0f ms" % w["gap_max_ms"] if frames else "",
                     "right" if w["order_fault"] is None else "WRONG: " + w["order_fault"]), flush=True)
            print_gaps(w)
    ok = True
    for key, rs in by_key.items():
        med = lambda k: statistics.median(r[k] for r in rs)  # noqa: E731
        complete = all(r["count"] == r["lines"] for r in rs)
        right = all(r["order_fault"] is None for r in rs)
        ok = ok and complete and right
        print("%s order, median of %d rounds: command line %.2f s, click to \"Done in\" %.2f s, click to final order "
              "%.2f s (%.0f to %.0f ms after the done event came)%s; every result shown: %s; order right: %s"
              % (key, len(rs), med("cli"), med("window"), med("final"),
                 min(r["final_after_done_ms"] for r in rs), max(r["final_after_done_ms"] for r in rs),
                 ", longest frame gap %.0f ms (rounds: %s)" % (max(r["gap_max_ms"] for r in rs),
                                                              " ".join("%.0f" % r["gap_max_ms"] for r in rs))
                 if frames else "", "yes" if complete else "NO", "yes" if right else "NO"))
    return by_key, ok


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("root")
    ap.add_argument("-b", "--binary", default=os.path.join(REPO, "build", "dirhound"))
    ap.add_argument("-r", "--rounds", type=int, default=5)
    ap.add_argument("--name", default="a")
    ap.add_argument("--frames", action="store_true", help="also watch the gaps between animation frames")
    ap.add_argument("--sort", help="sort keys to compare, e.g. found,name: the time to the final order and its check")
    ap.add_argument("--tasks", action="store_true",
                    help="with --frames: list each frame gap over 40 ms with the page's callbacks that ran in it")
    ap.add_argument("--json", action="store_true", help="print the rounds as JSON as well")
    a = ap.parse_args()
    binary = os.path.abspath(a.binary)
    root = os.path.abspath(a.root)

    xvfb, display = start_display()
    win = None
    try:
        win = Window(binary, display, a.frames, a.tasks)
        # Warm-up: the tree in the page cache, the page's code compiled.
        run_cli(binary, root, a.name)
        win.search(root, a.name)
        if a.sort:
            keys = [k.strip() for k in a.sort.split(",") if k.strip()]
            by_key, ok = sort_rounds(win, binary, root, a.name, keys, a.rounds, a.frames)
            if a.json:
                print(json.dumps(by_key))
            return 0 if ok else 1
        rounds = []
        for i in range(a.rounds):
            # Alternate which goes first, so that a slow stretch of a shared
            # machine falls on both.
            if i % 2 == 0:
                cli, lines = run_cli(binary, root, a.name)
                w = win.search(root, a.name)
            else:
                w = win.search(root, a.name)
                cli, lines = run_cli(binary, root, a.name)
            w.update(cli=cli, lines=lines, ratio=w["window"] / cli, web_us=w["web_cpu"] / max(lines, 1) * 1e6)
            rounds.append(w)
            print("round %d: command line %.2f s, window %.2f s (%.2fx; %s), web process %.2f s CPU = %.1f us/result, "
                  "program %.2f s CPU, %d of %d results%s; %d deliveries (%.1f MB), handled in %.2f s, waited %.2f s"
                  % (i + 1, cli, w["window"], w["ratio"], w["status"], w["web_cpu"], w["web_us"], w["app_cpu"],
                     w["count"], lines, ", longest frame gap %.0f ms" % w["gap_max_ms"] if a.frames else "",
                     w["deliveries"], w["mb"], w["handled_s"], w["waited_s"]), flush=True)
        med = lambda k: statistics.median(r[k] for r in rounds)  # noqa: E731
        complete = all(r["count"] == r["lines"] for r in rounds)
        print("median of %d rounds: command line %.2f s, window %.2f s, ratio %.2f, web process %.1f us/result "
              "(%.2f s), program %.2f s CPU, longest frame gap %.0f ms; every result shown: %s"
              % (len(rounds), med("cli"), med("window"), med("ratio"), med("web_us"), med("web_cpu"), med("app_cpu"),
                 max(r["gap_max_ms"] for r in rounds), "yes" if complete else "NO"))
        if a.json:
            print(json.dumps(rounds))
        return 0 if complete else 1
    finally:
        if win:
            win.close()
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    sys.exit(main())
