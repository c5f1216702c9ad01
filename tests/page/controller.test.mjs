// The search panel: requests, identifiers, event texts, buttons, Stop, Browse, footer.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, emit, frames, rows, startSearch, result } from './harness.mjs';

const open = usePage();

const ui = (page) =>
  page.evaluate(() => ({
    status: document.getElementById('status').textContent,
    count: document.getElementById('count').textContent,
    go: document.getElementById('go').disabled,
    stop: document.getElementById('stop').disabled,
    rows: document.querySelectorAll('#results .row').length,
  }));

const IDLE = { go: false, stop: true };
const BUSY = { go: true, stop: false };

describe('starting a search', () => {
  test('the request carries the form as typed, with a fresh identifier', async () => {
    const { page, close } = await open();
    try {
      await page.fill('#root', '  /data/tree ');
      await page.fill('#name', 'report*');
      await page.fill('#ext', 'txt, LOG');
      await page.fill('#glob', 'a*,b?');
      await page.fill('#regex', '(?i)x\\.y$');
      await page.selectOption('#type', 'all');
      await page.fill('#max', '25');
      await page.fill('#exclude', 'node_modules, .git');
      await page.uncheck('#size');
      await page.uncheck('#skip-hidden');
      await page.check('#follow');
      const before = Date.now();
      const id = await startSearch(page);
      const after = Date.now();
      const req = await page.evaluate(() => window.__fake.callsOf('Start')[0].args);
      assert.equal(req.length, 1);
      assert.deepEqual(req[0], {
        root: '  /data/tree ',
        name: 'report*',
        ext: 'txt, LOG',
        glob: 'a*,b?',
        regex: '(?i)x\\.y$',
        type: 'all',
        maxResults: 25,
        workers: 0,
        skipHidden: false,
        follow: true,
        exclude: 'node_modules, .git',
        size: false,
        id,
      });
      const m = /^s(\d+)-1$/.exec(id);
      assert.ok(m, id);
      assert.ok(Number(m[1]) >= before && Number(m[1]) <= after);
      assert.deepEqual(await ui(page), { status: 'Searching…', count: '', ...BUSY, rows: 0 });
    } finally {
      await close();
    }
  });

  test('Max results: empty and zero send 0, other numbers go as they read', async () => {
    const { page, close } = await open();
    try {
      const cases = [['', 0], ['0', 0], ['-0', 0], ['7', 7], ['-5', -5], ['2.5', 2.5], ['1e3', 1000], ['00012', 12]];
      const ids = [];
      for (const [typed, sent] of cases) {
        await page.fill('#max', typed);
        const id = await startSearch(page);
        ids.push(id);
        const req = await page.evaluate(() => window.__fake.callsOf('Start').at(-1).args[0]);
        assert.equal(req.maxResults, sent, `typed ${JSON.stringify(typed)}`);
        assert.ok(Object.is(req.maxResults, sent), `typed ${JSON.stringify(typed)} sent exactly`);
        await emit(page, 'search-done', { id, elapsed: '1ms' });
      }
      assert.deepEqual(ids.map((id) => id.split('-')[1]), cases.map((_, i) => String(i + 1)));
      assert.equal(new Set(ids).size, ids.length);
    } finally {
      await close();
    }
  });

  test('a refused start shows the failure text and returns to idle', async () => {
    // The back end's own checks, as the stand-in mimics them; rejections may be Errors or bare texts.
    const { page, close } = await open();
    try {
      await page.evaluate(() => {
        window.__fake.rules.Start = (req) => {
          if (req.root === '') throw new Error('search root must not be empty');
          if (!Number.isInteger(req.maxResults)) {
            throw 'could not parse argument #0: json: cannot unmarshal number 2.5 into Go struct field SearchRequest.maxResults of type int64';
          }
          if (req.regex === '(') throw { message: '', toString: () => 'bad regex object' };
          return req.id;
        };
      });
      const cases = [
        [{ root: '' }, 'Error: search root must not be empty'],
        [{ max: '2.5' }, 'Error: could not parse argument #0: json: cannot unmarshal number 2.5 into Go struct field SearchRequest.maxResults of type int64'],
        [{ regex: '(' }, 'Error: bad regex object'],
      ];
      for (const [fields, text] of cases) {
        await page.fill('#root', fields.root ?? '/ok');
        await page.fill('#max', fields.max ?? '0');
        await page.fill('#regex', fields.regex ?? '');
        await page.click('#go');
        await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Error: '));
        assert.deepEqual(await ui(page), { status: text, count: '', ...IDLE, rows: 0 });
        // An event for the refused search is ignored: it is no longer current.
        const id = await page.evaluate(() => window.__fake.callsOf('Start').at(-1).args[0].id);
        await emit(page, 'search-results', { id, results: [result('/late')] });
        await frames(page);
        assert.deepEqual(await ui(page), { status: text, count: '', ...IDLE, rows: 0 });
      }
    } finally {
      await close();
    }
  });

  test('without the shell channel, Search reports the back end as unavailable', async () => {
    const { page, close } = await open({ noShell: true });
    try {
      await page.click('#go');
      await page.waitForFunction(() => document.getElementById('status').textContent !== 'Searching…');
      assert.deepEqual(await ui(page), { status: 'Error: back end unavailable', count: '', ...IDLE, rows: 0 });
      assert.equal(await page.textContent('#app-footer'), '');
    } finally {
      await close();
    }
  });
});

describe('following a search', () => {
  test('results, progress and done texts; other identifiers are ignored', async () => {
    const { page, close } = await open({ hold: ['Start'] });
    try {
      await page.click('#go');
      await page.waitForFunction(() => window.__fake.held.length === 1);
      const id = await page.evaluate(() => window.__fake.held[0].msg.args[0].id);
      // Events are taken before Start has answered.
      const steps = [
        ['search-progress', { id, dirs: 1, files: 0, matches: 0, skipped: 0, errors: 0, elapsed: '0s' }, 'Searching… 0s', ''],
        ['search-results', { id, results: [result('/a/one')] }, 'Searching… 0s', '1 matches'],
        ['search-progress', { id, dirs: 1, files: 1, matches: 1, skipped: 0, errors: 0, elapsed: '5ms' }, 'Scanned 1 files in 1 dirs · 5ms', '1 matches'],
        ['search-results', { id: 'other', results: [result('/x')] }, 'Scanned 1 files in 1 dirs · 5ms', '1 matches'],
        ['search-progress', { id: 'other', dirs: 9, files: 9, elapsed: '9s' }, 'Scanned 1 files in 1 dirs · 5ms', '1 matches'],
        ['search-results', { id, results: Array.from({ length: 1233 }, (_, i) => result(`/a/f${i}`)) }, 'Scanned 1 files in 1 dirs · 5ms', '1,234 matches'],
        ['search-progress', { id, dirs: 678, files: 12345, matches: 1234, skipped: 3, errors: 2, elapsed: '1.2s' }, 'Scanned 12,345 files in 678 dirs · 1.2s', '1,234 matches'],
        ['search-done', { id: 'other', elapsed: '3s' }, 'Scanned 12,345 files in 678 dirs · 1.2s', '1,234 matches'],
      ];
      for (const [name, data, status, count] of steps) {
        await emit(page, name, data);
        const u = await ui(page);
        assert.deepEqual([u.status, u.count, u.go, u.stop], [status, count, true, false], `${name} ${data.id}`);
      }
      await emit(page, 'search-done', { id, elapsed: '1.5s' });
      await frames(page);
      const u = await ui(page);
      assert.deepEqual([u.status, u.count, u.go, u.stop], ['Done in 1.5s', '1,234 matches', false, true]);
      assert.ok(u.rows > 0);
      // Start answering late changes nothing.
      await page.evaluate((sid) => window.__fake.held[0].ok(sid), id);
      await frames(page);
      assert.deepEqual(await ui(page), u);
      // Events after done are ignored.
      await emit(page, 'search-results', { id, results: [result('/a/late')] });
      await emit(page, 'search-progress', { id, dirs: 1, files: 1, elapsed: '2s' });
      assert.deepEqual(await ui(page), u);
    } finally {
      await close();
    }
  });

  test('a failing search shows its error and keeps its results; identifiers count up', async () => {
    const { page, close } = await open();
    try {
      const id1 = await startSearch(page);
      await emit(page, 'search-results', { id: id1, results: [result('/e/a'), result('/e/b')] });
      await emit(page, 'search-done', { id: id1, elapsed: '3ms', error: 'search root: open /nope: no such file or directory' });
      await frames(page);
      assert.deepEqual(await ui(page), {
        status: 'Error: search root: open /nope: no such file or directory',
        count: '2 matches',
        ...IDLE,
        rows: 2,
      });
      const id2 = await startSearch(page);
      assert.match(id1, /^s\d+-1$/);
      assert.match(id2, /^s\d+-2$/);
      assert.deepEqual(await ui(page), { status: 'Searching…', count: '', ...BUSY, rows: 0 });
      // Events of the earlier search are dropped; an empty error text means success.
      await emit(page, 'search-results', { id: id1, results: [result('/e/old')] });
      await emit(page, 'search-done', { id: id2, elapsed: '7ms', error: '' });
      await frames(page);
      assert.deepEqual(await ui(page), { status: 'Done in 7ms', count: '', ...IDLE, rows: 0 });
    } finally {
      await close();
    }
  });

  test('Search while a search runs does nothing', async () => {
    const { page, close } = await open();
    try {
      await startSearch(page);
      await page.$eval('#go', (b) => { b.disabled = false; b.click(); });
      await page.waitForTimeout(50);
      assert.equal(await page.evaluate(() => window.__fake.callsOf('Start').length), 1);
    } finally {
      await close();
    }
  });
});

describe('Stop and Browse', () => {
  test('Stop cancels the current search and waits for its done event; a failed Cancel shows nothing', async () => {
    const { page, close } = await open();
    try {
      const id = await startSearch(page);
      await emit(page, 'search-progress', { id, dirs: 4, files: 10, elapsed: '100ms' });
      await page.click('#stop');
      await page.waitForFunction(() => window.__fake.callsOf('Cancel').length === 1);
      assert.deepEqual(await page.evaluate(() => window.__fake.callsOf('Cancel')[0].args), [id]);
      await frames(page);
      assert.deepEqual(await ui(page), { status: 'Scanned 10 files in 4 dirs · 100ms', count: '', ...BUSY, rows: 0 });
      // The search has ended on the back end but its done event is still on the way.
      await page.evaluate(() => { window.__fake.rules.Cancel = (sid) => { throw new Error(`search "${sid}" is not running`); }; });
      await page.click('#stop');
      await page.waitForFunction(() => window.__fake.callsOf('Cancel').length === 2);
      await frames(page);
      assert.deepEqual(await ui(page), { status: 'Scanned 10 files in 4 dirs · 100ms', count: '', ...BUSY, rows: 0 });
      await emit(page, 'search-progress', { id, dirs: 5, files: 11, elapsed: '120ms' });
      await emit(page, 'search-done', { id, elapsed: '121ms' });
      assert.deepEqual(await ui(page), { status: 'Done in 121ms', count: '', ...IDLE, rows: 0 });
      // Idle: Stop calls nothing.
      await page.$eval('#stop', (b) => { b.disabled = false; b.click(); });
      await page.waitForTimeout(50);
      assert.equal(await page.evaluate(() => window.__fake.callsOf('Cancel').length), 2);
    } finally {
      await close();
    }
  });

  test('Browse asks for a folder with the root text and takes a non-empty answer only', async () => {
    const { page, close } = await open();
    try {
      const cases = [
        ['/home/me', { value: '/home/me/Projects' }, '/home/me/Projects'],
        ['/home/me/Projects', { value: '' }, '/home/me/Projects'],
        ['/home/me/Projects', { error: 'cancelled by user' }, '/home/me/Projects'],
        ['/no/such/folder', { error: 'root "/no/such/folder" is not a folder' }, '/no/such/folder'],
        ['', { value: '/picked' }, '/picked'],
      ];
      let calls = 0;
      for (const [typed, answer, after] of cases) {
        await page.fill('#root', typed);
        await page.evaluate((a) => {
          window.__fake.rules.PickRoot = () => {
            if ('error' in a) throw a.error;
            return a.value;
          };
        }, answer);
        await page.click('#browse');
        calls += 1;
        await page.waitForFunction((n) => window.__fake.callsOf('PickRoot').length === n, calls);
        await frames(page);
        assert.deepEqual(await page.evaluate(() => window.__fake.callsOf('PickRoot').at(-1).args), [typed]);
        assert.equal(await page.inputValue('#root'), after);
        assert.equal(await page.textContent('#status'), 'Ready.');
      }
    } finally {
      await close();
    }
  });
});

describe('footer', () => {
  const cases = [
    {
      about: { name: 'dirhound', version: '1.2.0', copyright: '(c) 2024 Maker (c) Others', url: 'https://maker.example/dirhound' },
      text: 'dirhound 1.2.0 · © 2024 Maker (c) Others · maker.example/dirhound',
      link: 'maker.example/dirhound',
    },
    {
      about: { name: 'dirhound', version: '1.2.0', copyright: 'Copyright (c) Maker', url: 'http://maker.example' },
      text: 'dirhound 1.2.0 · Copyright © Maker · maker.example',
      link: 'maker.example',
    },
    {
      about: { name: 'dirhound', version: '1.2.0', copyright: '(c) Maker', url: 'HTTPS://MAKER.EXAMPLE' },
      text: 'dirhound 1.2.0 · © Maker · HTTPS://MAKER.EXAMPLE',
      link: 'HTTPS://MAKER.EXAMPLE',
    },
    {
      about: { name: 'dirhound', version: '1.2.0', copyright: 'Maker', url: 'maker.example/x' },
      text: 'dirhound 1.2.0 · Maker · maker.example/x',
      link: 'maker.example/x',
    },
    { about: { name: 'dirhound', url: 'https://m.example' }, text: 'dirhound  ·  · m.example', link: 'm.example' },
  ];

  test('the About line: © for the first (c), the address without its scheme', async () => {
    for (const c of cases) {
      const { page, close } = await open({ answers: { About: { value: c.about } } });
      try {
        await page.waitForFunction(() => document.getElementById('app-footer').textContent !== '');
        const f = await page.$eval('#app-footer', (e) => ({
          text: e.textContent,
          nodes: [...e.childNodes].map((n) => n.nodeName),
          link: e.querySelector('a').textContent,
          href: e.querySelector('a').getAttribute('href'),
        }));
        assert.deepEqual(f, { text: c.text, nodes: ['#text', 'A'], link: c.link, href: c.about.url });
      } finally {
        await close();
      }
    }
  });

  test('the link opens in the default browser, by click or keyboard, without navigating', async () => {
    const { page, close } = await open();
    try {
      await page.waitForSelector('#app-footer a');
      const url = page.url();
      await page.click('#app-footer a');
      await page.focus('#app-footer a');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => window.__fake.callsOf('OpenURL').length === 2);
      assert.deepEqual(await page.evaluate(() => window.__fake.callsOf('OpenURL').map((c) => c.args)), [
        ['https://example.test/dirhound'],
        ['https://example.test/dirhound'],
      ]);
      await page.waitForTimeout(100);
      assert.equal(page.url(), url);
      assert.equal(await page.evaluate(() => window.__fake.callsOf('About').length), 1);
    } finally {
      await close();
    }
  });

  test('a failing About leaves the footer empty with its top line drawn', async () => {
    for (const answer of [{ error: 'no about' }, { error: 'plain failure', plain: true }]) {
      const { page, problems, close } = await open({ answers: { About: answer } });
      try {
        await page.waitForFunction(() => window.__fake.callsOf('About').length === 1);
        await frames(page);
        const f = await page.$eval('#app-footer', (e) => [e.textContent, e.getBoundingClientRect().height, getComputedStyle(e).borderTopStyle]);
        assert.deepEqual(f, ['', 24, 'solid']);
        assert.deepEqual(problems, []);
      } finally {
        await close();
      }
    }
  });
});
