// Sorted orders against a plain reference sort, in Chromium: the sorted
// view on its own (large random lists, built up in parts as results
// stream) and the page (streaming with a key set, keys and direction
// switched while results arrive).
//
// The reference is what the list promises: a stable sort of the entries in
// arrival order by the locale collator (base sensitivity, numeric) for
// names, by size, or by time (an unreadable time counts as 0); descending
// is the exact reverse of ascending.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, frontendDir, usePage, startSearch } from './harness.mjs';

// Runs in the page: random results of a kind that finds faults in name
// keys: names differing only in case or accents, digit runs with leading
// zeros and of any length, names outside ASCII, letters that expand (ß),
// repeated names; sizes and times with many ties, times that cannot be read.
function makeResults(count, seed) {
  let s = seed;
  const rnd = (n) => {
    s = (s * 1103515245 + 12345) % 2147483648;
    return Math.floor((s / 2147483648) * n);
  };
  const parts = ['a', 'A', 'b', 'B', 'é', 'E', 'e', 'file', 'File', 'FILE', 'fïle', '0', '00', '007', '7', '10', '2', '9',
    '-', '_', '.', ' ', 'x9y', 'Ω', 'ω', 'ß', 'ss', 'SS', '99999999999999999999', 'Z', 'z', '0001', '1'.repeat(201),
    '~', '(', 'aa', 'å', 'ch', 'Ch', 'report', 'Report', 'résumé', 'resume', 'naïve', '日本', '😀', 'index', '.js',
    '.txt', 'README', 'readme', '٣', 'ǆ', 'Æ', 'ae', '\u0301', 'v', 'w', 'ö', 'o', 'ø', 'th', 'þ'];
  const common = ['index.js', 'README.md', 'package.json', 'Index.js', 'readme.md'];
  // Long shared beginnings, as in generated names: keys differ deep inside.
  const stems = ['array_segment_', 'Array_Segment_', 'array_segment', 'array_segm', 'array_segme', 'array_se', 'arr',
    'array-segment_calendar_', 'array_segment_calendar_delta_', 'array_segmënt_'];
  const words = ['a', 'b', 'B', 'delta', 'Delta', 'dëlta', 'delta_', 'delt', '1', '01', '10', '.o', '_', ''];
  const stamp = (ms) => new Date(ms).toISOString();
  const out = [];
  for (let i = 0; i < count; i++) {
    let name;
    const shape = rnd(5);
    if (shape === 0) {
      name = common[rnd(common.length)];
    } else if (shape === 1) {
      name = stems[rnd(stems.length)] + words[rnd(words.length)] + words[rnd(words.length)] + words[rnd(words.length)];
    } else {
      name = '';
      const len = 1 + rnd(5);
      for (let k = 0; k < len; k++) name += parts[rnd(parts.length)];
    }
    const kind = rnd(10);
    const mod_time = kind === 0 ? 'not a time' : kind === 1 ? '1970-01-01T00:00:00Z'
      : kind === 2 ? '2023-01-01T01:00:00.0015+01:00' : stamp(1.5e12 + rnd(1000) * 86400000 + rnd(3) * 1000);
    const size = rnd(4) === 0 ? 0 : rnd(3) === 0 ? rnd(50) : rnd(2 ** 40);
    out.push([`/r${i % 7}/`, name, rnd(8) === 0 ? 1 : 0, size, mod_time]);
  }
  return out;
}

// Runs in the page: the reference order of results [0, n) by key, ascending.
function referenceOrder(results, n, key) {
  const collator = new Intl.Collator(undefined, { sensitivity: 'base', numeric: true });
  const timeOf = (t) => {
    const ms = Date.parse(t);
    return Number.isNaN(ms) ? 0 : ms;
  };
  const cmp = {
    name: (a, b) => collator.compare(results[a][1], results[b][1]),
    size: (a, b) => results[a][3] - results[b][3],
    date: (a, b) => timeOf(results[a][4]) - timeOf(results[b][4]),
  }[key];
  return Array.from({ length: n }, (_, i) => i).sort((a, b) => cmp(a, b) || a - b);
}

// The two functions above, defined in the page (evaluated through the
// browser's own channel, which the page's script policy does not govern).
function installHelpers(page) {
  return page.evaluate(`window.__helpers = { makeResults: ${makeResults.toString()}, referenceOrder: ${referenceOrder.toString()} }; true`);
}

describe('the sorted view against a plain sort', () => {
  let server;
  let browser;
  before(async () => {
    server = await startServer(frontendDir);
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });

  // Builds the view in a browser of the given locale and compares every
  // order it shows with the reference: after each streamed part (shown at
  // once, or prepared in pieces with deadlines that run out), both directions.
  async function compareInLocale(locale, count, seed) {
    const context = await browser.newContext({ locale, timezoneId: 'UTC' });
    try {
      const page = await context.newPage();
      await page.goto(`${server.url}src/sort.js`);
      await installHelpers(page);
      return await page.evaluate(
        async ({ count, seed }) => {
          const { makeResults, referenceOrder } = window.__helpers;
          const { ResultStore } = await import('/src/store.js');
          const { SortedView } = await import('/src/view.js');
          const { createCollator } = await import('/src/sort.js');
          const results = makeResults(count, seed);
          const faults = [];
          let checks = 0;
          let twoPart = 0;
          let merging = 0;
          const check = (view, key, what) => {
            const n = view.length;
            const want = referenceOrder(results, n, key);
            for (const ascending of [true, false]) {
              view.setAscending(ascending);
              for (let i = 0; i < n; i++) {
                const expected = ascending ? want[i] : want[n - 1 - i];
                if (view.at(i) !== expected) {
                  faults.push(`${key} ${ascending ? 'ascending' : 'descending'} ${what}: position ${i} holds ${view.at(i)} ` +
                    `(${JSON.stringify(results[view.at(i)])}), the reference ${expected} (${JSON.stringify(results[expected])})`);
                  return;
                }
              }
              // Places read out of turn, and back from arrival to place.
              for (let t = 0; t < 300 && n > 0; t++) {
                const i = rnd(n);
                const expected = ascending ? want[i] : want[n - 1 - i];
                const got = view.at(i);
                const back = view.indexOf(expected);
                if (got !== expected || back !== i) {
                  faults.push(`${key} ${ascending ? 'ascending' : 'descending'} ${what}: position ${i} read alone holds ${got}, ` +
                    `the reference ${expected}, whose place is given as ${back}`);
                  return;
                }
              }
              checks++;
            }
            // The view as two sorted parts read as one (an order and the entries sorted since).
            if (view.showing.count > 0 && view.showing.runCount > 0) twoPart++;
            view.setAscending(true);
          };
          let s = seed;
          const rnd = (n) => {
            s = (s * 69069 + 1) % 4294967296;
            return Math.floor((s / 4294967296) * n);
          };
          for (const key of ['name', 'size', 'date']) {
            const store = new ResultStore();
            const view = new SortedView(createCollator());
            view.reset(store);
            view.setKey(key);
            let next = 0;
            let step = 0;
            while (next < results.length) {
              // A batch of the size the back end sends, or a burst of them.
              const size = rnd(3) === 0 ? 1 + rnd(200) : 200 * (1 + rnd(40));
              const dirs = [];
              const entries = [];
              for (const [dir, name, isDir, sz, mt] of results.slice(next, next + size)) {
                entries.push(dirs.push(dir) - 1, name, isDir, sz, mt);
              }
              store.add({ dirs, entries });
              next = store.length;
              step++;
              if (step % 3 === 0) {
                view.update();
                check(view, key, `after an update at ${view.length}`);
              } else {
                // Pieces of work that stop at once (a deadline passed: one step) or soon, as when the page is busy.
                const shownBefore = view.length;
                let done = false;
                for (let p = 0; p < 1 + rnd(4) && !done; p++) done = view.prepare(performance.now() + rnd(3) - 1, rnd(2) === 0);
                if (view.length !== shownBefore) faults.push(`${key}: preparing changed the view from ${shownBefore} to ${view.length}`);
                if (done) {
                  view.show();
                  check(view, key, `after a prepared re-sort at ${view.length}`);
                } else if (done === false && view.merging) {
                  // As a due re-sort does while a long merge is under way.
                  view.show();
                  check(view, key, `shown during a merge at ${view.length}`);
                  merging++;
                }
              }
              if (faults.length) return { faults, checks, twoPart, merging };
            }
            view.update();
            if (view.length !== results.length) faults.push(`${key}: final view holds ${view.length} of ${results.length}`);
            check(view, key, 'at the end');
            // Another key and back: the kept order goes on where it was.
            view.setKey(key === 'name' ? 'size' : 'name');
            view.update();
            view.setKey(key);
            view.update();
            check(view, key, 'after switching away and back');
          }
          return { faults, checks, twoPart, merging };
        },
        { count, seed },
      );
    } finally {
      await context.close();
    }
  }

  // Danish collates "aa" as one letter, so its names cannot be keyed and
  // go through the collator throughout; the others use keys.
  const cases = [
    ['en-US', 60000, 7],
    ['de-DE', 20000, 11],
    ['sv-SE', 20000, 13],
    ['da-DK', 12000, 17],
  ];
  for (const [locale, count, seed] of cases) {
    test(`${count} random results in ${locale}: every key, both directions, each re-sort`, async () => {
      const { faults, checks, twoPart, merging } = await compareInLocale(locale, count, seed);
      assert.deepEqual(faults, []);
      // Beyond the 12 at the ends (three keys, two checks, two directions), some made while streaming.
      assert.ok(checks > 12, `orders compared: ${checks}`);
      assert.ok(twoPart > 0, 'no order compared while it was in two parts');
      assert.ok(merging > 0, 'no order compared while its parts were being merged');
    });
  }
});

describe('the page: keys and direction switched while results stream', () => {
  const open = usePage();

  // The whole view order as arrival positions, read from the rows a window
  // at a time; a row's tooltip is its path, /rI/..., whose arrival is the
  // index i kept in the test's own list.
  async function shownOrder(page, count) {
    return page.evaluate(async (count) => {
      const list = document.getElementById('results');
      const rowH = 28;
      const out = new Array(count).fill(-1);
      const raf = () => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
      for (let top = 0; top < count * rowH + list.clientHeight; top += list.clientHeight - rowH) {
        list.scrollTop = top;
        await raf();
        for (const r of list.querySelectorAll('.row')) out[Number(r.dataset.index)] = window.__arrival.get(r.title);
      }
      list.scrollTop = 0;
      await raf();
      return out;
    }, count);
  }

  test('streaming by name, then size descending, then date, ends as the complete list sorts', async () => {
    const { page, close } = await open({ height: 3000 });
    const count = 3000;
    try {
      await page.selectOption('#sort-key', 'name');
      const id = await startSearch(page);
      // Results with unique paths (the arrival index in the directory part).
      await installHelpers(page);
      await page.evaluate(({ count }) => {
        const { makeResults } = window.__helpers;
        window.__results = makeResults(count, 23).map(([, name, isDir, size, mt], i) => [`/r${i}/`, name, isDir, size, mt]);
        window.__arrival = new Map(window.__results.map((r, i) => [r[0] + r[1], i]));
        window.__sent = 0;
        window.__send = (sid, n) => {
          const dirs = [];
          const entries = [];
          for (const [dir, name, isDir, size, mt] of window.__results.slice(window.__sent, window.__sent + n)) {
            entries.push(dirs.push(dir) - 1, name, isDir, size, mt);
          }
          window.__sent += entries.length / 5;
          window.__fake.seq = (window.__fake.seq || 0) + 1;
          window.__dirhoundReceive(JSON.stringify({ seq: window.__fake.seq, events: [['search-results', { id: sid, dirs, entries }]] }));
        };
      }, { count });
      const stream = (n, pauseMs) =>
        page.evaluate(async ({ sid, n, pauseMs }) => {
          for (let k = 0; k < n; k++) {
            window.__send(sid, 200);
            await new Promise((ok) => setTimeout(ok, pauseMs));
          }
          return window.__sent;
        }, { sid: id, n, pauseMs });
      // The rows at the top right after a switch show every entry received, in the new order.
      const topAfterSwitch = async (key, ascending) => {
        const sent = await page.evaluate(() => window.__sent);
        const want = await page.evaluate(({ sent, key }) => window.__helpers.referenceOrder(window.__results, sent, key), { sent, key });
        const order = ascending ? want : [...want].reverse();
        const shown = await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(() => {
          ok([...document.querySelectorAll('#results .row')].map((r) => [Number(r.dataset.index), window.__arrival.get(r.title)]));
        }))));
        assert.ok(shown.length > 20, `rows shown: ${shown.length}`);
        for (const [index, arrival] of shown) assert.equal(arrival, order[index], `${key} row ${index} after switching at ${sent}`);
      };

      await stream(4, 90);
      await page.selectOption('#sort-key', 'size');
      await page.click('#sort-dir');
      await topAfterSwitch('size', false);
      await stream(4, 40);
      await page.selectOption('#sort-key', 'date');
      await topAfterSwitch('date', false);
      await stream(3, 120);
      await page.click('#sort-dir');
      await topAfterSwitch('date', true);
      await stream(2, 10);
      await page.selectOption('#sort-key', 'name');
      await topAfterSwitch('name', true);
      await stream(2, 300);
      assert.equal(await page.evaluate(() => window.__sent), count);
      await page.evaluate((sid) => window.__fake.emit('search-done', { id: sid, elapsed: '1s' }), id);
      for (const [key, ascending] of [['name', true], ['size', false], ['date', true]]) {
        if (key !== 'name') await page.selectOption('#sort-key', key);
        if (key === 'size') await page.click('#sort-dir');
        if (key === 'date') await page.click('#sort-dir');
        const want = await page.evaluate(({ key, count }) => window.__helpers.referenceOrder(window.__results, count, key), { key, count });
        assert.deepEqual(await shownOrder(page, count), ascending ? want : [...want].reverse(), `${key} ${ascending ? 'ascending' : 'descending'}`);
      }
    } finally {
      await close();
    }
  });
  // Places of the list read at `places` scroll positions: [view index, arrival] of each row drawn.
  function sampledRows(page, places) {
    return page.evaluate(async (places) => {
      const list = document.getElementById('results');
      const rowH = 28;
      const total = Math.round(list.scrollHeight / rowH);
      const raf = () => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
      const out = [];
      for (let k = 0; k <= places; k++) {
        list.scrollTop = Math.floor(((total - 1) * k) / places) * rowH;
        await raf();
        for (const r of list.querySelectorAll('.row')) out.push([Number(r.dataset.index), window.__arrival.get(r.title)]);
      }
      list.scrollTop = 0;
      return out;
    }, places);
  }

  // Results arrive faster than they can be sorted (all of them in one
  // task), then the search ends: the end sorts them in pieces, frames go
  // on, and "Done in" comes with the final order; a key switched meanwhile
  // finishes it at once; a new search drops it.
  const endings = [
    ['left to finish', null],
    ['the key switched to size while it finishes', 'size'],
    ['a new search while it finishes', 'search'],
  ];
  for (const [what, action] of endings) {
    test(`the end of a search with much left to sort: ${what}`, async () => {
      const { page, close } = await open({ height: 800 });
      const count = 60000;
      try {
        await page.selectOption('#sort-key', 'name');
        const id = await startSearch(page);
        await installHelpers(page);
        const right = await page.evaluate(({ sid, count }) => {
          const { makeResults } = window.__helpers;
          window.__results = makeResults(count, 31).map(([, name, isDir, size, mt], i) => [`/r${i}/`, name, isDir, size, mt]);
          window.__arrival = new Map(window.__results.map((r, i) => [r[0] + r[1], i]));
          for (let from = 0; from < count; from += 5000) {
            const dirs = [];
            const entries = [];
            for (const [dir, name, isDir, size, mt] of window.__results.slice(from, from + 5000)) {
              entries.push(dirs.push(dir) - 1, name, isDir, size, mt);
            }
            window.__fake.dispatch([['search-results', { id: sid, dirs, entries }]]);
          }
          const status = () => document.getElementById('status').textContent;
          window.__fake.dispatch([['search-done', { id: sid, elapsed: '1s' }]]);
          const atOnce = status();
          // Frames drawn until the end is told, and the longest wait for one.
          const w = (window.__ending = { frames: 0, gap: 0, last: performance.now(), done: false });
          const frame = () => {
            const t = performance.now();
            w.gap = Math.max(w.gap, t - w.last);
            w.last = t;
            w.frames++;
            if (status().startsWith('Done in')) w.done = true;
            else if (w.frames < 600) requestAnimationFrame(frame);
          };
          requestAnimationFrame(frame);
          return atOnce;
        }, { sid: id, count });
        assert.ok(!right.startsWith('Done in'), `the end was told before the order was sorted: ${right}`);
        let key = 'name';
        if (action === 'size') {
          await page.selectOption('#sort-key', 'size');
          key = 'size';
          assert.equal(await page.evaluate(() => document.getElementById('status').textContent), 'Done in 1s');
        } else if (action === 'search') {
          await startSearch(page);
          await page.waitForTimeout(500);
          assert.equal(await page.evaluate(() => document.getElementById('status').textContent), 'Searching…');
          assert.deepEqual(await page.evaluate(() => [document.querySelectorAll('#results .row').length,
            document.getElementById('count').textContent]), [0, '']);
          return;
        } else {
          await page.waitForFunction(() => window.__ending.done, null, { timeout: 20000 });
          const w = await page.evaluate(() => window.__ending);
          assert.ok(w.frames >= 3, `frames drawn while the end was sorted: ${w.frames}`);
        }
        const want = await page.evaluate(({ key, count }) => window.__helpers.referenceOrder(window.__results, count, key), { key, count });
        const rows = await sampledRows(page, 20);
        assert.ok(rows.length > 200, `rows read: ${rows.length}`);
        for (const [index, arrival] of rows) assert.equal(arrival, want[index], `${key} row ${index}`);
        assert.equal(await page.evaluate(() => document.getElementById('count').textContent), `${count.toLocaleString('en-US')} matches`);
      } finally {
        await close();
      }
    });
  }
});
