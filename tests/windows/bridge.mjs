// The real page in a real browser against the real dirhound.exe under Wine.
//
// dirhound runs with the stand-in WebView2 runtime, which has no browser of
// its own; this script is its browser. Over the stand-in's TCP line it takes
// what the program does to the web view and plays it in Chromium (driven
// through the DevTools protocol by playwright-core), and hands back what the
// page does:
//   - the program's Navigate loads that address in Chromium; when the load
//     ends, the stand-in raises NavigationCompleted;
//   - every request of the page's origin is answered by the program's
//     WebResourceRequested handler: status, headers and body as it set them;
//   - window.chrome.webview.postMessage(x) raises WebMessageReceived with
//     JSON.stringify(x) and the sending document's address as its source;
//   - PostWebMessageAsJson and PostWebMessageAsString arrive as "message"
//     events on window.chrome.webview whose data is the parsed object or
//     the string, as WebView2 delivers them.
// Then it uses the page as a person would and checks what the program did.
//
//   node bridge.mjs PORT RECORDS-FILE TREE-WIN TREE-COUNT LONG-WIN LONG-COUNT MISSING-WIN [BREAK]
//
// BREAK breaks the page on purpose and checks only that the window says so:
// "script" makes the page's scripts fail before its bridge says it is ready,
// "refuse" refuses the document's response as a runtime refuses a bad one.
//
// Prints "ok NAME" or "FAIL NAME: detail" per check, like the other Windows
// checks; every wait has an end.
import { connect } from 'node:net';
import { readFileSync, existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const frontend = resolve(here, '../../frontend');
const [port, records, treeWin, treeCount, longWin, longCount, missingWin, breakMode] = process.argv.slice(2);
const ORIGIN = 'https://dirhound.invalid';
const POLICY = "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; " +
  "font-src 'self'; connect-src 'none'; object-src 'none'; frame-src 'none'; " +
  "base-uri 'none'; form-action 'none'";
const CHROMIUM = process.env.DIRHOUND_CHROMIUM || '/usr/bin/chromium';

let failures = 0;
function check(name, ok, detail = '') {
  if (ok) console.log(`ok ${name}`);
  else {
    failures += 1;
    console.log(`FAIL ${name}: ${typeof detail === 'string' ? detail : JSON.stringify(detail)}`);
  }
}

function withTimeout(promise, ms, what) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`${what}: no answer in ${ms} ms`)), ms); }),
  ]).finally(() => clearTimeout(timer));
}

// ---- the stand-in's line --------------------------------------------------

class StandIn {
  constructor() {
    this.nextId = 0;
    this.waiting = new Map();
    this.pending = [];  // events that came before anyone listened
    this.handler = null;
  }

  set onEvent(handler) {
    this.handler = handler;
    for (const e of this.pending.splice(0)) handler(e);
  }

  onEvent_(e) {
    if (this.handler) this.handler(e);
    else this.pending.push(e);
  }

  async connect(timeoutMs = 90000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      try {
        this.sock = await new Promise((ok, fail) => {
          const s = connect(Number(port), '127.0.0.1', () => ok(s));
          s.once('error', fail);
        });
        break;
      } catch (e) {
        if (Date.now() > end) throw new Error(`the stand-in never listened on ${port}`);
        await new Promise((r) => setTimeout(r, 300));
      }
    }
    let buffer = '';
    this.sock.on('data', (chunk) => {
      buffer += chunk.toString('utf8');
      let eol;
      while ((eol = buffer.indexOf('\n')) >= 0) {
        const line = buffer.slice(0, eol);
        buffer = buffer.slice(eol + 1);
        const m = JSON.parse(line);
        if ('id' in m && !('event' in m) && this.waiting.has(m.id)) {
          this.waiting.get(m.id)(m);
          this.waiting.delete(m.id);
        } else {
          this.onEvent_(m);
        }
      }
    });
  }

  cmd(cmd, args = {}, timeoutMs = 30000) {
    const id = ++this.nextId;
    const answer = new Promise((ok) => this.waiting.set(id, ok));
    this.sock.write(JSON.stringify({ ...args, cmd, id }) + '\n');
    return withTimeout(answer, timeoutMs, cmd);
  }
}

// "Name: value" lines, as CreateWebResourceResponse takes them, and the
// headers appended one by one.
function responseHeaders(response) {
  const out = {};
  for (const line of (response.rawHeaders || '').split(/\r?\n/)) {
    const colon = line.indexOf(':');
    if (colon > 0) out[line.slice(0, colon).trim()] = line.slice(colon + 1).trim();
  }
  for (const [name, value] of response.headers || []) out[name] = value;
  return out;
}

// The page's side of WebView2's channel, made before any script of the page.
function installWebView() {
  const target = new EventTarget();
  const webview = {
    postMessage(message) { window.__standinPost(JSON.stringify(message)); },
    addEventListener: target.addEventListener.bind(target),
    removeEventListener: target.removeEventListener.bind(target),
  };
  window.chrome = window.chrome || {};
  window.chrome.webview = webview;
  window.__standinDeliver = (kind, text) => {
    target.dispatchEvent(new MessageEvent('message', { data: kind === 'json' ? JSON.parse(text) : text }));
  };
  window.__violations = [];
  document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective));
}

function startedPrograms() {
  if (!existsSync(records)) return [];
  return readFileSync(records, 'utf8').split('\n').filter((l) => l.trim()).map((l) => JSON.parse(l));
}

async function until(fn, timeoutMs, what) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`${what}: not within ${timeoutMs} ms`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

const status = (page) => page.textContent('#status');

// A broken page: the window shows a text in its place that says what failed
// and where the log line went.
async function brokenPage(standin, mode) {
  const want = mode === 'refuse' ? 'failed to load: web error status' : 'did not start';
  const texts = await until(async () => {
    const state = await standin.cmd('state');
    const t = state.window.texts;
    return t.length === 1 && t[0].includes(want) ? { t, visible: state.controller.visible } : null;
  }, 40000, 'the text in the window').catch((e) => ({ t: String(e), visible: null }));
  check(`a page broken on purpose (${mode}): the window says what failed and where the log line went`,
    Array.isArray(texts.t) && texts.t[0].includes('standard error') && texts.visible === false, texts);
}

async function main() {
  const require = createRequire(join(frontend, 'package.json'));
  const { chromium } = require('playwright-core');
  const standin = new StandIn();
  await standin.connect();

  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  const context = await browser.newContext({ viewport: { width: 900, height: 640 } });
  const page = await context.newPage();
  const served = [];  // every request the program answered, with its status
  let documentResponse = null;

  await context.route('**/*', async (route) => {
    const request = route.request();
    const r = await standin.cmd('request', { uri: request.url(), method: request.method() });
    if (!r.filtered || !r.response) {
      // Not the page's origin, or the program let it go to the network:
      // there is no network here.
      await route.abort('addressunreachable');
      return;
    }
    const headers = responseHeaders(r.response);
    served.push({ url: request.url(), status: r.response.status });
    if (breakMode === 'refuse' && request.isNavigationRequest()) {
      await route.abort('failed');
      return;
    }
    if (request.isNavigationRequest()) documentResponse = { status: r.response.status, headers };
    await route.fulfill({ status: r.response.status, headers, body: Buffer.from(r.response.body, 'hex') });
  });
  await page.exposeBinding('__standinPost', async (source, json) => {
    await standin.cmd('post', { json, source: source.frame.url() });
  });
  await page.addInitScript(installWebView);
  if (breakMode === 'script') {
    // The page's first call throws, as a script error in its start would.
    await page.addInitScript(() => {
      window.chrome.webview.postMessage = () => { throw new Error('broken on purpose'); };
    });
  }

  // What the program does to the web view, played in the browser, in order.
  let chain = Promise.resolve();
  let navigations = 0;
  const messages = { json: 0, string: 0 };
  standin.onEvent = (e) => {
    if (e.event === 'navigate' && !e.cancelled) {
      navigations += 1;
      chain = chain.then(async () => {
        let ok = true;
        try {
          await page.goto(e.uri, { waitUntil: 'load', timeout: 30000 });
        } catch {
          ok = false;
        }
        await standin.cmd('complete', { success: ok, status: ok ? 0 : 16 });
      });
    } else if (e.event === 'message') {
      messages[e.kind] += 1;
      chain = chain.then(() => page.evaluate(([kind, text]) => window.__standinDeliver(kind, text), [e.kind, e.text])
        .catch(() => {}));  // a message to a page that is going away is dropped, as WebView2 drops it
    }
  };

  await until(() => navigations > 0, 60000, 'the program navigating');
  if (breakMode) {
    await brokenPage(standin, breakMode);
    await browser.close();
    await standin.cmd('close');
    standin.sock.end();
    return;
  }

  // ---- the page loads, served by the program ------------------------------
  await until(async () => (await status(page).catch(() => '')) === 'Ready.', 60000, 'the page saying Ready.');
  const h = Object.fromEntries(Object.entries(documentResponse?.headers || {}).map(([k, v]) => [k.toLowerCase(), v]));
  check('the document arrives with the program\'s policy and security headers',
    h['content-security-policy'] === POLICY && h['x-content-type-options'] === 'nosniff'
      && h['cache-control'] === 'no-store' && h['content-type'] === 'text/html; charset=utf-8', h);
  const csp = await page.evaluate(async () => {
    // Even the page's own origin is closed to scripts' requests.
    let fetched;
    try {
      await fetch('/index.html');
      fetched = 'allowed';
    } catch (e) {
      fetched = e.name;
    }
    const s = document.createElement('script');
    s.textContent = 'window.__inline = 1';
    document.body.appendChild(s);
    const img = document.createElement('img');
    img.src = 'https://example.com/x.png';
    document.body.appendChild(img);
    return new Promise((ok) => setTimeout(() => ok({ fetched, inline: window.__inline === 1 }), 300));
  });
  const violations = await page.evaluate(() => window.__violations);
  check('the policy is in force: no requests from scripts, no inline script, no remote image',
    csp.fetched === 'TypeError' && !csp.inline && violations.includes('connect-src')
      && violations.includes('script-src-elem') && violations.includes('img-src'), { csp, violations });

  // ---- the About line ------------------------------------------------------
  const footer = await until(async () => {
    const t = await page.textContent('#app-footer');
    return t && t.trim() ? t : null;
  }, 20000, 'the footer');
  const link = await page.$eval('#app-footer a', (a) => a.getAttribute('href')).catch(() => null);
  check('the footer shows the About line from the program',
    footer === 'dirhound 1.2.0 · © 2026 Velmora · velmora.dev/dirhound' && link === 'https://velmora.dev/dirhound',
    { footer, link });
  check('the program\'s answers and events arrive as JSON messages, parsed', messages.json > 0, messages);
  // The page's scripts have run and been answered: every file has come.
  check('the page loads from the program\'s own handler, every file with status 200',
    served.length >= 3 && served.every((s) => s.status === 200) && served[0].url === `${ORIGIN}/`, served);

  // ---- a search ------------------------------------------------------------
  await page.fill('#root', treeWin);
  await page.fill('#name', '*.txt');
  await page.click('#go');
  const done = await until(async () => {
    const s = await status(page);
    return s.startsWith('Done in') || s.startsWith('Error') ? s : null;
  }, 120000, 'the search ending');
  const count = await page.textContent('#count');
  const rows = await page.$$eval('#results .row', (r) => r.length);
  check('a search typed in and started streams its results and ends with Done in',
    done.startsWith('Done in') && count === `${treeCount} matches` && rows > 0, { done, count, rows });

  // ---- sorting ---------------------------------------------------------------
  const firstName = () => page.$eval('.row[data-index="0"] .row-name', (e) => e.textContent);
  await page.selectOption('#sort-key', 'name');
  await page.waitForTimeout(300);
  const up = await firstName();
  await page.click('#sort-dir');
  await page.waitForTimeout(300);
  const down = await firstName();
  check('sorting by name, then the other way round', up === 'file000.txt' && down === 'file014.txt', { up, down });

  // ---- double-click reveals --------------------------------------------------
  const before = startedPrograms().length;
  await page.dblclick('.row[data-index="0"]');
  const started = await until(() => {
    const all = startedPrograms();
    return all.length > before ? all.slice(before) : null;
  }, 20000, 'explorer starting').catch(() => []);
  check('double-clicking a result asks the program to show it in Explorer',
    started.length === 1 && started[0].length === 1 && started[0][0].startsWith('/select,' + treeWin + '\\')
      && started[0][0].endsWith('\\file014.txt'), started);

  // ---- Stop ---------------------------------------------------------------------
  await page.fill('#root', longWin);
  await page.fill('#name', '');
  await page.click('#go');
  await until(async () => !(await page.$eval('#stop', (b) => b.disabled)), 20000, 'Stop enabled');
  await page.click('#stop');
  const stopped = await until(async () => {
    const s = await status(page);
    return s.startsWith('Done in') ? s : null;
  }, 60000, 'the stopped search ending').catch((e) => String(e));
  const stoppedCount = parseInt((await page.textContent('#count')) || '0', 10);
  check('Stop ends a long search before it has found everything',
    stopped.startsWith('Done in') && stoppedCount < Number(longCount), { stopped, stoppedCount, longCount });

  // ---- Browse ---------------------------------------------------------------------
  await page.click('#browse');
  const dialog = await until(async () => (await standin.cmd('dialog')).dialog, 20000, 'the folder dialog')
    .catch(() => null);
  check('Browse opens the program\'s folder picker', dialog && !dialog.owner, dialog);
  if (dialog) await standin.cmd('dialog', { action: 'cancel' });
  await page.waitForTimeout(500);
  check('cancelling the picker leaves the root as it was', (await page.inputValue('#root')) === longWin,
    await page.inputValue('#root'));

  // ---- a failed Start ---------------------------------------------------------------
  await page.fill('#root', missingWin);
  await page.click('#go');
  const error = await until(async () => {
    const s = await status(page);
    return s.startsWith('Error: ') ? s : null;
  }, 30000, 'the error').catch((e) => String(e));
  check('a search that cannot start shows Error: and the program\'s message',
    error.startsWith('Error: ') && error.includes('search root'), error);

  await browser.close();
  await standin.cmd('close');
  standin.sock.end();
}

main().then(
  () => process.exit(failures ? 1 : 0),
  (e) => {
    console.log(`FAIL bridge run: ${e && e.stack ? e.stack.split('\n').slice(0, 3).join(' | ') : e}`);
    process.exit(1);
  },
);
