"""A small W3C WebDriver client for WebKitWebDriver, standard library only."""

import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import results_wire  # noqa: E402


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriverError(Exception):
    pass


class Driver:
    """One WebKitWebDriver process. `target` attaches to a running program
    (its WEBKIT_INSPECTOR_SERVER address) instead of starting one."""

    def __init__(self, env=None, target=None):
        self.port = free_port()
        args = ["WebKitWebDriver", "--port=%d" % self.port]
        if target:
            args.append("--target=%s" % target)
        self.log = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(args, env=env, stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.time() + 20
        while True:
            try:
                self.request("GET", "/status")
                break
            except (urllib.error.URLError, ConnectionError):
                if time.time() > deadline or self.proc.poll() is not None:
                    raise WebDriverError("WebKitWebDriver did not start")
                time.sleep(0.05)

    def request(self, method, path, body=None, timeout=120):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(
            "http://127.0.0.1:%d%s" % (self.port, path),
            data=data,
            method=method,
            headers={"Content-Type": "application/json; charset=utf-8"},
        )
        try:
            with urllib.request.urlopen(req, timeout=timeout) as resp:
                return json.loads(resp.read() or b"null").get("value")
        except urllib.error.HTTPError as e:
            payload = json.loads(e.read() or b"{}").get("value", {})
            raise WebDriverError("%s %s: %s: %s" % (method, path, payload.get("error"), payload.get("message")))

    def session(self, capabilities):
        value = self.request("POST", "/session", {"capabilities": {"alwaysMatch": capabilities}})
        return Session(self, value["sessionId"], value["capabilities"])

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()


class Session:
    def __init__(self, driver, sid, capabilities):
        self.driver = driver
        self.sid = sid
        self.capabilities = capabilities

    def cmd(self, method, path, body=None, timeout=120):
        return self.driver.request(method, "/session/%s%s" % (self.sid, path), body, timeout)

    def title(self):
        return self.cmd("GET", "/title")

    def url(self):
        return self.cmd("GET", "/url")

    def navigate(self, url):
        return self.cmd("POST", "/url", {"url": url})

    def window_rect(self):
        return self.cmd("GET", "/window/rect")

    def execute(self, script, *args):
        return self.cmd("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args, timeout=120):
        return self.cmd("POST", "/execute/async", {"script": script, "args": list(args)}, timeout)

    def find(self, css):
        value = self.cmd("POST", "/element", {"using": "css selector", "value": css})
        return next(iter(value.values()))

    def click(self, css):
        self.cmd("POST", "/element/%s/click" % self.find(css), {})

    def text(self, css):
        return self.cmd("GET", "/element/%s/text" % self.find(css))

    def text_content(self, css):
        return self.execute("return document.querySelector(arguments[0]).textContent", css)

    def screenshot(self):
        return self.cmd("GET", "/screenshot")

    def close_window(self):
        return self.cmd("DELETE", "/window")

    def delete(self):
        try:
            self.cmd("DELETE", "", timeout=30)
        except (WebDriverError, OSError):
            pass

    # ---- the page's channel to the back end ----

    CALL = """
const [op, args, done] = arguments;
let reply;
try {
  reply = window.webkit.messageHandlers.dirhound.postMessage({op, args});
} catch (e) {
  done({thrown: String(e && e.message || e)});
  return;
}
Promise.resolve(reply).then(
  (v) => done({ok: v === undefined ? null : v}),
  (e) => done({err: String(e && e.message !== undefined ? e.message : e)}));
"""

    def call(self, op, *args):
        """Calls a back-end operation through the page's channel; returns
        ("ok", value) or ("err", message)."""
        r = self.execute_async(self.CALL, op, list(args))
        return next(iter(r.items()))

    def call_raw(self, js_message):
        """Posts a message built by a script expression; returns the same
        tuple as call, or ("thrown", text) when postMessage itself threw."""
        script = (
            "const done = arguments[0]; let reply; try { reply = window.webkit.messageHandlers.dirhound.postMessage("
            + js_message
            + "); } catch (e) { done({thrown: String(e && e.message || e)}); return; }"
            " Promise.resolve(reply).then((v) => done({ok: v === undefined ? null : v}),"
            " (e) => done({err: String(e && e.message !== undefined ? e.message : e)}));"
        )
        r = self.execute_async(script)
        return next(iter(r.items()))

    # Records every event the back end delivers, in order and as it
    # travelled, in window.__rec, then hands the batch on to the page.
    RECORD = """
if (!window.__rec) {
  window.__rec = [];
  window.__batches = 0;
  const orig = window.__dirhoundReceive;
  window.__dirhoundReceive = (batch) => {
    const b = JSON.parse(batch);
    window.__batches++;
    for (const pair of b.events) window.__rec.push(pair);
    if (orig) return orig(batch);
  };
}
return typeof window.__dirhoundReceive;
"""

    def record_events(self):
        return self.execute(self.RECORD)

    def events(self, search_id, keep=("id",)):
        """The recorded events of one search, as (name, data); the data of
        "search-results" read with results_wire as {id, paths, sample}."""
        # Through JSON text: the driver's own serialisation loses the key order.
        recorded = json.loads(self.execute(
            """
const id = arguments[0];
return JSON.stringify(window.__rec.filter((p) => p[1] && p[1].id === id));
""",
            search_id,
        ))
        out = []
        for name, data in recorded:
            if name == "search-results":
                rs = results_wire.records(data)
                data = {"id": data["id"], "paths": [r["path"] for r in rs], "sample": rs[0] if rs else None}
            out.append([name, data])
        return out


def wait_until(fn, timeout=30, interval=0.05, what="condition"):
    deadline = time.time() + timeout
    while True:
        v = fn()
        if v:
            return v
        if time.time() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(interval)


def driver_env(extra=None):
    env = dict(os.environ)
    env["DIRHOUND_AUTOMATION"] = "1"
    if extra:
        env.update(extra)
    return env
