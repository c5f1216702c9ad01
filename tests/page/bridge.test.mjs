// The page's channel to the shell under WebView2 (window.chrome.webview, a
// stand-in here): calls by id answered by messages, failures, event batches
// and their acknowledgements; and which channel wins when both are there.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, frames, result } from './harness.mjs';

const open = usePage();

const status = (page) => page.textContent('#status');

// Clicks Search and returns the id of the Start message the page posted.
async function clickSearch(page) {
  const before = await page.evaluate(() => window.__fake.callsOf('Start').length);
  await page.click('#go');
  await page.waitForFunction((n) => window.__fake.callsOf('Start').length > n, before);
  return page.evaluate(() => window.__fake.messages.filter((m) => m.op === 'Start').at(-1));
}

describe('WebView2 channel', () => {
  test('calls go out with fresh ids and their answers come back by id, in any order', async () => {
    const { page, problems, close } = await open({ shell: 'webview', hold: ['Start', 'PickRoot'] });
    try {
      // The footer's About call went out at load and its answer was taken.
      await page.waitForFunction(() => document.getElementById('app-footer').textContent !== '');
      const start = await clickSearch(page);
      await page.fill('#root', '/from/before');
      await page.click('#browse');
      await page.waitForFunction(() => window.__fake.held.length === 2);
      const msgs = await page.evaluate(() => window.__fake.messages);
      // The page said it listens before it called anything.
      assert.equal(await page.evaluate(() => window.__fake.readyAfter), 0);
      assert.deepEqual(msgs.map((m) => m.op), ['About', 'Start', 'PickRoot']);
      assert.deepEqual(msgs.map((m) => m.id), [1, 2, 3]);
      assert.deepEqual(Object.keys(msgs[1]), ['id', 'op', 'args']);
      assert.deepEqual(msgs[2].args, ['/from/before']);
      assert.equal(start.args[0].id.startsWith('s'), true);

      // An answer for no call, and messages that are neither answers nor
      // batches, change nothing.
      await page.evaluate(() => {
        window.__fake.hostPost({ id: 99, result: 'stray' });
        window.__fake.hostPost('not json', false);
        window.__fake.hostPost({ something: 'else' });
        window.__fake.hostPost(null);
      });
      // PickRoot (id 3) answers before Start (id 2).
      await page.evaluate(() => window.__fake.held[1].ok('/picked/folder'));
      await page.waitForFunction(() => document.getElementById('root').value === '/picked/folder');
      assert.equal(await status(page), 'Searching…');
      await page.evaluate(() => window.__fake.held[0].fail(new Error('search root must not be empty')));
      await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Error'));
      assert.equal(await status(page), 'Error: search root must not be empty');
      assert.equal(await page.$eval('#go', (b) => b.disabled), false);
      assert.deepEqual(problems, []);
    } finally {
      await close();
    }
  });

  test('a failure keeps its text; a message that cannot be posted fails the call', async () => {
    const { page, close } = await open({ shell: 'webview', answers: { Start: { error: 'bad "glob" pattern: [', plain: true } } });
    try {
      await clickSearch(page);
      await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Error'));
      assert.equal(await status(page), 'Error: bad "glob" pattern: [');
      await page.evaluate(() => {
        window.__fake.throwOn = 'Start';
      });
      await page.click('#go');
      await page.waitForFunction(() => document.getElementById('status').textContent === 'Error: host gone');
      assert.equal(await page.$eval('#go', (b) => b.disabled), false);
    } finally {
      await close();
    }
  });

  test('batches reach the handlers in order and are acknowledged once handled, as objects or text', async () => {
    const { page, problems, close } = await open({ shell: 'webview' });
    try {
      const start = await clickSearch(page);
      const id = start.args[0].id;
      await page.evaluate((sid) => {
        window.__fake.dispatch([
          ['search-results', { id: sid, results: [{ path: '/w/a.txt', is_dir: false, size: 5, mod_time: '2024-01-02T03:04:05Z' }] }],
          ['search-progress', { id: sid, dirs: 2, files: 7, matches: 1, skipped: 0, errors: 0, elapsed: '5ms' }],
        ]);
      }, id);
      await frames(page);
      assert.equal(await page.textContent('#count'), '1 matches');
      assert.equal(await status(page), 'Scanned 7 files in 2 dirs · 5ms');
      // The same as text (PostWebMessageAsString), ending the search.
      await page.evaluate((sid) => {
        window.__fake.hostPost({ seq: 2, events: [
          ['search-results', { id: sid, dirs: ['/w/'], entries: [0, 'b', 1, 0, '2024-01-02T03:04:05Z'] }],
          ['search-done', { id: sid, elapsed: '9ms' }],
        ] }, true);
      }, id);
      await frames(page);
      assert.equal(await page.textContent('#count'), '2 matches');
      // Each acknowledgement came after its batch's handlers had run.
      assert.deepEqual(await page.evaluate(() => window.__fake.acks), [[1, 'Searching…'], [2, 'Done in 9ms']]);
      const shown = await page.$$eval('.row', (rs) => rs.map((r) => [r.title, r.classList.contains('dir')]));
      assert.deepEqual(shown, [['/w/a.txt', false], ['/w/b', true]]);
      // A batch whose events cannot be read is still acknowledged, so the stream goes on.
      await page.evaluate(() => window.__fake.hostPost({ seq: 3, events: 'garbled' }));
      assert.deepEqual((await page.evaluate(() => window.__fake.acks)).at(-1), [3, 'Done in 9ms']);
      assert.deepEqual(problems, []);
    } finally {
      await close();
    }
  });
});

test('with both channels present the page takes WebKit\'s', async () => {
  const { page, close } = await open({ shell: 'both' });
  try {
    await page.waitForFunction(() => document.getElementById('app-footer').textContent !== '');
    await clickSearch(page).catch(() => {});
    assert.deepEqual(await page.evaluate(() => window.__fake.messages), []);
    assert.equal(await page.evaluate(() => window.__fake.callsOf('Start').length), 1);
    assert.equal(await page.evaluate(() => typeof window.__dirhoundReceive), 'function');
  } finally {
    await close();
  }
});

test('results keep their order and fields through the wire form', async () => {
  const { page, close } = await open({ shell: 'webview' });
  try {
    const { args } = await clickSearch(page);
    const sent = [
      result('/a/x', { size: 1 }),
      result('C:\\w\\y', { dir: true, size: 2, mod_time: '2020-02-29T23:59:59.999999999-05:30' }),
      result('/a/z', { size: 9007199254740991 }),
      result('/a/', { size: 0 }),
    ];
    await page.evaluate(([sid, results]) => window.__fake.dispatch([['search-results', { id: sid, results }]]), [
      args[0].id,
      sent,
    ]);
    await frames(page);
    const titles = await page.$$eval('.row', (rs) => rs.map((r) => r.title));
    assert.deepEqual(titles, sent.map((r) => r.path));
    assert.deepEqual(await page.$$eval('.row', (rs) => rs.map((r) => r.querySelector('.row-meta').textContent)), [
      '1 B  ·  1/2/2024, 3:04:05 AM',
      '<dir>',
      '8192.0 TB  ·  1/2/2024, 3:04:05 AM',
      '0 B  ·  1/2/2024, 3:04:05 AM',
    ]);
  } finally {
    await close();
  }
});
