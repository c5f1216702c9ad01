// The page's modules without a browser: results as they travel (wire.js),
// the store that keeps them in columns (store.js) and the reading of
// RFC 3339 times (entry.js) against a plain reference reading.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { encodeResults, resultCount, resultRecords } from '../../frontend/src/wire.js';
import { ResultStore } from '../../frontend/src/store.js';
import { entryName, nameOf, parseTimestamp } from '../../frontend/src/entry.js';

const wire = {
  id: 's1-1',
  dirs: ['/a/', 'C:\\w\\'],
  entries: [0, 'x.txt', 0, 12, '2024-01-02T03:04:05Z', 1, 'sub', 1, 4096, '2020-02-29T23:59:59.5-05:30', 0, '', 0, 0, 'bad'],
};
const records = [
  { path: '/a/x.txt', name: 'x.txt', is_dir: false, size: 12, mod_time: '2024-01-02T03:04:05Z' },
  { path: 'C:\\w\\sub', name: 'sub', is_dir: true, size: 4096, mod_time: '2020-02-29T23:59:59.5-05:30' },
  { path: '/a/', name: '', is_dir: false, size: 0, mod_time: 'bad' },
];
// Linux names hold a backslash like any other character.
const linux = {
  id: 's2',
  dirs: ['/w/'],
  entries: [0, 'a\\b.txt', 0, 1, 't', 0, '"><script>alert(2)<\\script>.txt', 0, 2, 't'],
};

describe('search-results as they travel', () => {
  test('read as records in order, with the name as sent', () => {
    assert.equal(resultCount(wire), 3);
    assert.deepEqual(resultRecords(wire), records);
    assert.deepEqual(resultRecords(linux).map((r) => [r.name, r.path]), [
      ['a\\b.txt', '/w/a\\b.txt'],
      ['"><script>alert(2)<\\script>.txt', '/w/"><script>alert(2)<\\script>.txt'],
    ]);
    // What the list shows: the name as sent; the path's end only without one.
    assert.deepEqual(resultRecords(linux).map(nameOf), ['a\\b.txt', '"><script>alert(2)<\\script>.txt']);
    assert.deepEqual(resultRecords(wire).map(nameOf), ['x.txt', 'sub', '/a/']);
    // Incomplete or missing entries count as no result.
    for (const odd of [null, {}, { entries: 'x' }, { entries: [0, 'a', 0, 1] }]) assert.equal(resultCount(odd), 0);
  });

  test('written and read back unchanged, each directory part once', () => {
    const written = encodeResults('s1-1', records.map((r) => ({ ...r, dir: r.path.slice(0, r.path.length - r.name.length) })));
    assert.deepEqual(written, wire);
    assert.deepEqual(resultRecords(written), records);
  });

  test('the store gives records and sort keys in arrival order, across batches', () => {
    const store = new ResultStore();
    store.add(wire);
    store.add({ id: 's1-1', dirs: [], entries: [] });
    store.add(linux);
    store.add({ id: 'x', dirs: ['/d/'], entries: [0, 'a\\b', 0, 5, '1970-01-01T00:00:00.0019Z'] });
    assert.equal(store.length, 6);
    const all = Array.from({ length: store.length }, (_, i) => store.at(i));
    assert.deepEqual(all.slice(0, 3), records);
    assert.deepEqual(all.slice(3, 5), resultRecords(linux));
    assert.deepEqual(all[5], { path: '/d/a\\b', name: 'a\\b', is_dir: false, size: 5, mod_time: '1970-01-01T00:00:00.0019Z' });
    // Name keys are the names as sent; a result without one sorts by its path's end.
    const names = ['x.txt', 'sub', entryName('/a/'), 'a\\b.txt', '"><script>alert(2)<\\script>.txt', 'a\\b'];
    assert.deepEqual(store.keys([], 'name'), names);
    assert.deepEqual(store.keys([], 'size'), [12, 4096, 0, 1, 2, 5]);
    const times = store.keys([], 'time');
    assert.deepEqual(times, all.map((r) => parseTimestamp(r.mod_time)));
    assert.equal(times[5], 1);
    // Keys go on from where an earlier call left off.
    assert.deepEqual(store.keys(names.slice(0, 4), 'name'), names);
  });
});

// The reading the page had before its character-by-character path: one
// pattern, the fields checked, the date made by the calendar.
const PATTERN =
  /^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:([Zz])|([+-])(\d{2}):(\d{2}))$/;
function reference(text) {
  if (typeof text !== 'string') return NaN;
  const m = PATTERN.exec(text);
  if (m === null) return NaN;
  const [year, month, day, hour, minute, second] = m.slice(1, 7).map(Number);
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 60) return NaN;
  const leap = (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
  const days = [31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1];
  if (day > days) return NaN;
  const ms = m[7] === undefined ? 0 : +(m[7] + '00').slice(0, 3);
  let offset = 0;
  if (m[9] !== undefined) {
    if (+m[10] > 23 || +m[11] > 59) return NaN;
    offset = (m[9] === '-' ? -1 : 1) * (+m[10] * 60 + +m[11]) * 60000;
  }
  const d = new Date(0);
  d.setUTCFullYear(year, month - 1, day);
  d.setUTCHours(hour, minute, second, ms);
  return d.getTime() - offset;
}

test('RFC 3339 times read as the reference reads them', () => {
  const fixed = [
    '0001-01-01T00:00:00Z', '1969-12-31T23:59:59.999999999Z', '1970-01-01T00:00:00Z', '2000-02-29T12:00:00+14:00',
    '1900-02-29T00:00:00Z', '2024-12-31T23:59:60Z', '2023-01-01T01:00:00.001+01:00', '0099-03-01T00:00:00-00:01',
    '9999-12-31T23:59:59.9-23:59', '2024-01-01t00:00:00z', '2024-01-01 00:00:00Z', '2024-01-01T00:00:00.Z',
    '2024-01-01T00:00:00', '2024-13-01T00:00:00Z', '2024-04-31T00:00:00Z', '2024-01-01T24:00:00Z',
    '2024-01-01T00:00:00+24:00', '2024-01-01T00:00:00+0100', '2024-1-01T00:00:00Z', '', 'yesterday',
    '2024-01-01T00:00:00.123456789012Z', '2024-01-01T00:00:00Z ', ' 2024-01-01T00:00:00Z', '20x4-01-01T00:00:00Z',
  ];
  for (const t of fixed) assert.equal(Object.is(parseTimestamp(t), reference(t)), true, `${t}: ${parseTimestamp(t)} vs ${reference(t)}`);
  for (const v of [undefined, null, 5]) assert.ok(Number.isNaN(parseTimestamp(v)));
  // Generated: every field at and around its limits, with and without fractions and offsets.
  let seed = 7;
  const rnd = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  const pad = (v, n) => String(v).padStart(n, '0');
  for (let i = 0; i < 20000; i++) {
    const fraction = ['', '.', `.${pad(rnd(1000), 3)}`, `.${rnd(10)}`, `.${pad(rnd(1e9), 9)}`][rnd(5)];
    const zone = ['Z', 'z', `+${pad(rnd(26), 2)}:${pad(rnd(62), 2)}`, `-${pad(rnd(26), 2)}:${pad(rnd(62), 2)}`, ''][rnd(5)];
    const t = `${pad(rnd(10000), 4)}-${pad(rnd(14), 2)}-${pad(rnd(33), 2)}${'TTTt '[rnd(5)]}` +
      `${pad(rnd(26), 2)}:${pad(rnd(62), 2)}:${pad(rnd(62), 2)}${fraction}${zone}`;
    assert.equal(Object.is(parseTimestamp(t), reference(t)), true, `${t}: ${parseTimestamp(t)} vs ${reference(t)}`);
  }
});
