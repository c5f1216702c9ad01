// The result list as a list box: focus, the active row and its keys, what
// assistive technology is told, the live status, high contrast, and an
// accessibility audit of the whole page.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { usePage, emit, frames, startSearch, result, frontendDir } from './harness.mjs';

const open = usePage();
const ROW_H = 28;

async function searching(opts) {
  const p = await open(opts);
  const id = await startSearch(p.page);
  return { ...p, id };
}

// n results /big/entry-<i>.bin streamed in batches of `per`, as the wire carries them.
async function stream(page, id, n, per = 5000) {
  await page.evaluate(
    ([sid, total, size]) => {
      let seq = 1000;
      for (let from = 0; from < total; from += size) {
        const entries = [];
        for (let i = from; i < Math.min(total, from + size); i++) {
          entries.push(0, `entry-${i}.bin`, 0, i, '2024-01-01T00:00:00Z');
        }
        seq += 1;
        window.__dirhoundReceive(JSON.stringify({ seq, events: [['search-results', { id: sid, dirs: ['/big/'], entries }]] }));
      }
    },
    [id, n, per],
  );
  await frames(page);
}

// The list box as assistive technology and the eye see it now.
function listState(page) {
  return page.evaluate((rowH) => {
    const list = document.getElementById('results');
    const rows = [...list.querySelectorAll('.row')];
    const activeId = list.getAttribute('aria-activedescendant');
    const active = activeId === null ? null : document.getElementById(activeId);
    const lr = list.getBoundingClientRect();
    const ar = active ? active.getBoundingClientRect() : null;
    const s = list.scrollTop;
    const h = list.clientHeight;
    return {
      focused: document.activeElement === list,
      activeId,
      activeIndex: active ? Number(active.dataset.index) : null,
      activeName: active ? active.querySelector('.row-name').textContent : null,
      activeTitle: active ? active.title : null,
      // Within a pixel: far down a long list the browser snaps the scroll offset to whole pixels.
      activeInView: ar ? ar.top >= lr.top - 1 && ar.bottom <= lr.top + h + 1 : false,
      selected: rows.filter((r) => r.getAttribute('aria-selected') === 'true').map((r) => Number(r.dataset.index)),
      roles: [...new Set(rows.map((r) => r.getAttribute('role')))],
      posinset: active ? active.getAttribute('aria-posinset') : null,
      setsize: [...new Set(rows.map((r) => r.getAttribute('aria-setsize')))],
      rows: rows.length,
      visible: Math.ceil((s + h) / rowH) - Math.floor(s / rowH),
      page: Math.floor(h / rowH),
      total: Number(list.querySelector('.vl-spacer').style.height.replace('px', '')) / rowH,
    };
  }, ROW_H);
}

// Focuses the list from the keyboard: Tab from the last check box of the filter row until it has the focus.
async function tabIntoList(page) {
  await page.focus('#follow');
  for (let i = 0; i < 5; i++) {
    await page.keyboard.press('Tab');
    if (await page.evaluate(() => document.activeElement.id === 'results')) return;
  }
  throw new Error('Tab never reached the list');
}

describe('focus and keys', () => {
  test('Tab reaches the list after the filter row and the sort controls, in visual order', async () => {
    const { page, id, close } = await searching();
    try {
      await emit(page, 'search-results', { id, results: [result('/t/a'), result('/t/b')] });
      await emit(page, 'search-done', { id, elapsed: '1ms' });
      await page.selectOption('#sort-key', 'name'); // enables the direction button
      await page.focus('#root');
      const order = ['root'];
      for (let i = 0; i < 20; i++) {
        await page.keyboard.press('Tab');
        const el = await page.evaluate(() => document.activeElement.id || document.activeElement.tagName);
        if (el === 'A' || el === 'BODY') break;
        order.push(el);
      }
      assert.deepEqual(order, ['root', 'browse', 'name', 'go', 'ext', 'glob', 'regex', 'type', 'max', 'exclude',
        'size', 'skip-hidden', 'follow', 'sort-key', 'sort-dir', 'results']);
      // Past the list comes the footer's link; back from it, the list, then the direction button.
      await page.keyboard.press('Shift+Tab');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'results');
      await page.keyboard.press('Shift+Tab');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'sort-dir');
    } finally {
      await close();
    }
  });

  test('every key on 100,000 entries: the active row moves, shows and stays in view, rows stay bounded', async () => {
    const { page, id, close } = await searching();
    try {
      await stream(page, id, 100000);
      let st = await listState(page);
      assert.equal(st.total, 100000);
      assert.equal(st.activeId, null, 'a new search has no active row');
      assert.deepEqual(st.selected, []);
      await tabIntoList(page);
      await frames(page);
      st = await listState(page);
      assert.ok(st.focused);
      assert.equal(st.activeIndex, 0, 'focus from the keyboard makes the first row in view active');
      const page1 = st.page;
      assert.ok(page1 >= 5, `a page of ${page1} rows`);
      const last = 99999;
      // [key, times, expected active index]
      const steps = [
        ['ArrowDown', 1, 1],
        ['ArrowDown', 1, 2],
        ['ArrowUp', 1, 1],
        ['ArrowDown', 40, 41],
        ['PageDown', 1, 41 + page1],
        ['PageDown', 1, 41 + 2 * page1],
        ['PageUp', 1, 41 + page1],
        ['End', 1, last],
        ['ArrowDown', 1, last],
        ['PageDown', 1, last],
        ['PageUp', 1, last - page1],
        ['ArrowUp', 3, last - page1 - 3],
        ['Home', 1, 0],
        ['ArrowUp', 1, 0],
        ['PageUp', 1, 0],
        ['PageDown', 3, 3 * page1],
        ['End', 1, last],
        ['Home', 1, 0],
      ];
      for (const [key, times, want] of steps) {
        for (let i = 0; i < times; i++) await page.keyboard.press(key);
        await frames(page, 2, 0);
        st = await listState(page);
        const what = `${key} x${times}`;
        assert.equal(st.activeIndex, want, what);
        assert.equal(st.activeId, `results-row-${want}`, what);
        assert.deepEqual(st.selected, [want], `${what}: one selected option`);
        assert.equal(st.posinset, String(want + 1), what);
        assert.deepEqual(st.setsize, ['100000'], what);
        assert.deepEqual(st.roles, ['option'], what);
        assert.equal(st.activeTitle, `/big/entry-${want}.bin`, what);
        assert.ok(st.activeInView, `${what}: the active row is in view`);
        assert.ok(st.rows <= st.visible + 16 && st.rows >= st.visible - 1, `${what}: ${st.rows} rows for ${st.visible} visible`);
        assert.ok(st.focused, `${what}: the list keeps the focus`);
      }
    } finally {
      await close();
    }
  });

  test('a million entries: End and Home bring the last and the first into view', async () => {
    const { page, id, close } = await searching();
    try {
      await stream(page, id, 1000000, 50000);
      await page.focus('#results');
      await page.keyboard.press('End');
      await frames(page, 2, 0);
      let st = await listState(page);
      assert.equal(st.total, 1000000);
      assert.equal(st.activeTitle, '/big/entry-999999.bin');
      assert.equal(st.posinset, '1000000');
      assert.ok(st.activeInView && st.rows <= st.visible + 16, `${st.rows} rows for ${st.visible}: ${JSON.stringify(st)} ${JSON.stringify(await page.$eval('#results', (l) => [l.scrollTop, l.scrollHeight, l.clientHeight]))}`);
      await page.keyboard.press('PageUp');
      await page.keyboard.press('ArrowUp');
      await frames(page, 2, 0);
      st = await listState(page);
      assert.equal(st.activeIndex, 999999 - st.page - 1);
      assert.ok(st.activeInView);
      await page.keyboard.press('Home');
      await frames(page, 2, 0);
      st = await listState(page);
      assert.equal(st.activeTitle, '/big/entry-0.bin');
      assert.ok(st.activeInView);
    } finally {
      await close();
    }
  });

  test('new results below the window while End is pressed: the list grows first, the last entry shows', async () => {
    // In found order the scroll height follows the stream lazily; End must still reach the true last entry.
    const { page, id, close } = await searching();
    try {
      await stream(page, id, 2000);
      await page.focus('#results');
      await page.evaluate((sid) => {
        const entries = [];
        for (let i = 2000; i < 2500; i++) entries.push(0, `entry-${i}.bin`, 0, i, '');
        window.__dirhoundReceive(JSON.stringify({ seq: 9000, events: [['search-results', { id: sid, dirs: ['/big/'], entries }]] }));
      }, id);
      await page.keyboard.press('End');
      await frames(page, 2, 0);
      const st = await listState(page);
      assert.equal(st.activeTitle, '/big/entry-2499.bin');
      assert.ok(st.activeInView);
    } finally {
      await close();
    }
  });
});

describe('the keyboard alone', () => {
  test('type a root, press Search, Tab to the list, move, reveal and copy; the focus never falls to nowhere', async () => {
    const { page, close } = await open();
    try {
      const focused = () => page.evaluate(() => document.activeElement.id || document.activeElement.tagName);
      await page.focus('#root');
      await page.keyboard.press('Control+a');
      await page.keyboard.type('/data');
      for (let i = 0; i < 3; i++) await page.keyboard.press('Tab');
      assert.equal(await focused(), 'go');
      await page.keyboard.press('Space');
      await page.waitForFunction(() => window.__fake.callsOf('Start').length === 1);
      assert.equal(await focused(), 'stop', 'the focus moves from the disabled Search to Stop');
      const id = await page.evaluate(() => window.__fake.callsOf('Start')[0].args[0].id);
      assert.equal(await page.evaluate(() => window.__fake.callsOf('Start')[0].args[0].root), '/data');
      await emit(page, 'search-results', { id, results: [result('/data/a.txt'), result('/data/b.txt'), result('/data/c.txt')] });
      await emit(page, 'search-done', { id, elapsed: '4ms' });
      assert.equal(await focused(), 'go', 'and back to Search when the search ends');
      const tabs = [];
      while ((await focused()) !== 'results' && tabs.length < 20) {
        await page.keyboard.press('Tab');
        tabs.push(await focused());
      }
      assert.deepEqual(tabs, ['ext', 'glob', 'regex', 'type', 'max', 'exclude', 'size', 'skip-hidden', 'follow', 'sort-key', 'results']);
      await page.keyboard.press('End');
      await page.keyboard.press('ArrowUp');
      await page.keyboard.press('Enter');
      await page.keyboard.press('Control+c');
      await page.waitForFunction(() => window.__fake.callsOf('CopyToClipboard').length === 1);
      assert.deepEqual(await page.evaluate(() => [window.__fake.callsOf('RevealInExplorer').map((c) => c.args[0]), window.__fake.callsOf('CopyToClipboard').map((c) => c.args[0])]),
        [['/data/b.txt'], ['/data/b.txt']]);
      // Stop from the keyboard hands the focus back to Search once the search has ended.
      await page.focus('#go');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => window.__fake.callsOf('Start').length === 2);
      assert.equal(await focused(), 'stop');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => window.__fake.callsOf('Cancel').length === 1);
      const id2 = await page.evaluate(() => window.__fake.callsOf('Start')[1].args[0].id);
      await emit(page, 'search-done', { id: id2, elapsed: '1ms' });
      assert.equal(await focused(), 'go');
    } finally {
      await close();
    }
  });
});

describe('actions on the active row', () => {
  // Both shells' channels: what the page posts for Enter and Ctrl+C.
  for (const shell of ['webkit', 'webview']) {
    test(`${shell}: click makes a row active; Enter reveals as a double-click does; Ctrl+C copies the path`, async () => {
      const { page, id, close } = await searching({ shell });
      try {
        const paths = ['/r/one.txt', '/r/sub dir/Two', '/r/three "q".txt'];
        await emit(page, 'search-results', { id, results: paths.map((p, i) => result(p, { dir: i === 1 })) });
        await frames(page);
        const calls = () => page.evaluate(() => window.__fake.calls.filter((c) => c.op === 'RevealInExplorer' || c.op === 'CopyToClipboard').map((c) => [c.op, ...c.args]));

        await page.click('.row[data-index="2"]');
        await frames(page, 2, 0);
        let st = await listState(page);
        assert.equal(st.activeIndex, 2, 'the clicked row is active');
        assert.ok(st.focused, 'a click focuses the list');
        await page.keyboard.press('Enter');
        await page.keyboard.press('Control+c');
        await page.dblclick('.row[data-index="1"]');
        await frames(page, 2, 0);
        st = await listState(page);
        assert.equal(st.activeIndex, 1, 'a double-click also makes its row active');
        await page.keyboard.press('Control+C');
        await page.keyboard.press('Enter');
        await page.waitForFunction(() => window.__fake.calls.filter((c) => c.op === 'RevealInExplorer' || c.op === 'CopyToClipboard').length >= 5);
        assert.deepEqual(await calls(), [
          ['RevealInExplorer', paths[2]],
          ['CopyToClipboard', paths[2]],
          ['RevealInExplorer', paths[1]],
          ['CopyToClipboard', paths[1]],
          ['RevealInExplorer', paths[1]],
        ]);
        if (shell === 'webview') {
          const posted = await page.evaluate(() => window.__fake.messages.filter((m) => m.op === 'CopyToClipboard' || m.op === 'RevealInExplorer'));
          assert.ok(posted.every((m) => Number.isInteger(m.id) && m.id > 0 && m.args.length === 1), JSON.stringify(posted));
        }

        // A failing reveal or copy shows nothing and leaves the list as it was.
        await page.evaluate(() => {
          window.__fake.rules.RevealInExplorer = () => { throw new Error('explorer missing'); };
          window.__fake.rules.CopyToClipboard = () => { throw new Error('clipboard busy'); };
        });
        await page.keyboard.press('Enter');
        await page.keyboard.press('Control+c');
        await page.waitForTimeout(100);
        assert.equal(await page.textContent('#status'), 'Searching…');
        assert.equal((await listState(page)).activeIndex, 1);

        // A new search starts with none: Enter and Ctrl+C do nothing.
        await emit(page, 'search-done', { id, elapsed: '1ms' });
        const before = (await calls()).length;
        const id2 = await startSearch(page);
        await page.focus('#results');
        await emit(page, 'search-results', { id: id2, results: [result('/n/x')] });
        await frames(page);
        st = await listState(page);
        assert.equal(st.activeId, null);
        assert.deepEqual(st.selected, []);
        await page.keyboard.press('Enter');
        await page.keyboard.press('Control+c');
        await page.waitForTimeout(100);
        assert.equal((await calls()).length, before);
        // The first movement key picks the first row.
        await page.keyboard.press('ArrowDown');
        await frames(page, 2, 0);
        assert.equal((await listState(page)).activeTitle, '/n/x');
      } finally {
        await close();
      }
    });
  }

  test('without a back end the page clipboard takes the path', async () => {
    const { page, id, context, close } = await searching({ answers: { CopyToClipboard: { error: 'back end unavailable' } } });
    try {
      await context.grantPermissions(['clipboard-read', 'clipboard-write']);
      await emit(page, 'search-results', { id, results: [result('/c/a b.txt'), result('C:\\Users\\me\\ü.txt')] });
      await frames(page);
      await page.click('.row[data-index="1"]');
      await page.keyboard.press('Control+c');
      await page.waitForFunction(() => window.__fake.callsOf('CopyToClipboard').length === 1);
      const text = await page.evaluate(async () => {
        for (let i = 0; i < 50; i++) {
          const t = await navigator.clipboard.readText();
          if (t !== '') return t;
          await new Promise((ok) => setTimeout(ok, 20));
        }
        return '';
      });
      assert.equal(text, 'C:\\Users\\me\\ü.txt');
    } finally {
      await close();
    }
  });
});

describe('identity of the active entry', () => {
  test('kept across sort keys, direction, re-sorts while streaming and the final sort; a new search has none', async () => {
    const { page, id, close } = await searching();
    try {
      // Names count down so every order differs from arrival.
      const results = [];
      for (let i = 0; i < 3000; i++) results.push(result(`/k/n${3000 - i}`, { size: (i * 7919) % 3001 }));
      await page.evaluate(([sid, rs]) => window.__fake.emit('search-results', { id: sid, results: rs }), [id, results]);
      await frames(page);
      await page.focus('#results');
      for (let i = 0; i < 12; i++) await page.keyboard.press('ArrowDown');
      await frames(page, 2, 0);
      let st = await listState(page);
      const name = st.activeName;
      assert.equal(name, 'n2988');
      const check = async (what) => {
        await frames(page, 2, 0);
        st = await listState(page);
        assert.equal(st.activeName, name, what);
        assert.deepEqual(st.selected, [st.activeIndex], what);
        assert.ok(st.activeInView, `${what}: brought into view`);
      };
      await page.selectOption('#sort-key', 'name');
      await check('name ascending');
      assert.equal(st.activeIndex, 2987);
      await page.click('#sort-dir');
      await check('name descending');
      assert.equal(st.activeIndex, 12);
      await page.selectOption('#sort-key', 'size');
      await check('size');
      // A re-sort while results stream keeps it, without moving the view to it.
      await page.evaluate((sid) => window.__fake.emit('search-results', { id: sid, results: [{ path: '/k/n0', is_dir: false, size: 5, mod_time: '' }] }), id);
      await page.waitForTimeout(350);
      await frames(page, 2, 0);
      st = await listState(page);
      assert.equal(st.total, 3001);
      await page.focus('#results');
      await page.keyboard.press('ArrowUp');
      await page.keyboard.press('ArrowDown');
      await check('a re-sort while streaming');
      await emit(page, 'search-done', { id, elapsed: '3s' });
      await check('the final sort');
      await page.selectOption('#sort-key', 'found');
      await check('found order');
      assert.equal(st.activeIndex, 12);

      await startSearch(page);
      await frames(page);
      st = await listState(page);
      assert.equal(st.activeId, null);
      assert.equal(await page.$eval('#results', (l) => l.hasAttribute('aria-activedescendant')), false);
    } finally {
      await close();
    }
  });
});

describe('the status as a live region', () => {
  // Records what the status region says to assistive technology (its text
  // without parts hidden from it) each time that changes, and how often
  // the visible text changes.
  async function listen(page) {
    await page.evaluate(() => {
      const el = document.getElementById('status');
      const spoken = () => {
        let t = '';
        const walk = (n) => {
          for (const c of n.childNodes) {
            if (c.nodeType === Node.TEXT_NODE) t += c.textContent;
            else if (c.nodeType === Node.ELEMENT_NODE && c.getAttribute('aria-hidden') !== 'true') walk(c);
          }
        };
        walk(el);
        return t;
      };
      window.__said = [];
      window.__shown = 0;
      let last = spoken();
      new MutationObserver(() => {
        window.__shown++;
        const now = spoken();
        if (now !== last && now !== '') window.__said.push({ t: performance.now(), text: now });
        last = now;
      }).observe(el, { childList: true, subtree: true, characterData: true });
    });
  }

  test('start, end and errors are read at once; progress at most every 4 s while it streams', async () => {
    const { page, close } = await open();
    try {
      assert.deepEqual(await page.$eval('#status', (s) => [s.getAttribute('role'), s.getAttribute('aria-live'), s.getAttribute('aria-atomic')]),
        ['status', 'polite', 'true']);
      await listen(page);
      const id = await startSearch(page);
      // Progress every 100 ms for 9 s.
      await page.evaluate(async (sid) => {
        for (let i = 1; i <= 90; i++) {
          window.__fake.emit('search-progress', { id: sid, files: i * 1000, dirs: i, elapsed: `${i / 10}s` });
          await new Promise((ok) => setTimeout(ok, 100));
        }
      }, id);
      await emit(page, 'search-done', { id, elapsed: '9s' });
      const { said, shown } = await page.evaluate(() => ({ said: window.__said, shown: window.__shown }));
      assert.ok(shown >= 40, `the visible status followed the progress: ${shown} changes`);
      assert.equal(said[0].text, 'Searching…');
      assert.equal(said.at(-1).text, 'Done in 9s');
      const progress = said.slice(1, -1);
      assert.ok(progress.length >= 1 && progress.length <= 3, `progress read ${progress.length} times: ${JSON.stringify(said)}`);
      // Measured from the reading of the start, which the page's clock
      // counts from: a moment taken here, after it, comes late on a busy machine.
      const times = [said[0].t, ...progress.map((s) => s.t)];
      for (let i = 1; i < times.length; i++) assert.ok(times[i] - times[i - 1] >= 3950, `read ${times[i] - times[i - 1]} ms apart`);
      for (const s of progress) assert.match(s.text, /^Scanned [\d,]+ files in \d+ dirs · [\d.]+s$/);
      assert.equal(await page.textContent('#status'), 'Done in 9s');

      // A failure is read at once, even right after another reading.
      const id2 = await startSearch(page);
      await emit(page, 'search-progress', { id: id2, files: 1, dirs: 1, elapsed: '1ms' });
      await emit(page, 'search-done', { id: id2, elapsed: '2ms', error: 'search root: no such directory' });
      const last = await page.evaluate(() => window.__said.slice(-2).map((s) => s.text));
      assert.deepEqual(last, ['Searching…', 'Error: search root: no such directory']);
      // A refused start too.
      await page.evaluate(() => { window.__fake.rules.Start = () => { throw new Error('search root must not be empty'); }; });
      await page.click('#go');
      await page.waitForFunction(() => window.__said.at(-1).text === 'Error: search root must not be empty');
    } finally {
      await close();
    }
  });
});

// Pixels of a screenshot, read in a blank page of the browser.
async function pixels(page, png, points) {
  const blank = await page.context().newPage();
  try {
    return await blank.evaluate(async ([b64, pts]) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const ctx = canvas.getContext('2d');
      ctx.drawImage(bitmap, 0, 0);
      return pts.map(([x, y]) => [...ctx.getImageData(x, y, 1, 1).data.slice(0, 3)]);
    }, [png.toString('base64'), points]);
  } finally {
    await blank.close();
  }
}

function luminance([r, g, b]) {
  const c = [r, g, b].map((v) => {
    const s = v / 255;
    return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}

function contrast(a, b) {
  const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
}

describe('seen as people see it', () => {
  // Along the active row's top edge, where a ring is drawn and no text,
  // against the middle of its left padding.
  async function marks(page) {
    const box = await page.$eval('.row[aria-selected="true"]', (r) => {
      const b = r.getBoundingClientRect();
      return { x: b.x, y: b.y, w: b.width, h: b.height };
    });
    const png = await page.screenshot();
    const xs = [0.25, 0.5, 0.75].map((f) => Math.round(box.x + box.w * f));
    const inside = [Math.round(box.x + 6), Math.round(box.y + box.h / 2)];
    const pts = [inside, ...[1, 3].flatMap((dy) => xs.map((x) => [x, Math.round(box.y + dy)]))];
    const px = await pixels(page, png, pts);
    // Of the two lines 1 px and 3 px in, the one that stands out more from the row.
    const [a, b] = [px.slice(1, 4), px.slice(4, 7)];
    const edge = contrast(a[1], px[0]) >= contrast(b[1], px[0]) ? a : b;
    return { edge, inside: px[0], box };
  }

  for (const forced of [false, true]) {
    test(`${forced ? 'forced colours' : 'the dark theme'}: the focused active row carries a visible mark, unlike hover`, async () => {
      const { page, id, close } = await searching();
      try {
        if (forced) await page.emulateMedia({ forcedColors: 'active' });
        await emit(page, 'search-results', { id, results: Array.from({ length: 30 }, (_, i) => result(`/f/file-${i}.txt`)) });
        await page.focus('#results');
        await page.keyboard.press('ArrowDown');
        await page.keyboard.press('ArrowDown');
        await page.mouse.move(5, 5);
        await frames(page, 2, 0);
        const focused = await marks(page);
        for (const p of focused.edge) {
          assert.ok(contrast(p, focused.inside) >= 3, `ring ${p} against the row ${focused.inside}: ${contrast(p, focused.inside).toFixed(2)}`);
        }
        if (!forced) {
          // The theme's accent.
          for (const p of focused.edge) assert.ok(Math.abs(p[0] - 96) < 12 && Math.abs(p[1] - 205) < 12 && Math.abs(p[2] - 255) < 12, `accent ring: ${p}`);
        }
        // A hovered row looks otherwise: no such ring.
        const other = await page.$eval('.row[data-index="6"]', (r) => {
          const b = r.getBoundingClientRect();
          return { x: b.x, y: b.y, w: b.width, h: b.height };
        });
        await page.mouse.move(other.x + other.w / 2, other.y + other.h / 2);
        await frames(page, 2, 0);
        const png = await page.screenshot();
        const hovered = await pixels(page, png, [[Math.round(other.x + other.w / 2), Math.round(other.y + 1)], [Math.round(other.x + other.w / 2), Math.round(other.y + 3)], [Math.round(other.x + 6), Math.round(other.y + other.h / 2)]]);
        for (const p of hovered.slice(0, 2)) {
          assert.notDeepEqual([p, hovered[2]], [focused.edge[1], focused.inside], `hover ${p} on ${hovered[2]} is not the focus mark`);
        }
        // Without the focus the mark goes; the row stays marked as selected.
        await page.focus('#name');
        await page.mouse.move(5, 5);
        await frames(page, 2, 0);
        const blurred = await marks(page);
        assert.ok(contrast(blurred.edge[1], blurred.inside) < 1.5, `no ring without the focus: ${blurred.edge[1]} ${blurred.inside}`);
        if (forced) {
          // Rows, the active row and disabled buttons in system colours, all visible.
          const sys = await page.evaluate(() => {
            const probe = document.createElement('span');
            document.body.append(probe);
            const colour = (c) => { probe.style.color = c; return getComputedStyle(probe).color; };
            const out = {
              GrayText: colour('GrayText'), Canvas: colour('Canvas'), CanvasText: colour('CanvasText'),
              HighlightText: colour('HighlightText'), Highlight: colour('Highlight'), LinkText: colour('LinkText'),
            };
            probe.remove();
            const go = document.getElementById('go');
            const cs = (sel) => getComputedStyle(document.querySelector(sel));
            out.go = [cs('#go').color, cs('#go').opacity, cs('#go').borderTopColor];
            out.row = [cs('.row:not([aria-selected="true"]) .row-name').color, cs('.row:not([aria-selected="true"])').backgroundColor];
            out.active = [cs('.row[aria-selected="true"] .row-name').color, cs('.row[aria-selected="true"]').backgroundColor];
            return out;
          });
          assert.deepEqual(sys.row, [sys.CanvasText, sys.Canvas]);
          assert.deepEqual(sys.active, [sys.HighlightText, sys.Highlight]);
          // Search is disabled while the search runs: GrayText, not faded.
          assert.deepEqual(sys.go, [sys.GrayText, '1', sys.GrayText]);
        }
      } finally {
        await close();
      }
    });
  }
});

describe('accessibility audit', () => {
  const require = createRequire(join(frontendDir, 'package.json'));
  const axeSource = require('axe-core').source;

  async function audit(page) {
    await page.evaluate(axeSource);
    return page.evaluate(async () => {
      const r = await window.axe.run(document, { resultTypes: ['violations'] });
      return r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(' ')).slice(0, 5) }));
    });
  }

  const serious = (violations) => violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');

  test('no serious or critical violation idle, with results, with an active row, in high contrast', async () => {
    const { page, close } = await open();
    try {
      const found = [];
      found.push(['idle', await audit(page)]);
      const id = await startSearch(page);
      await emit(page, 'search-progress', { id, files: 10, dirs: 2, elapsed: '5ms' });
      found.push(['searching, empty list', await audit(page)]);
      await emit(page, 'search-results', { id, results: [result('/a/dir', { dir: true }), ...Array.from({ length: 60 }, (_, i) => result(`/a/f${i}.txt`, { size: i * 999 }))] });
      await emit(page, 'search-done', { id, elapsed: '9ms' });
      await frames(page);
      found.push(['with results', await audit(page)]);
      await page.focus('#results');
      await page.keyboard.press('ArrowDown');
      await page.mouse.move(300, 400);
      await frames(page, 2, 0);
      found.push(['active row, hovered row', await audit(page)]);
      await page.emulateMedia({ forcedColors: 'active' });
      await frames(page, 2, 0);
      found.push(['high contrast', await audit(page)]);
      for (const [state, violations] of found) {
        assert.deepEqual(serious(violations), [], `${state}: ${JSON.stringify(violations)}`);
      }
    } finally {
      await close();
    }
  });
});
