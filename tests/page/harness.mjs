// Shared set-up for the page tests: a static server over frontend/dist, a
// headless Chromium, and a stand-in for the desktop shell (WebKitGTK's
// channel: calls through window.webkit.messageHandlers.dirhound, event
// batches through window.__dirhoundReceive).
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { join, normalize, extname, dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
import { before, after } from 'node:test';
import { encodeResults } from '../../frontend/src/wire.js';

const here = dirname(fileURLToPath(import.meta.url));
export const frontendDir = resolve(here, '../../frontend');
export const distDir = join(frontendDir, 'dist');

const require = createRequire(join(frontendDir, 'package.json'));
const { chromium } = require('playwright-core');

export const CHROMIUM = process.env.DIRHOUND_CHROMIUM || '/usr/bin/chromium';
export const CSP = "default-src 'self'; script-src 'self'; style-src 'self'";

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
};

// Serves dir on 127.0.0.1 at a free port, with the page's content security policy.
export async function startServer(dir = distDir) {
  const server = createServer(async (req, res) => {
    let path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (path === '/') path = '/index.html';
    const file = normalize(join(dir, path));
    if (!file.startsWith(dir + '/') || !existsSync(file)) {
      res.writeHead(404).end('not found');
      return;
    }
    const body = await readFile(file);
    res.writeHead(200, {
      'Content-Type': TYPES[extname(file)] || 'application/octet-stream',
      'Content-Security-Policy': CSP,
      'Cache-Control': 'no-store',
    });
    res.end(body);
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}/`, close: () => new Promise((ok) => server.close(ok)) };
}

export async function launchBrowser() {
  if (!existsSync(CHROMIUM)) throw new Error(`${CHROMIUM} is missing (apt-get install chromium)`);
  return chromium.launch({
    executablePath: CHROMIUM,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// The stand-in shell channel, installed before any page script runs. Every
// call is recorded in __fake.calls; __fake.rules maps an operation to a
// function of its arguments whose value (or thrown value, or promise) is the
// answer. __fake.hold(op) makes the next calls of op wait until released.
// cfg.shell picks the channel: "webkit" (WebKitGTK's, the default),
// "webview" (WebView2's window.chrome.webview, messages both ways) or "both".
function installFakeShell(cfg) {
  const calls = [];
  const held = [];
  const rules = {
    Start: (req) => req.id,
    Cancel: () => null,
    IsRunning: () => false,
    About: () => ({
      name: 'dirhound',
      version: '1.2.0',
      copyright: '(c) 2024 Example Maker',
      url: 'https://example.test/dirhound',
    }),
    Version: () => 'dirhound 1.2.0',
    RevealInExplorer: () => null,
    CopyToClipboard: () => null,
    PickRoot: () => {
      throw 'cancelled by user';
    },
    OpenURL: () => null,
  };
  // Fixed answers given at start-up (the page's policy forbids eval, so they are data).
  for (const [op, a] of Object.entries(cfg.answers || {})) {
    if ('error' in a) {
      rules[op] = () => {
        throw a.plain ? a.error : new Error(a.error);
      };
    } else {
      rules[op] = () => a.value;
    }
  }
  const holding = new Set(cfg.hold || []);
  const shell = cfg.shell || 'webkit';
  const fake = {
    calls,
    rules,
    held,
    hold(op) {
      holding.add(op);
    },
    release(op) {
      holding.delete(op);
    },
    callsOf(op) {
      return calls.filter((c) => c.op === op);
    },
    // Delivers [name, data] pairs as one batch, the way the shell does;
    // results travel as the back end writes them (src/desktop/events.cpp),
    // written with the page's own codec (frontend/src/wire.js).
    dispatch(events) {
      const batch = fake.encode(events);
      if (shell === 'webview') fake.hostPost(JSON.parse(batch));
      else window.__dirhoundReceive(batch);
    },
    // The text of one [name, data] pair as it travels. Results given as
    // {id, results: [{path, is_dir, size, mod_time}]} are split as the back
    // end splits them: after the last "/" of a path that has one (Linux),
    // else after the last "\\" (Windows).
    wirePair([name, data]) {
      if (name !== 'search-results' || !data || !Array.isArray(data.results)) return JSON.stringify([name, data]);
      const records = data.results.map((r) => {
        const path = String(r.path);
        const cut = (path.includes('/') ? path.lastIndexOf('/') : path.lastIndexOf('\\')) + 1;
        return { ...r, dir: path.slice(0, cut), name: path.slice(cut) };
      });
      return JSON.stringify([name, window.__wire.encodeResults(data.id, records)]);
    },
    // The batch text for [name, data] pairs, or for pair texts made by wirePair.
    encode(events) {
      const pairs = events.map((e) => (typeof e === 'string' ? e : fake.wirePair(e)));
      fake.seq = (fake.seq || 0) + 1;
      return `{"seq":${fake.seq},"events":[${pairs.join(',')}]}`;
    },
    emit(name, data) {
      fake.dispatch([[name, data]]);
    },
  };
  window.__fake = fake;
  if (cfg.noShell) return;
  const answer = (msg) =>
    new Promise((ok, fail) => {
      const rule = fake.rules[msg.op];
      if (!rule) throw new Error(`no such operation: ${msg.op}`);
      ok(rule(...msg.args));
    });
  if (shell === 'webkit' || shell === 'both') {
    window.webkit = {
      messageHandlers: {
        dirhound: {
          postMessage(msg) {
            calls.push(JSON.parse(JSON.stringify(msg)));
            if (holding.has(msg.op)) {
              return new Promise((ok, fail) => held.push({ op: msg.op, msg, ok, fail }));
            }
            return answer(msg);
          },
        },
      },
    };
  }
  if (shell === 'webview' || shell === 'both') {
    // WebView2: the host gets each message as JSON and answers, later, with
    // a message {id, result} or {id, error}; batches come as messages too
    // and the page acknowledges them with {ack: seq}.
    const listeners = [];
    fake.messages = []; // everything the page posted but {ready}, as the host read it
    fake.readyAfter = null; // messages posted before {ready: true}; null until it came
    fake.acks = []; // [seq, the status text when the acknowledgement came]
    fake.throwOn = null; // an operation whose postMessage throws
    fake.hostPost = (data, asText) => {
      const ev = { data: asText ? JSON.stringify(data) : data };
      for (const l of listeners) l(ev);
    };
    const reply = (id, body) => setTimeout(() => fake.hostPost({ id, ...body }), 0);
    const replyTo = (id) => ({
      ok: (v) => reply(id, { result: v === undefined ? null : v }),
      fail: (e) => reply(id, { error: e instanceof Error ? e.message : String(e) }),
    });
    window.chrome = {
      webview: {
        postMessage(msg) {
          if (fake.throwOn !== null && msg && msg.op === fake.throwOn) throw new Error('host gone');
          const m = JSON.parse(JSON.stringify(msg));
          if ('ready' in m) {
            // How many messages the page had posted before it said so.
            fake.readyAfter = fake.messages.length;
            return;
          }
          fake.messages.push(m);
          if ('ack' in m) {
            fake.acks.push([m.ack, document.getElementById('status').textContent]);
            return;
          }
          calls.push({ op: m.op, args: m.args });
          const r = replyTo(m.id);
          if (holding.has(m.op)) {
            held.push({ op: m.op, msg: m, ...r });
            return;
          }
          answer(m).then(r.ok, r.fail);
        },
        addEventListener(type, fn) {
          if (type === 'message') listeners.push(fn);
        },
        removeEventListener() {},
      },
    };
  }
}

// Opens the page in a fresh context. answers: operation -> {value} or {error, plain}
// (plain: the rejection is the bare text, not an Error); later rules are set
// from the test with page.evaluate on window.__fake.rules.
export async function openPage(browser, baseUrl, opts = {}) {
  const context = await browser.newContext({
    viewport: { width: opts.width || 900, height: opts.height || 640 },
    locale: opts.locale || 'en-US',
    timezoneId: opts.timezoneId || 'UTC',
    javaScriptEnabled: opts.javaScriptEnabled !== false,
  });
  const page = await context.newPage();
  const problems = [];
  // Resource failures are judged by URL below (a browser asks for /favicon.ico on its own).
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) problems.push(m.text());
  });
  page.on('response', (r) => {
    if (r.status() >= 400 && !r.url().endsWith('/favicon.ico')) problems.push(`${r.status()} ${r.url()}`);
  });
  page.on('pageerror', (e) => problems.push(String(e)));
  const cfg = { answers: opts.answers || {}, hold: opts.hold || [], noShell: !!opts.noShell, shell: opts.shell };
  if (opts.javaScriptEnabled !== false) {
    // The page's codec, as the stand-in shell writes results with it.
    await page.addInitScript({ content: `window.__wire = { encodeResults: ${encodeResults.toString()} };` });
    await page.addInitScript(installFakeShell, cfg);
  }
  await page.goto(baseUrl);
  if (opts.javaScriptEnabled !== false) {
    // The script is a module: wait until it has run and the footer request went out.
    await page.waitForFunction(() => document.querySelector('.vl-spacer') !== null);
  }
  return { page, context, problems, close: () => context.close() };
}

// What the page draws while results stream (count, progress, scroll
// height) waits up to this long for its frame (frontend/src/frame.js).
export const STREAM_MS = 100;

// Waits until what was asked to be drawn has been: past the stream's delay,
// then n animation frames.
export function frames(page, n = 2, delay = STREAM_MS + 10) {
  return page.evaluate(
    ([count, delay]) =>
      new Promise((ok) => {
        const step = (left) => (left === 0 ? ok() : requestAnimationFrame(() => step(left - 1)));
        setTimeout(() => step(count), delay);
      }),
    [n, delay],
  );
}

// Delivers one event, or a batch of [name, data] pairs, as the shell does,
// and waits until the page has drawn what they change.
export async function emit(page, name, data) {
  await page.evaluate(([n, d]) => window.__fake.dispatch([[n, d]]), [name, data]);
  await frames(page, 1);
}

export async function emitBatch(page, batch) {
  await page.evaluate((b) => window.__fake.dispatch(b), batch);
  await frames(page, 1);
}

// The rows shown, in document order: name, meta, index, classes, tooltip.
export function rows(page) {
  return page.$$eval('#results .vl-spacer > .row', (els) =>
    els.map((r) => ({
      index: Number(r.dataset.index),
      name: r.querySelector('.row-name').textContent,
      meta: r.querySelector('.row-meta').textContent,
      dir: r.classList.contains('dir'),
      title: r.title,
      top: r.style.top,
    })),
  );
}

// Clicks Search and returns the identifier the page sent with Start.
export async function startSearch(page) {
  const before = await page.evaluate(() => window.__fake.callsOf('Start').length);
  await page.click('#go');
  await page.waitForFunction((n) => window.__fake.callsOf('Start').length > n, before);
  return page.evaluate(() => {
    const starts = window.__fake.callsOf('Start');
    return starts[starts.length - 1].args[0].id;
  });
}

export function result(path, opts = {}) {
  return {
    path,
    is_dir: !!opts.dir,
    size: opts.size === undefined ? 0 : opts.size,
    mod_time: opts.mod_time === undefined ? '2024-01-02T03:04:05Z' : opts.mod_time,
  };
}

// Serves the built page and starts one browser for the tests of a file,
// both stopped after them; returns a function that opens the page.
export function usePage() {
  let server;
  let browser;
  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });
  return (opts) => openPage(browser, server.url, opts);
}

