// Sorted view benchmark of the page (not part of the test run):
//
//   node tests/page/sort-bench.mjs [--paths FILE] [--count N] [--key name]
//        [--rate N] [--dist DIR] [--profile]
//
// Streams results into the built page in Chromium with a sort key chosen
// before the search, as the shell delivers them (batch texts of up to
// 256 KiB every 100 ms, --rate results per 100 ms), then the done event.
// Measures the longest gap between animation frames while results stream,
// the longest task, how long after the done event the final order is on
// screen, and the cost of switching key and direction on the full list.
// --profile adds the page's CPU time by function (Chrome's sampling
// profiler), which shows where a re-sort spends its time; build the page
// unminified for readable names (vite build --minify false --outDir DIR).
//
// --paths: one result a line, "DIR<TAB>NAME<TAB>SIZE<TAB>SECONDS" as
//   find ROOT -printf '%h/\t%f\t%s\t%T@\n'
// prints it; without it, --count synthetic names of the same kind.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { startServer, launchBrowser, openPage, startSearch, distDir } from './harness.mjs';

const args = process.argv.slice(2);
const opt = (name, dflt) => {
  const i = args.indexOf(`--${name}`);
  return i < 0 ? dflt : args[i + 1];
};
const key = opt('key', 'name');
const rate = Number(opt('rate', '16000'));
const dist = resolve(opt('dist', distDir));
const profile = args.includes('--profile');

// Results as [dir, name, size, mod_time] rows.
function loadResults() {
  const file = opt('paths', null);
  const count = Number(opt('count', file ? 'Infinity' : '650000'));
  const out = [];
  if (file) {
    for (const line of readFileSync(file, 'utf8').split('\n')) {
      if (out.length >= count) break;
      const [dir, name, size, secs] = line.split('\t');
      if (name === undefined) continue;
      out.push([dir, name, Number(size), new Date(Math.round(Number(secs) * 1000)).toISOString()]);
    }
    return out;
  }
  const words = ['report', 'Invoice', 'app', 'data', 'photo', 'IMG_', 'notes', 'setup', 'readme', 'module', 'café', 'Über'];
  const exts = ['.txt', '.pdf', '.exe', '.jpg', '.log', ''];
  for (let n = 0; n < count; n++) {
    out.push([`/home/dev/proj${n % 97}/src/`, `${words[(n * 7) % words.length]}${(n * 7919) % 100003}${exts[n % 6]}`,
      (n * 2654435761) % 5e9, `2024-0${1 + (n % 9)}-1${n % 10}T0${n % 10}:${10 + (n % 50)}:00.${n % 1000}Z`]);
  }
  return out;
}

// The batch texts of each 100 ms tick, as the back end writes them.
function encodeTicks(results, sid) {
  const ticks = [];
  let seq = 0;
  for (let from = 0; from < results.length; from += rate) {
    const tick = [];
    let group = [];
    let size = 0;
    const flush = () => {
      tick.push(`{"seq":${++seq},"events":[${group.join(',')}]}`);
      group = [];
      size = 0;
    };
    for (let b = from; b < Math.min(from + rate, results.length); b += 200) {
      const dirs = [];
      const index = new Map();
      const entries = [];
      for (const [dir, name, sz, mt] of results.slice(b, Math.min(b + 200, from + rate, results.length))) {
        let d = index.get(dir);
        if (d === undefined) {
          d = dirs.push(dir) - 1;
          index.set(dir, d);
        }
        entries.push(d, name, 0, sz, mt);
      }
      const pair = JSON.stringify(['search-results', { id: sid, dirs, entries }]);
      if (group.length > 0 && size + pair.length > 256 * 1024) flush();
      group.push(pair);
      size += pair.length + 1;
    }
    if (group.length > 0) flush();
    ticks.push(tick);
  }
  return { ticks, seq };
}

const results = loadResults();
const server = await startServer(dist);
const browser = await launchBrowser();
const { page, close } = await openPage(browser, server.url, { width: 900, height: 640 });
try {
  await page.selectOption('#sort-key', key);
  const sid = await startSearch(page);
  const { ticks, seq } = encodeTicks(results, sid);
  await page.evaluate((t) => {
    window.__ticks = t;
  }, ticks);
  let cdp = null;
  if (profile) {
    cdp = await page.context().newCDPSession(page);
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
    await cdp.send('Profiler.start');
  }
  const stream = await page.evaluate(async ({ sid, seq }) => {
    const m = { gapMax: 0, frames: 0, longTaskMax: 0, longTasks: 0 };
    let last = performance.now();
    let streaming = true;
    const frame = () => {
      const now = performance.now();
      m.gapMax = Math.max(m.gapMax, now - last);
      last = now;
      m.frames++;
      if (streaming) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    const obs = new PerformanceObserver((list) => {
      for (const e of list.getEntries()) {
        m.longTasks++;
        m.longTaskMax = Math.max(m.longTaskMax, e.duration);
      }
    });
    try {
      obs.observe({ type: 'longtask' });
    } catch {}
    const start = performance.now();
    for (const tick of window.__ticks) {
      for (const text of tick) {
        window.__dirhoundReceive(text);
        // The shell hands over the next batch when the page has taken this one.
        await new Promise((ok) => setTimeout(ok, 0));
      }
      await new Promise((ok) => setTimeout(ok, 100));
    }
    m.streamMs = performance.now() - start;
    // The done event, then the frame that shows the final order.
    const spacer = document.querySelector('.vl-spacer');
    let changed = 0;
    const mo = new MutationObserver(() => {
      if (!changed) changed = performance.now();
    });
    mo.observe(spacer, { childList: true });
    const t0 = performance.now();
    window.__dirhoundReceive(JSON.stringify({ seq: seq + 1, events: [['search-done', { id: sid, elapsed: '4s', error: '' }]] }));
    m.doneHandlerMs = performance.now() - t0;
    await new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
    m.doneToRowsMs = (changed || performance.now()) - t0;
    streaming = false;
    mo.disconnect();
    await new Promise((ok) => setTimeout(ok, 50));
    obs.disconnect();
    m.count = document.getElementById('count').textContent;
    m.firstRows = [...spacer.querySelectorAll('.row-name')].slice(0, 3).map((e) => e.textContent);
    return m;
  }, { sid, seq });
  let byFunction = null;
  if (cdp) {
    const { profile: p } = await cdp.send('Profiler.stop');
    const self = new Map();
    const nodes = new Map(p.nodes.map((n) => [n.id, n]));
    for (let i = 0; i < p.samples.length; i++) {
      const n = nodes.get(p.samples[i]);
      const f = n.callFrame;
      const name = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber + 1}`;
      self.set(name, (self.get(name) || 0) + (p.timeDeltas[i] || 0) / 1000);
    }
    byFunction = [...self].filter(([n]) => !n.startsWith('(idle)')).sort((a, b) => b[1] - a[1]).slice(0, 25)
      .map(([n, ms]) => `${ms.toFixed(1).padStart(8)} ms  ${n}`);
  }

  // Switching key and direction on the complete list: the time of the handler.
  const switches = await page.evaluate(async () => {
    const keyEl = document.getElementById('sort-key');
    const dir = document.getElementById('sort-dir');
    const raf = () => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
    const out = {};
    for (const k of ['found', 'name', 'size', 'date', 'name']) {
      keyEl.value = k;
      const t0 = performance.now();
      keyEl.dispatchEvent(new Event('change'));
      out[`${k}${out[`${k}Ms`] === undefined ? '' : 'Again'}Ms`] = performance.now() - t0;
      await raf();
    }
    const t0 = performance.now();
    dir.click();
    out.directionMs = performance.now() - t0;
    await raf();
    return out;
  });
  console.log(JSON.stringify({ results: results.length, key, rate, stream, switches }, null, 2));
  if (byFunction) console.log(`page CPU by function, streaming and final sort:\n${byFunction.join('\n')}`);
} finally {
  await close();
  await browser.close();
  await server.close();
}
