// The document and the style sheet: regions, controls, initial state, theme, layout.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { usePage, emit, frames, rows, startSearch, result, distDir } from './harness.mjs';

const open = usePage();

describe('built page', () => {
  test('dist holds index.html, style.css and one hashed module script that the document loads', () => {
    assert.deepEqual(readdirSync(distDir).sort(), ['assets', 'index.html', 'style.css']);
    const scripts = readdirSync(join(distDir, 'assets'));
    assert.equal(scripts.length, 1);
    assert.match(scripts[0], /^[\w-]+-[A-Za-z0-9_-]{8,}\.js$/);
    const html = readFileSync(join(distDir, 'index.html'), 'utf8');
    assert.match(html, new RegExp(`<script type="module"[^>]* src="/assets/${scripts[0]}"></script>`));
    assert.match(html, /<link rel="stylesheet" href="\/style.css">/);
    // The Linux back end replaces exactly these two attribute texts with the home folder.
    assert.ok(html.includes('value="C:\\"'), 'root value markup');
    assert.ok(html.includes('placeholder="C:\\"'), 'root placeholder markup');
    // Nothing inline: the page runs under script-src 'self' and style-src 'self'.
    assert.doesNotMatch(html, /<script(?![^>]*\bsrc=)[^>]*>/);
    assert.doesNotMatch(html, /\sstyle=/);
    assert.doesNotMatch(html, /<style/);
  });

  test('loads under the content security policy without errors', async () => {
    const { page, problems, close } = await open();
    try {
      await frames(page);
      assert.deepEqual(problems, []);
      assert.equal(await page.title(), 'dirhound');
      assert.equal(await page.getAttribute('html', 'lang'), 'en');
      assert.equal(
        await page.getAttribute('meta[name=viewport]', 'content'),
        'width=device-width, initial-scale=1.0, viewport-fit=cover',
      );
      assert.equal(await page.evaluate(() => document.characterSet), 'UTF-8');
    } finally {
      await close();
    }
  });
});

describe('regions and controls', () => {
  test('body holds the app area and the footer, the app area its three regions', async () => {
    const { page, close } = await open();
    try {
      const shape = await page.evaluate(() => {
        const d = (el) => `${el.tagName.toLowerCase()}${el.id ? '#' + el.id : ''}.${[...el.classList].join('.')}`;
        return {
          body: [...document.body.children].map(d),
          app: [...document.querySelector('main.app').children].map(d),
          status: [...document.querySelector('.statusbar').children].map(d),
          pane: [...document.querySelector('.results-pane').children].map(d),
          rootField: [...document.querySelector('.field.root').children].map(d),
          rootRow: [...document.querySelector('.root-row').children].map(d),
          searchbar: [...document.querySelector('.searchbar').children].map(d),
        };
      });
      assert.deepEqual(shape.body, ['main.app', 'footer#app-footer.app-footer']);
      assert.deepEqual(shape.app, ['header.searchbar', 'section.filters', 'section.results-pane']);
      assert.deepEqual(shape.pane, ['div.statusbar', 'div#results.results']);
      assert.deepEqual(shape.status, ['span#status.', 'span#sort-controls.sort-controls', 'span#count.']);
      assert.deepEqual(shape.rootField, ['label.', 'div.root-row']);
      assert.deepEqual(shape.rootRow, ['input#root.', 'button#browse.icon-btn']);
      assert.deepEqual(shape.searchbar, ['div.field.root', 'div.field.query', 'button#go.btn.primary', 'button#stop.btn']);
      assert.equal(await page.getAttribute('#results', 'role'), 'listbox');
    } finally {
      await close();
    }
  });

  const labelled = [
    ['root', 'Root'],
    ['name', 'Name'],
    ['ext', 'Extensions'],
    ['glob', 'Glob'],
    ['regex', 'Regex'],
    ['type', 'Type'],
    ['max', 'Max results'],
    ['exclude', 'Exclude dirs'],
  ];
  const checks = [
    ['size', 'Size + date', true],
    ['skip-hidden', 'Skip hidden', true],
    ['follow', 'Follow links', false],
  ];

  test('labels, placeholders, spell checking and the filter row order', async () => {
    const { page, close } = await open();
    try {
      for (const [id, text] of labelled) {
        assert.equal(await page.textContent(`label[for="${id}"]`), text, `label of ${id}`);
        const fieldClass = await page.$eval(`label[for="${id}"]`, (l) => l.parentElement.className);
        assert.match(fieldClass, /\bfield\b/, `${id} sits in a field`);
      }
      const placeholders = {
        root: 'C:\\',
        name: 'report, app*.exe …',
        glob: '*.log',
        regex: '(?i)invoice.*\\.pdf$',
        exclude: 'node_modules,.git',
      };
      for (const [id, text] of Object.entries(placeholders)) {
        assert.equal(await page.getAttribute(`#${id}`, 'placeholder'), text, `placeholder of ${id}`);
      }
      assert.match(await page.getAttribute('#ext', 'placeholder'), /^[a-z0-9]+,[a-z0-9]+$/);
      for (const id of ['root', 'name', 'ext', 'glob', 'regex', 'exclude']) {
        assert.equal(await page.$eval(`#${id}`, (e) => e.spellcheck), false, `spellcheck of ${id}`);
        assert.equal(await page.getAttribute(`#${id}`, 'type'), 'text');
      }
      assert.equal(await page.getAttribute('#max', 'type'), 'number');
      assert.equal(await page.getAttribute('#max', 'min'), '0');
      for (const [id, text] of checks) {
        const label = await page.$eval(`#${id}`, (e) => {
          const l = e.parentElement;
          return { tag: l.tagName, cls: l.className, text: l.textContent.trim(), first: l.firstElementChild === e };
        });
        assert.deepEqual(label, { tag: 'LABEL', cls: 'check', text, first: true });
      }
      const filterOrder = await page.$$eval('.filters > *', (els) =>
        els.map((e) => e.querySelector('input,select').id),
      );
      assert.deepEqual(filterOrder, ['ext', 'glob', 'regex', 'type', 'max', 'exclude', 'size', 'skip-hidden', 'follow']);
      const options = await page.$$eval('#type option', (o) => o.map((x) => [x.value, x.textContent]));
      assert.deepEqual(options, [['file', 'Files'], ['dir', 'Dirs'], ['all', 'All']]);
      const sortOptions = await page.$$eval('#sort-key option', (o) => o.map((x) => [x.value, x.textContent]));
      assert.deepEqual(sortOptions, [['found', 'found order'], ['name', 'name'], ['size', 'size'], ['date', 'date']]);
      assert.equal(await page.textContent('#browse'), '…');
      assert.equal(await page.getAttribute('#browse', 'title'), 'Browse...');
      assert.equal(await page.getAttribute('#sort-key', 'title'), 'Sort key');
      assert.equal(await page.getAttribute('#sort-dir', 'title'), 'Toggle ascending / descending');
      assert.deepEqual(await page.$eval('.sort-controls label', (l) => [l.textContent, l.control === null]), ['Sort', true]);
    } finally {
      await close();
    }
  });

  // The initial state, with and without the script having run.
  for (const js of [false, true]) {
    test(`initial state ${js ? 'after the script has run' : 'of the document alone'}`, async () => {
      const { page, close } = await open({ javaScriptEnabled: js });
      try {
        const state = await page.evaluate(() => {
          const $ = (id) => document.getElementById(id);
          return {
            root: $('root').value,
            texts: ['name', 'ext', 'glob', 'regex', 'exclude'].map((id) => $(id).value),
            type: $('type').value,
            max: $('max').value,
            checks: ['size', 'skip-hidden', 'follow'].map((id) => $(id).checked),
            go: [$('go').textContent, $('go').disabled],
            stop: [$('stop').textContent, $('stop').disabled],
            browse: $('browse').disabled,
            status: $('status').textContent,
            sortKey: $('sort-key').value,
            sortDir: [$('sort-dir').textContent, $('sort-dir').disabled],
            count: $('count').textContent,
            rows: document.querySelectorAll('#results .row').length,
          };
        });
        assert.deepEqual(state, {
          root: 'C:\\',
          texts: ['', '', '', '', ''],
          type: 'file',
          max: '0',
          checks: [true, true, false],
          go: ['Search', false],
          stop: ['Stop', true],
          browse: false,
          status: 'Ready.',
          sortKey: 'found',
          sortDir: ['↑', true],
          count: '',
          rows: 0,
        });
        if (!js) {
          assert.equal(await page.textContent('#app-footer'), '');
          assert.equal(await page.$eval('#results', (e) => e.children.length), 0);
        } else {
          assert.deepEqual(await page.$eval('#results', (e) => [...e.children].map((c) => c.className)), ['vl-spacer']);
          assert.equal(await page.$eval('.vl-spacer', (e) => e.getBoundingClientRect().height), 0);
        }
      } finally {
        await close();
      }
    });
  }
});

describe('theme and styling', () => {
  test('theme variables, fonts and key region styles', async () => {
    const { page, close } = await open();
    try {
      const vars = await page.evaluate(() => {
        const cs = getComputedStyle(document.documentElement);
        const names = ['--bg', '--layer', '--layer-hover', '--stroke', '--stroke-strong', '--text', '--text-2',
          '--text-3', '--accent', '--accent-text', '--accent-fill', '--radius', '--row-h'];
        return Object.fromEntries(names.map((n) => [n, cs.getPropertyValue(n).trim()]));
      });
      assert.deepEqual(vars, {
        '--bg': '#202020',
        '--layer': '#2b2b2b',
        '--layer-hover': '#323232',
        '--stroke': 'rgba(255, 255, 255, 0.0837)',
        '--stroke-strong': 'rgba(255, 255, 255, 0.2)',
        '--text': '#ffffff',
        '--text-2': 'rgba(255, 255, 255, 0.786)',
        '--text-3': 'rgba(255, 255, 255, 0.545)',
        '--accent': '#60cdff',
        '--accent-text': '#003e5e',
        '--accent-fill': 'rgba(96, 205, 255, 0.9)',
        '--radius': '8px',
        '--row-h': '28px',
      });
      const st = await page.evaluate(() => {
        const cs = (sel) => getComputedStyle(document.querySelector(sel));
        return {
          bodyFont: cs('body').fontFamily,
          bodySize: cs('body').fontSize,
          bodyBg: cs('body').backgroundColor,
          rootFont: cs('#root').fontFamily,
          inputH: cs('#name').height,
          goBg: cs('#go').backgroundColor,
          goColor: cs('#go').color,
          goWeight: cs('#go').fontWeight,
          stopOpacity: cs('#stop').opacity,
          browse: [cs('#browse').width, cs('#browse').height],
          sortKeyH: cs('#sort-key').height,
          sortDir: [cs('#sort-dir').width, cs('#sort-dir').height, cs('#sort-dir').opacity],
          footer: [cs('#app-footer').height, cs('#app-footer').lineHeight, cs('#app-footer').borderTopWidth],
          statusMinH: cs('.statusbar').minHeight,
          filtersRadius: cs('.filters').borderTopLeftRadius,
        };
      });
      assert.match(st.bodyFont, /^"Segoe UI Variable", "Segoe UI", .*system-ui, sans-serif$/);
      assert.match(st.bodyFont, /Cantarell|Noto Sans|DejaVu Sans/);
      assert.match(st.rootFont, /^Consolas, .*monospace$/);
      assert.equal(st.bodySize, '14px');
      assert.equal(st.bodyBg, 'rgb(32, 32, 32)');
      assert.equal(st.inputH, '32px');
      assert.equal(st.goBg, 'rgba(96, 205, 255, 0.9)');
      assert.equal(st.goColor, 'rgb(0, 62, 94)');
      assert.equal(st.goWeight, '600');
      assert.equal(st.stopOpacity, '0.4');
      assert.deepEqual(st.browse, ['32px', '32px']);
      assert.equal(st.sortKeyH, '24px');
      assert.deepEqual(st.sortDir, ['24px', '24px', '1']);
      assert.deepEqual(st.footer, ['24px', '23px', '1px']);
      assert.equal(st.statusMinH, '33px');
      assert.equal(st.filtersRadius, '8px');
    } finally {
      await close();
    }
  });

  test('focus underlines a text field with the accent; the sort key list keeps its border', async () => {
    const { page, close } = await open();
    try {
      await page.focus('#name');
      // The colours change over 0.1 s: wait until the transitions have run,
      // however slowly a loaded machine runs them.
      await page.waitForTimeout(100);
      await page.waitForFunction(() => document.getAnimations().length === 0);
      const name = await page.$eval('#name', (e) => {
        const cs = getComputedStyle(e);
        return [cs.borderBottomWidth, cs.borderBottomColor, cs.backgroundColor, cs.outlineStyle];
      });
      assert.deepEqual(name, ['2px', 'rgb(96, 205, 255)', 'rgb(50, 50, 50)', 'none']);
      await page.focus('#sort-key');
      await page.waitForTimeout(100);
      await page.waitForFunction(() => document.getAnimations().length === 0);
      const sk = await page.$eval('#sort-key', (e) => {
        const cs = getComputedStyle(e);
        return [cs.borderBottomWidth, cs.borderBottomColor, cs.borderTopColor];
      });
      assert.equal(sk[0], '1px');
      assert.equal(sk[1], sk[2]);
    } finally {
      await close();
    }
  });
});

describe('layout at different window sizes', () => {
  // Geometry of the search bar and the filter row.
  async function geometry(page) {
    return page.evaluate(() => {
      const r = (sel) => document.querySelector(sel).getBoundingClientRect();
      const bar = document.querySelector('.searchbar');
      const cs = getComputedStyle(bar);
      const content = bar.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
      const filterTops = [...document.querySelectorAll(".filters > *")].map((e) => Math.round(e.getBoundingClientRect().bottom));
      const btn = (id) => {
        const e = document.getElementById(id);
        return { w: e.getBoundingClientRect().width, clipped: e.scrollWidth > e.clientWidth };
      };
      return {
        barWidth: content,
        root: r('.field.root').width,
        name: r('.field.query').width,
        go: btn('go'),
        stop: btn('stop'),
        barBottoms: [...bar.children].map((e) => Math.round(e.getBoundingClientRect().bottom)),
        filterLines: new Set(filterTops).size,
        docScroll: [document.scrollingElement.scrollHeight, document.scrollingElement.clientHeight,
          document.scrollingElement.scrollWidth, document.scrollingElement.clientWidth],
        footerBottom: r('#app-footer').bottom,
        footerWidth: r('#app-footer').width,
      };
    });
  }

  test('wide window: one filter line; narrow: filters wrap, search bar keeps its shape', async () => {
    const sizes = [
      { width: 1400, height: 640 },
      { width: 900, height: 640 },
      { width: 480, height: 500 },
      { width: 260, height: 400 },
    ];
    const seen = [];
    for (const size of sizes) {
      const { page, close } = await open(size);
      try {
        const g = await geometry(page);
        seen.push(g);
        assert.ok(Math.abs(g.root - 0.34 * g.barWidth) < 1, `root keeps 34% at ${size.width}: ${g.root} of ${g.barWidth}`);
        assert.equal(new Set(g.barBottoms).size, 1, `search bar items line up at the bottom at ${size.width}`);
        assert.ok(!g.go.clipped && !g.stop.clipped, `buttons keep their labels at ${size.width}`);
        assert.ok(g.name >= 0);
        assert.equal(g.docScroll[0], g.docScroll[1], 'the page itself does not scroll vertically');
        assert.equal(g.docScroll[2], g.docScroll[3], 'the page itself does not scroll sideways');
        assert.equal(g.footerBottom, size.height, 'footer pinned to the bottom');
        assert.equal(g.footerWidth, size.width, 'footer spans the window');
      } finally {
        await close();
      }
    }
    assert.equal(seen[0].filterLines, 1, 'everything on one line when wide');
    assert.ok(seen[2].filterLines > 1, 'filters wrap when narrow');
    assert.ok(seen[3].filterLines > seen[2].filterLines, 'more lines when narrower');
    // Buttons keep their width; the name field gives up the room, down to nothing.
    for (const g of seen) {
      assert.ok(Math.abs(g.go.w - seen[0].go.w) < 0.5);
      assert.ok(Math.abs(g.stop.w - seen[0].stop.w) < 0.5);
    }
    assert.ok(seen[2].name < seen[1].name && seen[1].name < seen[0].name);
    assert.equal(seen[3].name, 0);
  });

  test('only the result list scrolls; long names and footers end in an ellipsis', async () => {
    const longCopyright = '(c) ' + 'A very long copyright holder name '.repeat(12);
    const { page, close } = await open({
      width: 700,
      height: 500,
      answers: { About: { value: { name: 'dirhound', version: '1.2.0', copyright: longCopyright, url: 'https://example.test' } } },
    });
    try {
      await page.waitForFunction(() => document.getElementById('app-footer').textContent !== '');
      const id = await startSearch(page);
      const batch = [];
      for (let i = 0; i < 200; i++) batch.push(result(`/data/file${i}.txt`, { size: i }));
      batch[0] = result('/data/' + 'really-long-name-'.repeat(20) + '.txt', { size: 5 });
      await emit(page, 'search-results', { id, results: batch });
      await frames(page);
      const before = await page.evaluate(() => ['.searchbar', '.filters', '.statusbar', '#app-footer'].map((s) => document.querySelector(s).getBoundingClientRect().top));
      await page.$eval('#results', (e) => { e.scrollTop = 3000; });
      await frames(page);
      const afterScroll = await page.evaluate(() => ['.searchbar', '.filters', '.statusbar', '#app-footer'].map((s) => document.querySelector(s).getBoundingClientRect().top));
      assert.deepEqual(afterScroll, before);
      assert.ok(await page.$eval('#results', (e) => e.scrollTop > 0 && e.scrollHeight > e.clientHeight));
      assert.deepEqual(await page.evaluate(() => [document.scrollingElement.scrollTop, document.scrollingElement.scrollHeight === document.scrollingElement.clientHeight]), [0, true]);

      await page.$eval('#results', (e) => { e.scrollTop = 0; });
      await frames(page);
      const long = await page.$eval('.row[data-index="0"]', (row) => {
        const n = row.querySelector('.row-name');
        const m = row.querySelector('.row-meta');
        const cs = getComputedStyle(n);
        return {
          nameCut: n.scrollWidth > n.clientWidth,
          ellipsis: cs.textOverflow,
          nowrap: cs.whiteSpace,
          metaWhole: m.scrollWidth <= m.clientWidth + 0.5 && m.getBoundingClientRect().right <= row.getBoundingClientRect().right,
          rowHeight: row.getBoundingClientRect().height,
        };
      });
      assert.deepEqual(long, { nameCut: true, ellipsis: 'ellipsis', nowrap: 'nowrap', metaWhole: true, rowHeight: 28 });

      const footer = await page.$eval('#app-footer', (f) => {
        const cs = getComputedStyle(f);
        return { cut: f.scrollWidth > f.clientWidth, ellipsis: cs.textOverflow, nowrap: cs.whiteSpace, h: f.getBoundingClientRect().height };
      });
      assert.deepEqual(footer, { cut: true, ellipsis: 'ellipsis', nowrap: 'nowrap', h: 24 });
    } finally {
      await close();
    }
  });
});
