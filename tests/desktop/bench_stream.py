"""Desktop speed figures, measured on the real program under Xvfb:

- first paint: from the program's start to the page's first contentful paint;
- memory: resident and proportional set size of the program and its WebKit
  helper processes with one idle window;
- streaming: a real walk of a tree with DIRHOUND_BENCH_FILES files (default
  1,000,000), started from the page's Search button; every result must reach
  the page, the search's done event must come last, and the page must answer
  a ping (a call to the back end, and a timer) within 100 ms throughout.

Run through run.sh: tests/desktop/run.sh build/dirhound --bench
"""

import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import Driver, driver_env, free_port, wait_until  # noqa: E402

BINARY = os.path.abspath(os.environ.get("DIRHOUND_BINARY", "build/dirhound"))
FILES = int(os.environ.get("DIRHOUND_BENCH_FILES", "1000000"))
PER_DIR = 1000


def make_tree():
    base = "/dev/shm" if os.access("/dev/shm", os.W_OK) else tempfile.gettempdir()
    root = os.path.join(base, "dirhound-bench-%d" % FILES)
    marker = os.path.join(root, ".complete")
    if os.path.exists(marker):
        return root
    t0 = time.time()
    for i in range(FILES):
        d = os.path.join(root, "d%04d" % (i // PER_DIR))
        if i % PER_DIR == 0:
            os.makedirs(d, exist_ok=True)
        os.close(os.open(os.path.join(d, "f%07d.dat" % i), os.O_CREAT | os.O_WRONLY, 0o644))
    open(marker, "w").close()
    print("tree of %d files made in %.1f s at %s" % (FILES, time.time() - t0, root))
    return root


def process_tree(pid):
    """pid and every descendant."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            continue
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def memory(pid):
    """(rss, pss) in KiB summed over the process tree, with the names."""
    rss = pss = 0
    names = []
    for p in process_tree(pid):
        try:
            with open("/proc/%d/smaps_rollup" % p) as f:
                for line in f:
                    k, v = line.split(":", 1)
                    if k == "Rss":
                        rss += int(v.split()[0])
                    elif k == "Pss":
                        pss += int(v.split()[0])
            with open("/proc/%d/comm" % p) as f:
                names.append(f.read().strip())
        except OSError:
            pass
    return rss, pss, names


# In the page: record every event (then hand it to the page's own handler),
# and ping every 50 ms: a call to the back end and the lateness of a timer.
MONITOR = """
window.__bench = {events: 0, results: 0, doneIndex: -1, resultsAfterDone: 0, ids: new Set(),
                  pingMax: 0, pings: 0, pingTimes: [], inflight: new Set(), spikes: [], t0: performance.now(), dispatchMax: 0, slowDispatch: [], lagMax: 0, finalMatches: -1, lastProgress: null};
const b = window.__bench;
const orig = window.__dirhoundReceive;
window.__dirhoundReceive = (text) => {
  const batch = JSON.parse(text).events;
  for (const [name, data] of batch) {
    b.events++;
    b.ids.add(data.id);
    if (name === 'search-results') {
      if (b.doneIndex >= 0) b.resultsAfterDone++;
      b.results += data.entries.length / 5;
    } else if (name === 'search-progress') {
      b.lastProgress = data;
    } else if (name === 'search-done') {
      b.doneIndex = b.events;
      b.finalMatches = b.lastProgress ? b.lastProgress.matches : -1;
      b.doneAt = performance.now();
    }
  }
  const t = performance.now();
  const r = orig(text);
  const d = performance.now() - t;
  b.dispatchMax = Math.max(b.dispatchMax, d);
  if (d > 30) b.slowDispatch.push([Math.round(t - b.t0), Math.round(d), batch.length]);
  return r;
};
const port = window.webkit.messageHandlers.dirhound;
let expected = performance.now() + 50;
b.timer = setInterval(() => {
  const now = performance.now();
  b.lagMax = Math.max(b.lagMax, now - expected);
  if (now - expected > 30) b.spikes.push([Math.round(now - b.t0), Math.round(now - expected), b.results]);
  expected = now + 50;
  const t = performance.now();
  b.inflight.add(t);
  port.postMessage({op: 'IsRunning', args: ['ping']}).then(() => {
    b.inflight.delete(t);
    b.pings++;
    b.pingMax = Math.max(b.pingMax, performance.now() - t);
    b.pingTimes.push(performance.now() - t);
  });
}, 50);
return true;
"""


def main():
    root = make_tree()
    address = "127.0.0.1:%d" % free_port()
    env = driver_env({"WEBKIT_INSPECTOR_SERVER": address})
    log = tempfile.TemporaryFile()
    started_epoch_ms = time.time() * 1000
    app = subprocess.Popen([BINARY], env=env, stdout=log, stderr=subprocess.STDOUT)
    driver = None
    try:
        def attach():
            nonlocal driver
            try:
                driver = Driver(env=env, target=address)
                return driver.session({})
            except Exception:
                if driver:
                    driver.stop()
                driver = None
                return None

        s = wait_until(attach, timeout=30, interval=0.1, what="the driver")
        wait_until(lambda: s.execute("return document.readyState") == "complete", what="the page")
        paint = wait_until(lambda: s.execute("""
const e = performance.getEntriesByType('paint').find((p) => p.name === 'first-contentful-paint')
       || performance.getEntriesByType('paint')[0];
return e ? performance.timeOrigin + e.startTime : null;"""), timeout=10, what="a paint entry")
        first_paint_ms = paint - started_epoch_ms

        time.sleep(3)  # idle
        rss, pss, names = memory(app.pid)

        s.execute(MONITOR)
        s.execute("document.getElementById('root').value = arguments[0];"
                  "document.getElementById('type').value = 'file';", root)
        t0 = time.time()
        s.click("#go")
        wait_until(lambda: s.execute("return window.__bench.doneIndex >= 0"), timeout=600, interval=0.5,
                   what="search-done")
        # Let the pings that were in flight settle, then read the figures.
        time.sleep(0.3)
        b = json.loads(s.execute("""
const b = window.__bench; clearInterval(b.timer);
for (const t of b.inflight) b.pingMax = Math.max(b.pingMax, performance.now() - t);
return JSON.stringify({events: b.events, results: b.results, doneIndex: b.doneIndex,
  resultsAfterDone: b.resultsAfterDone, ids: [...b.ids], pingMax: b.pingMax, pings: b.pings, pingTimes: b.pingTimes,
  lagMax: b.lagMax, spikes: b.spikes, dispatchMax: b.dispatchMax, slowDispatch: b.slowDispatch, finalMatches: b.finalMatches,
  status: document.getElementById('status').textContent,
  count: document.getElementById('count').textContent,
  rows: document.querySelectorAll('#results .row').length});"""))
        wall = time.time() - t0
        rss_after, pss_after, _ = memory(app.pid)

        print("first paint after start: %.0f ms" % first_paint_ms)
        print("memory with one idle window: RSS %.1f MiB, PSS %.1f MiB over %d processes (%s)"
              % (rss / 1024, pss / 1024, len(names), ", ".join(names)))
        print("streamed %d results in %d events; %s; page says %r, %r; %.1f s wall"
              % (b["results"], b["events"], "done last" if b["doneIndex"] == b["events"] else "DONE NOT LAST",
                 b["status"], b["count"], wall))
        print("page answered %d pings, slowest %.0f ms; timer lateness at most %.0f ms"
              % (b["pings"], b["pingMax"], b["lagMax"]))
        pt = sorted(b["pingTimes"]) or [0]
        print("ping round trips: median %.0f ms, 99th percentile %.0f ms, %d of %d over 100 ms"
              % (pt[len(pt) // 2], pt[min(len(pt) - 1, int(len(pt) * 0.99))], sum(t > 100 for t in pt), len(pt)))
        print("timer lateness over 30 ms (ms since start, ms late, results so far):", b["spikes"][:40])
        print("page's own handling of one script: at most %.0f ms; over 30 ms:" % b["dispatchMax"], b["slowDispatch"][:20])
        print("memory after the search (1M results held by the page): RSS %.1f MiB, PSS %.1f MiB"
              % (rss_after / 1024, pss_after / 1024))
        ok = (b["results"] == FILES and b["finalMatches"] == FILES and b["doneIndex"] == b["events"]
              and b["resultsAfterDone"] == 0 and len(b["ids"]) == 1 and b["pingMax"] < 100
              and b["lagMax"] < 100)
        print("RESULT:", "PASS" if ok else "FAIL")
        s.close_window()
        code = app.wait(30)
        print("exit status after closing the window: %d" % code)
        return 0 if ok and code == 0 else 1
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()
        if driver:
            driver.stop()
        log.close()


if __name__ == "__main__":
    sys.exit(main())
