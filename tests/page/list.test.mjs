// The result list: entries, rows, the virtual window, sorting and re-sort timing.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, emit, emitBatch, frames, rows, startSearch, result } from './harness.mjs';

const open = usePage();

// Opens the page and starts a search; returns the page helpers and the search id.
async function searching(opts) {
  const p = await open(opts);
  const id = await startSearch(p.page);
  return { ...p, id };
}

async function setSortKey(page, key) {
  await page.selectOption('#sort-key', key);
}

const names = async (page) => (await rows(page)).map((r) => r.name);

describe('entries and rows', () => {
  test('name is the name as sent (split by the platform that found it), or the whole path when that is empty', async () => {
    // The stand-in splits as the back ends do: after the last "/" on Linux,
    // after the last "\\" on Windows, whose paths have no "/".
    const cases = [
      ['C:\\Users\\me\\report.txt', 'report.txt'],
      ['/home/me/notes.md', 'notes.md'],
      ['C:\\Users\\me\\', 'C:\\Users\\me\\'],
      ['/srv/data/', '/srv/data/'],
      ['/', '/'],
      ['mixed/a\\b.txt', 'a\\b.txt'],
      ['mixed\\a/c.txt', 'c.txt'],
      ['plain', 'plain'],
      ['/tmp/<b>bold</b>', 'b>'],
      ['/tmp/&amp;<i>', '&amp;<i>'],
    ];
    const { page, id, close } = await searching();
    try {
      await emit(page, 'search-results', { id, results: cases.map(([p]) => result(p)) });
      await frames(page);
      const shown = await rows(page);
      assert.deepEqual(shown.map((r) => r.name), cases.map(([, n]) => n));
      assert.deepEqual(shown.map((r) => r.title), cases.map(([p]) => p));
      assert.deepEqual(shown.map((r) => r.index), cases.map((_, i) => i));
      assert.deepEqual(shown.map((r) => r.top), cases.map((_, i) => `${i * 28}px`));
      // Texts are plain text, never markup.
      assert.equal(await page.$$eval('.row-name *', (e) => e.length), 0);
    } finally {
      await close();
    }
  });

  test('names as results travel from a Linux walk: a backslash in a name, an empty name', async () => {
    // The back end splits a path by its own platform's separator, "/" on
    // Linux; the page shows and sorts the name as sent, backslashes and all,
    // and as plain text.
    const { page, id, close } = await searching();
    try {
      await page.evaluate((sid) => {
        const t = '2024-01-02T03:04:05Z';
        window.__dirhoundReceive(JSON.stringify({ seq: 1, events: [['search-results', {
          id: sid,
          dirs: ['/d/', '/srv/data/'],
          entries: [0, 'zeta\\alpha', 0, 1, t, 1, '', 1, 0, t, 0, 'beta', 0, 2, t,
            0, 'a\\b.txt', 0, 3, t, 0, '"><script>alert(2)<\\script>.txt', 0, 4, t],
        }]] }));
      }, id);
      await frames(page);
      assert.deepEqual((await rows(page)).map((r) => [r.name, r.title]), [
        ['zeta\\alpha', '/d/zeta\\alpha'],
        ['/srv/data/', '/srv/data/'],
        ['beta', '/d/beta'],
        ['a\\b.txt', '/d/a\\b.txt'],
        ['"><script>alert(2)<\\script>.txt', '/d/"><script>alert(2)<\\script>.txt'],
      ]);
      assert.equal(await page.$$eval('.row-name *', (e) => e.length), 0, 'names are text, never markup');
      await setSortKey(page, 'name');
      await frames(page);
      assert.deepEqual(await names(page),
        ['"><script>alert(2)<\\script>.txt', '/srv/data/', 'a\\b.txt', 'beta', 'zeta\\alpha']);
    } finally {
      await close();
    }
  });

  test('size text table and meta text of files and directories', async () => {
    const sizes = [
      [0, '0 B'],
      [1, '1 B'],
      [1023, '1023 B'],
      [1024, '1.0 KB'],
      [1075, '1.0 KB'], // 1.0498 KB
      [1076, '1.1 KB'], // 1.0508 KB
      [1280, '1.3 KB'], // exactly 1.25: a half rounds up
      [1536, '1.5 KB'],
      [1048575, '1024.0 KB'],
      [1048576, '1.0 MB'],
      [1024 ** 2 * 2.25, '2.3 MB'],
      [1024 ** 3 * 5, '5.0 GB'],
      [1024 ** 4, '1.0 TB'],
      [2 ** 50, '1024.0 TB'],
      [2 ** 53, '8192.0 TB'],
    ];
    const { page, id, close } = await searching();
    try {
      const results = sizes.map(([n], i) => result(`/d/f${i}`, { size: n, mod_time: '2024-03-05T10:20:30.123456789+02:00' }));
      results.push(result('/d/sub', { dir: true, size: 4096 }));
      results.push(result('/d/bad-time', { size: 10, mod_time: 'yesterday' }));
      results.push({ path: '/d/no-time', is_dir: false, size: 10 });
      await emit(page, 'search-results', { id, results });
      await frames(page);
      const shown = await rows(page);
      const expectedDate = '3/5/2024, 8:20:30 AM'; // en-US, UTC
      assert.deepEqual(
        shown.slice(0, sizes.length).map((r) => r.meta),
        sizes.map(([, t]) => `${t}  ·  ${expectedDate}`),
      );
      assert.deepEqual(shown.slice(sizes.length).map((r) => [r.meta, r.dir]), [
        ['<dir>', true],
        ['10 B  ·  ', false],
        ['10 B  ·  ', false],
      ]);
      const colors = await page.$$eval('.row', (rs) =>
        rs.map((r) => [r.classList.contains('dir'), getComputedStyle(r.querySelector('.row-name')).color]),
      );
      for (const [dir, color] of colors) assert.equal(color, dir ? 'rgb(96, 205, 255)' : 'rgb(255, 255, 255)');
    } finally {
      await close();
    }
  });
});

describe('virtual list', () => {
  test('100,000 entries keep the rows at the visible count plus at most 16 and scroll to the last', async () => {
    const { page, id, close } = await searching();
    try {
      await page.evaluate((sid) => {
        for (let b = 0; b < 500; b++) {
          const results = [];
          for (let i = 0; i < 200; i++) {
            const n = b * 200 + i;
            results.push({ path: `/big/entry-${n}.bin`, is_dir: false, size: n, mod_time: '2024-01-01T00:00:00Z' });
          }
          window.__fake.dispatch([['search-results', { id: sid, results }]]);
        }
      }, id);
      await frames(page);
      const check = async () =>
        page.evaluate(() => {
          const list = document.getElementById('results');
          const spacer = list.querySelector('.vl-spacer');
          const rs = [...spacer.children];
          const idx = rs.map((r) => Number(r.dataset.index));
          const s = list.scrollTop;
          const h = list.clientHeight;
          return {
            count: rs.length,
            visible: Math.ceil((s + h) / 28) - Math.floor(s / 28),
            first: idx[0],
            last: idx[idx.length - 1],
            contiguous: idx.every((v, i) => i === 0 || v === idx[i - 1] + 1),
            firstVisible: Math.floor(s / 28),
            lastVisible: Math.min(99999, Math.ceil((s + h) / 28) - 1),
            spacer: spacer.getBoundingClientRect().height,
            atBottom: Math.abs(list.scrollTop + list.clientHeight - list.scrollHeight) < 1,
            lastName: rs.length ? rs[rs.length - 1].querySelector('.row-name').textContent : null,
            lastRect: rs.length ? rs[rs.length - 1].getBoundingClientRect().bottom - list.getBoundingClientRect().bottom : null,
          };
        });
      let c = await check();
      assert.equal(c.spacer, 100000 * 28);
      assert.equal(c.first, 0);
      assert.ok(c.count <= c.visible + 16 && c.count >= c.visible, `rows ${c.count} for ${c.visible} visible`);
      assert.ok(c.contiguous);
      assert.equal(await page.textContent('#count'), '100,000 matches');

      for (const where of [1234567, 'bottom']) {
        await page.$eval('#results', (e, w) => { e.scrollTop = w === 'bottom' ? e.scrollHeight : w; }, where);
        await frames(page);
        c = await check();
        assert.ok(c.count <= c.visible + 16, `rows ${c.count} for ${c.visible} visible at ${where}`);
        assert.ok(c.contiguous && c.first <= c.firstVisible && c.last >= c.lastVisible, `visible rows present at ${where}`);
      }
      assert.ok(c.atBottom);
      assert.equal(c.last, 99999);
      assert.equal(c.lastName, 'entry-99999.bin');
      assert.ok(Math.abs(c.lastRect) < 1, 'the last row ends at the list bottom');
      await page.setViewportSize({ width: 900, height: 900 });
      await frames(page, 4);
      c = await check();
      assert.ok(c.count <= c.visible + 16 && c.last >= c.lastVisible, 'a resize renders the new window');
    } finally {
      await close();
    }
  });

  test('an empty list has a zero spacer; double-clicks reveal the row under the pointer only', async () => {
    const { page, id, close } = await searching({ height: 700 });
    try {
      await frames(page);
      assert.equal(await page.$eval('.vl-spacer', (s) => [s.getBoundingClientRect().height, s.children.length].join()), '0,0');
      await page.dblclick('#results', { position: { x: 100, y: 50 } });
      await emit(page, 'search-results', {
        id,
        results: [result('/r/one.txt'), result('/r/Two', { dir: true }), result('/r/three.txt')],
      });
      await frames(page);
      await page.dblclick('.row[data-index="1"] .row-name');
      await page.dblclick('.row[data-index="2"]', { position: { x: 300, y: 10 } });
      await page.dblclick('#results', { position: { x: 100, y: 28 * 3 + 40 } }); // below the last row
      await page.waitForTimeout(100);
      const reveals = await page.evaluate(() => window.__fake.callsOf('RevealInExplorer').map((c) => c.args));
      assert.deepEqual(reveals, [['/r/Two'], ['/r/three.txt']]);
      // A failing reveal is not shown.
      await page.evaluate(() => { window.__fake.rules.RevealInExplorer = () => { throw new Error('explorer missing'); }; });
      await page.dblclick('.row[data-index="0"]');
      await page.waitForTimeout(100);
      assert.equal(await page.textContent('#status'), 'Searching…');
      // With name order the reveal takes the entry shown in that row.
      await setSortKey(page, 'name');
      await frames(page);
      assert.deepEqual(await names(page), ['one.txt', 'three.txt', 'Two']);
      await page.dblclick('.row[data-index="1"]');
      await page.waitForTimeout(100);
      assert.deepEqual(
        await page.evaluate(() => window.__fake.callsOf('RevealInExplorer').at(-1).args),
        ['/r/three.txt'],
      );
    } finally {
      await close();
    }
  });
});

describe('sorting', () => {
  const arrivals = [
    result('/s/file10.txt', { size: 300, mod_time: '2024-05-01T00:00:00Z' }),
    result('/s/Report.txt', { size: 100, mod_time: '2023-01-01T00:00:00.0019Z' }),
    result('/s/file2.txt', { size: 100, mod_time: 'not a time' }),
    result('/s/report.txt', { size: 5, mod_time: '2023-01-01T01:00:00.001+01:00' }),
    result('/s/b', { size: 100, mod_time: '1970-01-01T00:00:00Z' }),
    result('/s/Älpha', { size: 7, dir: true, mod_time: '2023-01-01T00:00:00.0009Z' }),
    result('/s/alpha', { size: 7, mod_time: '0001-01-01T00:00:00Z' }),
  ];
  // Expected ascending orders, by name of the arrival position.
  const ascending = {
    // base sensitivity: Älpha = alpha, Report.txt = report.txt (arrival order kept); numeric: 2 < 10.
    name: ['Älpha', 'alpha', 'b', 'file2.txt', 'file10.txt', 'Report.txt', 'report.txt'],
    size: ['report.txt', 'Älpha', 'alpha', 'Report.txt', 'file2.txt', 'b', 'file10.txt'],
    // 0001 first; unreadable counts as 0 and equals the epoch; .0019 and .001+01:00 are the same millisecond.
    date: ['alpha', 'file2.txt', 'b', 'Älpha', 'Report.txt', 'report.txt', 'file10.txt'],
  };
  const found = arrivals.map((r) => r.path.slice(3));

  test('each key ascending is stable, descending is its exact reverse, found order is arrival', async () => {
    const { page, id, close } = await searching();
    try {
      await emit(page, 'search-results', { id, results: arrivals });
      await emit(page, 'search-done', { id, elapsed: '5ms' });
      await frames(page);
      assert.deepEqual(await names(page), found);
      for (const key of ['name', 'size', 'date']) {
        await setSortKey(page, key);
        await frames(page);
        assert.equal(await page.$eval('#sort-dir', (b) => b.disabled), false);
        assert.deepEqual(await names(page), ascending[key], `${key} ascending`);
        await page.click('#sort-dir');
        await frames(page);
        assert.equal(await page.textContent('#sort-dir'), '↓');
        assert.deepEqual(await names(page), [...ascending[key]].reverse(), `${key} descending`);
        await page.click('#sort-dir');
        await frames(page);
        assert.equal(await page.textContent('#sort-dir'), '↑');
        assert.deepEqual(await names(page), ascending[key], `${key} after toggling twice`);
      }
      await setSortKey(page, 'found');
      await frames(page);
      assert.deepEqual(await names(page), found);
      assert.equal(await page.$eval('#sort-dir', (b) => b.disabled), true);
    } finally {
      await close();
    }
  });

  test('name order agrees with the locale collator on generated names, both directions', async () => {
    const { page, id, close } = await searching();
    try {
      const want = await page.evaluate((sid) => {
        const parts = ['a', 'B', 'b', 'é', 'E', 'file', 'File', '0', '00', '007', '7', '10', '2', '-', '_', '.', ' ',
          'x9y', 'Ω', 'ß', 'ss', '99999999999999999999', 'Z', '0001', '1'.repeat(201), '~', '(', 'aa', 'ch', 'Ch'];
        let seed = 12345;
        const rnd = (n) => {
          seed = (seed * 1103515245 + 12345) % 2147483648;
          return seed % n;
        };
        const results = [];
        for (let i = 0; i < 1500; i++) {
          let name = '';
          const len = 1 + rnd(4);
          for (let k = 0; k < len; k++) name += parts[rnd(parts.length)];
          results.push({ path: `/g/${i}/${name}`, is_dir: false, size: i, mod_time: '' });
        }
        window.__fake.dispatch([['search-results', { id: sid, results }], ['search-done', { id: sid, elapsed: '1s' }]]);
        const c = new Intl.Collator(undefined, { sensitivity: 'base', numeric: true });
        return results
          .map((r, i) => ({ n: r.path.split('/')[3], i }))
          .sort((x, y) => c.compare(x.n, y.n) || x.i - y.i)
          .map((x) => x.i);
      }, id);
      // Reads the whole view order through the rows, a window at a time, as arrival positions.
      const shown = () =>
        page.evaluate(async () => {
          const list = document.getElementById('results');
          const out = new Array(1500).fill(-1);
          const raf = () => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
          for (let top = 0; top < 1500 * 28 + list.clientHeight; top += list.clientHeight - 28) {
            list.scrollTop = top;
            await raf();
            for (const r of list.querySelectorAll('.row')) out[Number(r.dataset.index)] = Number(r.title.split('/')[2]);
          }
          return out;
        });
      await setSortKey(page, 'name');
      await frames(page);
      assert.deepEqual(await shown(), want);
      await page.click('#sort-dir');
      await frames(page);
      assert.deepEqual(await shown(), [...want].reverse());
    } finally {
      await close();
    }
  });
});

describe('re-sort while results stream', () => {
  // Records, in the page, when the rows change and what they show.
  async function watchRows(page) {
    await page.evaluate(() => {
      window.__renders = [];
      const spacer = document.querySelector('.vl-spacer');
      new MutationObserver(() => {
        window.__renders.push({
          t: performance.now(),
          names: [...spacer.children].map((r) => r.querySelector('.row-name').textContent),
        });
      }).observe(spacer, { childList: true });
    });
  }

  test('a sorted view is rebuilt 250 ms after the first batch, not restarted by later ones', async () => {
    const { page, id, close } = await searching();
    try {
      await setSortKey(page, 'name');
      await watchRows(page);
      // Batches every 40 ms for about 600 ms, names counting down so each re-sort differs from arrival.
      const sent = await page.evaluate(async (sid) => {
        const times = [];
        for (let b = 0; b < 15; b++) {
          const t = performance.now();
          window.__fake.dispatch([['search-results', { id: sid, results: [
            { path: `/t/n${100 - b}`, is_dir: false, size: 1, mod_time: '' },
          ] }]]);
          times.push(t);
          await new Promise((ok) => setTimeout(ok, 40));
        }
        await new Promise((ok) => setTimeout(ok, 400));
        return times;
      }, id);
      const renders = await page.evaluate(() => window.__renders.filter((r) => r.names.length > 0));
      assert.ok(renders.length >= 2, `re-sorts while streaming: ${renders.length}`);
      const t0 = sent[0];
      const first = renders[0];
      assert.ok(first.t - t0 >= 245, `first re-sort after ${first.t - t0} ms`);
      assert.ok(first.t - t0 < 250 + 200, `first re-sort not postponed by later batches: ${first.t - t0} ms`);
      // Rows change at the frame after each re-sort, so allow a frame or two of jitter.
      for (let i = 1; i < renders.length; i++) {
        assert.ok(renders[i].t - renders[i - 1].t >= 250 - 40, `re-sorts ${renders[i].t - renders[i - 1].t} ms apart`);
      }
      // Each re-sort shows every entry received before it, in name order.
      for (const r of renders) {
        const got = sent.filter((t) => t <= r.t).length;
        assert.ok(r.names.length <= got);
        assert.deepEqual(r.names, [...r.names].sort((a, b) => a.localeCompare(b, undefined, { numeric: true })));
      }
      assert.equal(renders.at(-1).names.length, 15);
    } finally {
      await close();
    }
  });

  test('the done event sorts at once; switching keys re-sorts at once and keeps the direction', async () => {
    const { page, id, close } = await searching();
    try {
      await setSortKey(page, 'size');
      await page.click('#sort-dir'); // descending
      await watchRows(page);
      const timing = await page.evaluate(async (sid) => {
        const t0 = performance.now();
        window.__fake.dispatch([
          ['search-results', { id: sid, results: [
            { path: '/q/small', is_dir: false, size: 1, mod_time: '' },
            { path: '/q/big', is_dir: false, size: 900, mod_time: '' },
            { path: '/q/mid', is_dir: true, size: 50, mod_time: '' },
          ] }],
          ['search-done', { id: sid, elapsed: '12ms' }],
        ]);
        await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
        const t1 = performance.now();
        await new Promise((ok) => setTimeout(ok, 400));
        return { sortedAfter: window.__renders.find((r) => r.names.length)?.t - t0, framesAfter: t1 - t0, renders: window.__renders.length };
      }, id);
      assert.ok(timing.sortedAfter < 250, `final order after ${timing.sortedAfter} ms`);
      assert.equal(timing.renders, 1, 'no further re-sort after the final one');
      assert.deepEqual(await names(page), ['big', 'mid', 'small']);
      assert.equal(await page.textContent('#status'), 'Done in 12ms');

      // A new search, key name: the first batch waits for the timer; switching to found shows all at once.
      const id2 = await startSearch(page);
      assert.deepEqual(await names(page), []);
      await setSortKey(page, 'name');
      await page.evaluate((sid) => window.__fake.emit('search-results', { id: sid, results: [
        { path: '/w/c', is_dir: false, size: 0, mod_time: '' },
        { path: '/w/a', is_dir: false, size: 0, mod_time: '' },
        { path: '/w/b', is_dir: false, size: 0, mod_time: '' },
      ] }), id2);
      await frames(page, 2, 0); // well within the re-sort's 250 ms
      assert.deepEqual(await names(page), [], 'a reset view waits for the re-sort');
      await setSortKey(page, 'found');
      await frames(page);
      assert.deepEqual(await names(page), ['c', 'a', 'b']);
      assert.equal(await page.$eval('#sort-dir', (b) => [b.disabled, b.textContent].join()), 'true,↓');
      await emit(page, 'search-results', { id: id2, results: [result('/w/d')] });
      await frames(page);
      assert.deepEqual(await names(page), ['c', 'a', 'b', 'd'], 'found order shows new entries at the next frame');
      await setSortKey(page, 'name');
      await frames(page);
      assert.deepEqual(await names(page), ['d', 'c', 'b', 'a'], 'the last chosen direction stays');
      await page.waitForTimeout(300);
      assert.deepEqual(await names(page), ['d', 'c', 'b', 'a']);
    } finally {
      await close();
    }
  });

  test('unchecking Size + date hides the meta texts of shown rows at once', async () => {
    const { page, id, close } = await searching();
    try {
      await emit(page, 'search-results', { id, results: [result('/m/a', { size: 2048 }), result('/m/b', { dir: true })] });
      await frames(page);
      const metaShown = () => page.$$eval('.row-meta', (m) => m.map((e) => getComputedStyle(e).display !== 'none'));
      assert.deepEqual(await metaShown(), [true, true]);
      await page.uncheck('#size');
      assert.equal(await page.$eval('#results', (e) => e.classList.contains('hide-meta')), true);
      assert.deepEqual(await metaShown(), [false, false]);
      assert.equal(await page.$$eval('.row', (r) => r.length), 2);
      await page.check('#size');
      assert.equal(await page.$eval('#results', (e) => e.className), 'results');
      assert.deepEqual(await metaShown(), [true, true]);
      assert.equal(await page.evaluate(() => window.__fake.callsOf('Start').length), 1, 'the running search is left alone');
    } finally {
      await close();
    }
  });
});
