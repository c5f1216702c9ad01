// Speed benchmark of the page (not part of the test run):
//   node tests/page/bench.mjs
// 1. 1,000,000 results arrive in found order in events of 200 (50 events
//    every 100 ms, as the back end's reporter hands them over), delivered as
//    the shell does, in batch texts of up to 256 KiB; measures the time the
//    page takes per batch (parsing included) and per tick, and its render.
// 2. Sorting the 1,000,000 entries by name, size and date.
// 3. Scrolling: rows in the document against the visible rows.
import { startServer, launchBrowser, openPage, startSearch } from './harness.mjs';

const TOTAL = 1_000_000;
const server = await startServer();
const browser = await launchBrowser();
const { page, close } = await openPage(browser, server.url, { width: 900, height: 640 });
try {
  const id = await startSearch(page);
  const stream = await page.evaluate(async ({ sid, total_ }) => {
    const words = ['report', 'Invoice', 'app', 'data', 'photo', 'IMG_', 'notes', 'setup', 'readme', 'module'];
    const exts = ['.txt', '.pdf', '.exe', '.jpg', '.log', ''];
    const make = (n) => ({
      path: `C:\\Users\\dev\\proj${n % 97}\\src\\${words[(n * 7) % 10]}${(n * 7919) % 100003}${exts[n % 6]}`,
      is_dir: n % 17 === 0,
      size: (n * 2654435761) % 5e9,
      mod_time: `2024-0${1 + (n % 9)}-1${n % 10}T0${n % 10}:${10 + (n % 50)}:00.${n % 1000}Z`,
    });
    // Per tick: the batches are made first (that is the back end's work), then
    // handed to the page one event at a time; our time is the dispatch calls
    // of the tick plus the render in the next frame.
    const perTick = 50;
    let sent = 0;
    let longestBatch = 0;
    let longestTick = 0;
    let longestRender = 0;
    let total = 0;
    const start = performance.now();
    while (sent < total_) {
      const events = [];
      for (let b = 0; b < perTick && sent < total_; b++) {
        const results = [];
        for (let i = 0; i < 200 && sent < total_; i++) results.push(make(sent++));
        events.push(['search-results', { id: sid, results }]);
      }
      events.push(['search-progress', { id: sid, dirs: sent / 10, files: sent * 3, matches: sent, skipped: 0, errors: 0, elapsed: '1s' }]);
      // As the shell delivers them: batch texts of up to 256 KiB.
      const texts = [];
      let group = [];
      let size = 0;
      for (const ev of events) {
        const pair = window.__fake.wirePair(ev);
        if (group.length > 0 && size + pair.length > 256 * 1024) {
          texts.push(window.__fake.encode(group));
          group = [];
          size = 0;
        }
        group.push(pair);
        size += pair.length + 1;
      }
      if (group.length > 0) texts.push(window.__fake.encode(group));
      const t0 = performance.now();
      for (const text of texts) {
        const b0 = performance.now();
        window.__dirhoundReceive(text);
        longestBatch = Math.max(longestBatch, performance.now() - b0);
      }
      const tick = performance.now() - t0;
      longestTick = Math.max(longestTick, tick);
      total += tick;
      const renderMs = await new Promise((ok) => requestAnimationFrame((ts) => ok(performance.now() - ts)));
      longestRender = Math.max(longestRender, renderMs);
      await new Promise((ok) => setTimeout(ok, 100));
    }
    const t0 = performance.now();
    window.__fake.dispatch([['search-done', { id: sid, elapsed: '10s' }]]);
    const doneMs = performance.now() - t0;
    await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
    const spacer = document.querySelector('.vl-spacer');
    return {
      results: sent,
      wallMs: Math.round(performance.now() - start),
      longestEventMs: longestBatch,
      longestTickMs: longestTick,
      meanTickMs: total / Math.ceil(total_ / 200 / perTick),
      longestRenderFrameMs: longestRender,
      doneMs,
      count: document.getElementById('count').textContent,
      rows: spacer.children.length,
    };
  }, { sid: id, total_: TOTAL });

  // Render cost of one frame: time renderList through a forced render.
  const render = await page.evaluate(async () => {
    const list = document.getElementById('results');
    const times = [];
    for (let k = 0; k < 20; k++) {
      list.scrollTop = Math.floor((k / 20) * list.scrollHeight);
      const t0 = performance.now();
      await new Promise((ok) => requestAnimationFrame(() => ok()));
      // the list's render runs in the frame just awaited, before our callback
      times.push(performance.now() - t0);
    }
    return { worstScrollFrameMs: Math.max(...times) };
  });

  const sorts = await page.evaluate(async () => {
    const key = document.getElementById('sort-key');
    const dir = document.getElementById('sort-dir');
    const out = {};
    for (const k of ['name', 'size', 'date', 'name']) {
      key.value = k;
      const t0 = performance.now();
      key.dispatchEvent(new Event('change'));
      out[k === 'name' && out.name ? 'nameAgainMs' : `${k}Ms`] = performance.now() - t0;
      await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
    }
    const t0 = performance.now();
    dir.click();
    out.nameDescendingMs = performance.now() - t0;
    await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
    const first = [...document.querySelectorAll('.row-name')].slice(0, 3).map((e) => e.textContent);
    return { ...out, firstDescending: first };
  });

  const scroll = await page.evaluate(async () => {
    const list = document.getElementById('results');
    let worst = 0;
    let worstVisible = 0;
    for (const f of [0, 0.1, 0.37, 0.5, 0.99, 1]) {
      list.scrollTop = f * list.scrollHeight;
      await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
      const rows = list.querySelectorAll('.row').length;
      const visible = Math.ceil((list.scrollTop + list.clientHeight) / 28) - Math.floor(list.scrollTop / 28);
      if (rows - visible > worst - worstVisible) {
        worst = rows;
        worstVisible = visible;
      }
    }
    return { maxRows: worst, visibleRows: worstVisible, extra: worst - worstVisible };
  });

  console.log(JSON.stringify({ stream, render, sorts, scroll }, null, 2));
} finally {
  await close();
  await browser.close();
  await server.close();
}
