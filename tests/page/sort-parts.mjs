// Where one sort of the whole list spends its time, in Chromium (not part
// of the test run):
//
//   node tests/page/sort-parts.mjs --paths FILE [--src DIR]
//
// Loads the page's modules from DIR (default frontend/src) and times, for
// the results of FILE (as sort-bench.mjs reads it): taking the names out of
// the columns, a plain stable sort with the collator (what "copy and
// re-sort every entry" costs), a copy of every entry's record, and the
// view's own work: sorting all entries by name, size and date at once, and
// the re-sorts while results stream (an eighth of the list at a time
// merged in, and the last part when the search ends).
import { mkdtempSync, rmSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { startServer, launchBrowser, frontendDir } from './harness.mjs';

const args = process.argv.slice(2);
const opt = (name, dflt) => (args.indexOf(`--${name}`) < 0 ? dflt : args[args.indexOf(`--${name}`) + 1]);
// Served: the modules under /src and the results as /rows.txt.
const served = mkdtempSync(join(tmpdir(), 'dirhound-sort-parts-'));
symlinkSync(resolve(opt('src', resolve(frontendDir, 'src'))), join(served, 'src'));
symlinkSync(resolve(opt('paths')), join(served, 'rows.txt'));
const server = await startServer(served);
const browser = await launchBrowser();
try {
  const page = await (await browser.newContext({ locale: 'en-US' })).newPage();
  await page.goto(`${server.url}src/entry.js`);
  const out = await page.evaluate(async () => {
    const text = await (await fetch('/rows.txt')).text();
    window.__rows = text.split('\n').filter(Boolean).map((l) => {
      const [dir, name, size, secs] = l.split('\t');
      return [dir, name, 0, Number(size), new Date(Math.round(Number(secs) * 1000)).toISOString()];
    });
    const { ResultStore } = await import('/src/store.js');
    const sort = await import('/src/sort.js');
    const store = new ResultStore();
    const rows = window.__rows;
    for (let b = 0; b < rows.length; b += 200) {
      const dirs = [];
      const entries = [];
      for (const [d, n, isDir, s, t] of rows.slice(b, b + 200)) entries.push(dirs.push(d) - 1, n, isDir, s, t);
      store.add({ dirs, entries });
    }
    const ms = (f) => {
      const t0 = performance.now();
      const v = f();
      return [performance.now() - t0, v];
    };
    const res = { entries: store.length };
    const [namesMs, names] = ms(() => store.keys([], 'name'));
    res.namesFromColumns = namesMs;
    const collator = sort.createCollator();
    res.copyRecords = ms(() => {
      const a = new Array(store.length);
      for (let i = 0; i < a.length; i++) a[i] = store.at(i);
      return a;
    })[0];
    res.plainCollatorSort = ms(() => Array.from(names.keys()).sort((a, b) => collator.compare(names[a], names[b]) || a - b))[0];
    if (sort.KeySet) {
      // The page as it was: keys and typed-array passes over every entry per re-sort.
      const t = sort.keyTable(collator);
      const [encodeMs, keys] = ms(() => new sort.KeySet(names, t));
      res.oldEncodeKeys = encodeMs;
      const fast = [];
      for (let i = 0; i < names.length; i++) if (keys.has(i)) fast.push(i);
      res.oldKeyedEntries = fast.length;
      res.oldSortByKey = ms(() => sort.sortByKey(Uint32Array.from(fast), keys, 0, sort.idxBits(names.length)))[0];
      res.oldWholeNameSort = ms(() => sort.nameOrder(names, collator))[0];
      res.oldSizeSort = ms(() => sort.sortOrder(store.length, 'size', collator, { sizes: store.keys([], 'size') }))[0];
      res.reverse = ms(() => sort.nameOrder(names, collator).reverse())[0] - res.oldWholeNameSort;
      return res;
    }
    const { SortedView } = await import('/src/view.js');
    for (const key of ['name', 'size', 'date']) {
      const v = new SortedView(collator);
      v.reset(store);
      v.setKey(key);
      res[`${key}WholeAtOnce`] = ms(() => v.update())[0];
    }
    // Streaming: the view follows a store that grows by 200 a batch, and is
    // prepared without a deadline after each (work is done once a chunk
    // has gathered; the run goes into the order once it holds an eighth).
    const grow = new ResultStore();
    const v = new SortedView(collator);
    v.reset(grow);
    v.setKey('name');
    let worst = 0;
    let total = 0;
    let parts = 0;
    for (let b = 0; b < rows.length; b += 200) {
      const dirs = [];
      const entries = [];
      for (const [d, n, isDir, s, t] of rows.slice(b, b + 200)) entries.push(dirs.push(d) - 1, n, isDir, s, t);
      grow.add({ dirs, entries });
      if (b + 200 >= rows.length) break;
      const t0 = performance.now();
      v.prepare(Infinity, false);
      const d = performance.now() - t0;
      if (d > 0.1) {
        worst = Math.max(worst, d);
        total += d;
        parts++;
      }
    }
    res.streamNameWork = total;
    res.streamNameParts = parts;
    res.streamNameWorstPart = worst;
    res.nameFinal = ms(() => v.update())[0];
    res.nameFinalEntries = grow.length;
    return res;
  });
  for (const [k, v] of Object.entries(out)) console.log(`${k.padEnd(24)} ${typeof v === 'number' && !Number.isInteger(v) ? v.toFixed(1) + ' ms' : v}`);
} finally {
  await browser.close();
  await server.close();
  rmSync(served, { recursive: true, force: true });
}
