// Stable sorting of result entries by name, size or date.
//
// The comparisons are those of compareEntries below; the sorts avoid calling
// a comparator per pair where they can, since a million entries must sort in
// well under a second:
// - size and date: a radix sort of the numbers, which is stable by nature;
// - name: names made of printable ASCII are turned into keys whose plain
//   code-unit order is the collator's order, and sorted by those keys with
//   native typed-array sorts; other names are sorted with the collator itself
//   and merged in. The key table is taken from the collator and checked
//   against it before it is trusted; a locale where the check fails (letter
//   pairs that sort as one) uses the collator throughout.

// Names compare without regard to case or accents, digit runs by their value.
export function createCollator() {
  const options = { sensitivity: 'base', numeric: true };
  const collator = new Intl.Collator(undefined, options);
  // Under the POSIX locale ("C") the engine collates by code unit, which
  // would set names apart by case; take the language's own rules instead.
  const locale = collator.resolvedOptions().locale;
  if (/-u-(?:.*-)?va-posix\b/.test(locale)) {
    return new Intl.Collator(locale.replace(/-u-.*$/, ''), options);
  }
  return collator;
}

// The positions 0..n-1 of entries in ascending order, equal entries in
// arrival order (a stable sort). compareEntries: "name" compares the names
// with the collator, "size" the sizes, "date" the times in milliseconds (a
// time that is not a number counts as 0). `keys` holds what the key needs,
// by position: `names`, `sizes` or `times`.
export function sortOrder(n, sortKey, collator, keys) {
  if (sortKey === 'size') return radixOrder(n, (i) => keys.sizes[i]);
  if (sortKey === 'date') return radixOrder(n, (i) => keys.times[i]);
  if (sortKey === 'name') return nameOrder(keys.names.length === n ? keys.names : keys.names.slice(0, n), collator);
  const order = new Uint32Array(n);
  for (let i = 0; i < n; i++) order[i] = i;
  return order;
}

// ---- numbers ----

// Positions 0..n-1 in ascending order of value(position), equal values in
// arrival order: an LSD radix sort over the bits of the doubles, 16 at a time.
function radixOrder(n, value) {
  const words = new Uint32Array(n * 2); // per entry: low word, high word, in sortable form
  const f = new Float64Array(1);
  const u = new Uint32Array(f.buffer);
  for (let i = 0; i < n; i++) {
    let v = value(i);
    if (v !== v) v = 0; // not a number: compares as equal to everything; treat as 0
    f[0] = v + 0; // -0 becomes 0
    let lo = u[0];
    let hi = u[1];
    if (hi & 0x80000000) {
      lo = ~lo >>> 0;
      hi = ~hi >>> 0;
    } else {
      hi = (hi | 0x80000000) >>> 0;
    }
    words[2 * i] = lo;
    words[2 * i + 1] = hi;
  }
  let order = new Uint32Array(n);
  for (let i = 0; i < n; i++) order[i] = i;
  let spare = new Uint32Array(n);
  const counts = new Uint32Array(65536);
  for (let pass = 0; pass < 4; pass++) {
    const word = pass >> 1;
    const shift = (pass & 1) * 16;
    counts.fill(0);
    for (let i = 0; i < n; i++) counts[(words[2 * i + word] >>> shift) & 0xffff]++;
    if (n === 0 || counts[(words[word] >>> shift) & 0xffff] === n) continue; // one digit for all: nothing to do
    let sum = 0;
    for (let d = 0; d < 65536; d++) {
      const c = counts[d];
      counts[d] = sum;
      sum += c;
    }
    for (let j = 0; j < n; j++) {
      const i = order[j];
      spare[counts[(words[2 * i + word] >>> shift) & 0xffff]++] = i;
    }
    const t = order;
    order = spare;
    spare = t;
  }
  return order;
}

// ---- names ----

const tables = new WeakMap();
const MAX_RUN = 200; // longest digit run (without leading zeros) a key can hold

// Symbol table for printable ASCII under the collator, or null when keys made
// from it would not sort as the collator does.
function keyTable(collator) {
  if (tables.has(collator)) return tables.get(collator);
  const chars = [];
  for (let c = 0x20; c < 0x7f; c++) if (c < 0x30 || c > 0x39) chars.push(String.fromCharCode(c));
  chars.push('0');
  chars.sort((a, b) => collator.compare(a, b) || (a < b ? -1 : 1));
  const table = new Uint8Array(128);
  let rank = 0;
  for (let j = 0; j < chars.length; j++) {
    if (j === 0 || collator.compare(chars[j - 1], chars[j]) !== 0) rank++;
    table[chars[j].charCodeAt(0)] = rank;
  }
  // Digit runs take the place of the digit 0 among the other characters.
  const digitRun = table[0x30];
  for (let c = 0x31; c <= 0x39; c++) table[c] = digitRun;
  const t = { table, digitRun };
  tables.set(collator, verified(t, collator) ? t : null);
  return tables.get(collator);
}

// Keys of many names, as symbols in one byte buffer: key i is
// buf[start[i] .. start[i] + len[i]), or len[i] is NO_KEY when the name is
// outside printable ASCII. Symbols: 1.. for characters; a digit run as its
// marker, 1 + its length without leading zeros, then 1 + each digit. A
// shorter key that is a prefix of another sorts first.
const NO_KEY = 0xffff;

class KeySet {
  constructor(names, t) {
    const n = names.length;
    let total = 0;
    for (let i = 0; i < n; i++) total += names[i].length;
    // A name of c characters gives at most 2c + 1 symbols.
    const buf = new Uint8Array(2 * total + n);
    const start = new Uint32Array(n);
    const len = new Uint16Array(n);
    const table = t.table;
    const digitRun = t.digitRun;
    let o = 0;
    for (let i = 0; i < n; i++) {
      const name = names[i];
      const m = name.length;
      const begin = o;
      let ok = m < 16000;
      for (let p = 0; ok && p < m; ) {
        const c = name.charCodeAt(p);
        if (c < 0x20 || c > 0x7e) {
          ok = false;
        } else if (c >= 0x30 && c <= 0x39) {
          let q = p;
          while (q < m && name.charCodeAt(q) === 0x30) q++;
          const from = q;
          while (q < m) {
            const d = name.charCodeAt(q);
            if (d < 0x30 || d > 0x39) break;
            q++;
          }
          if (q - from > MAX_RUN) {
            ok = false;
          } else {
            buf[o++] = digitRun;
            buf[o++] = q - from + 1;
            for (let k = from; k < q; k++) buf[o++] = name.charCodeAt(k) - 0x2f;
            p = q;
          }
        } else {
          buf[o++] = table[c];
          p++;
        }
      }
      start[i] = begin;
      if (ok) {
        len[i] = o - begin;
      } else {
        len[i] = NO_KEY;
        o = begin;
      }
    }
    this.buf = buf;
    this.start = start;
    this.len = len;
  }

  has(i) {
    return this.len[i] !== NO_KEY;
  }

  // Order of keys i and j, from symbol depth on (the symbols before are equal).
  compare(i, j, depth) {
    const buf = this.buf;
    const li = this.len[i];
    const lj = this.len[j];
    const si = this.start[i];
    const sj = this.start[j];
    const m = li < lj ? li : lj;
    for (let p = depth; p < m; p++) {
      const d = buf[si + p] - buf[sj + p];
      if (d !== 0) return d;
    }
    return li - lj;
  }

  symbol(i, p) {
    return p < this.len[i] ? this.buf[this.start[i] + p] : 0;
  }
}

// Checks the key order against the collator on all two-character names and
// a set of names with digit runs: sorted by key, every neighbouring pair
// must compare as the keys do.
function verified(t, collator) {
  const probe = [];
  for (let a = 0x20; a < 0x7f; a++) {
    for (let b = 0x20; b < 0x7f; b++) probe.push(String.fromCharCode(a, b));
  }
  for (const s of ['a', 'a0', 'a00', 'a01', 'a1', 'a9', 'a10', 'a010', 'a1b', 'a1-', 'a 1', '0', '10', '9x', 'x-2', 'x.10', 'x_3']) {
    probe.push(s);
  }
  const keys = new KeySet(probe, t);
  const order = probe.map((_, i) => i);
  order.sort((i, j) => keys.compare(i, j, 0));
  for (let j = 1; j < order.length; j++) {
    const want = keys.compare(order[j - 1], order[j], 0) === 0 ? 0 : -1;
    if (Math.sign(collator.compare(probe[order[j - 1]], probe[order[j]])) !== want) return false;
  }
  return true;
}

function nameOrder(names, collator) {
  const n = names.length;
  const t = keyTable(collator);
  const byCollator = (a, b) => collator.compare(names[a], names[b]) || a - b;
  const keys = t === null ? null : new KeySet(names, t);
  let keyed = 0;
  if (keys !== null) for (let i = 0; i < n; i++) if (keys.has(i)) keyed++;
  if (keyed === 0) {
    const all = new Uint32Array(n);
    for (let i = 0; i < n; i++) all[i] = i;
    return all.sort(byCollator);
  }
  const fast = new Uint32Array(keyed);
  const rest = new Uint32Array(n - keyed);
  for (let i = 0, a = 0, b = 0; i < n; i++) {
    if (keys.has(i)) fast[a++] = i;
    else rest[b++] = i;
  }
  sortByKey(fast, keys, 0, idxBits(n));
  if (rest.length === 0) return fast;
  rest.sort(byCollator);
  // Merge: each collator-sorted entry finds its place among the keyed ones by binary search.
  const out = new Uint32Array(n);
  let lo = 0;
  let o = 0;
  for (let r = 0; r < rest.length; r++) {
    const x = rest[r];
    let hi = fast.length;
    let l = lo;
    while (l < hi) {
      const mid = (l + hi) >>> 1;
      if (byCollator(fast[mid], x) < 0) l = mid + 1;
      else hi = mid;
    }
    while (lo < l) out[o++] = fast[lo++];
    out[o++] = x;
  }
  while (lo < fast.length) out[o++] = fast[lo++];
  return out;
}

function idxBits(n) {
  let b = 1;
  while (2 ** b < n) b++;
  return b;
}

// Sorts list (entry positions, ascending) by keys from symbol depth on; equal
// keys keep ascending positions. Each pass packs a few symbols and the
// position into one double and lets the typed array sort them.
function sortByKey(list, keys, depth, bits) {
  const m = list.length;
  if (m < 2) return;
  if (m <= 8) {
    for (let j = 1; j < m; j++) {
      const x = list[j];
      let k = j - 1;
      while (k >= 0) {
        const y = list[k];
        const d = keys.compare(y, x, depth);
        if (d > 0 || (d === 0 && y > x)) {
          list[k + 1] = y;
          k--;
        } else break;
      }
      list[k + 1] = x;
    }
    return;
  }
  const per = Math.floor((53 - bits) / 8);
  const scale = 2 ** bits;
  const packed = new Float64Array(m);
  const { buf, start, len } = keys;
  for (let j = 0; j < m; j++) {
    const i = list[j];
    const l = len[i];
    const s0 = start[i];
    let chunk = 0;
    for (let s = 0; s < per; s++) {
      const p = depth + s;
      chunk = chunk * 256 + (p < l ? buf[s0 + p] : 0);
    }
    packed[j] = chunk * scale + i;
  }
  packed.sort();
  const chunks = new Float64Array(m);
  for (let j = 0; j < m; j++) {
    const v = packed[j];
    const c = Math.floor(v / scale);
    chunks[j] = c;
    list[j] = v - c * scale;
  }
  // Runs of equal chunks that have not reached the end of their keys go on.
  for (let from = 0; from < m; ) {
    let to = from + 1;
    while (to < m && chunks[to] === chunks[from]) to++;
    if (to - from > 1 && chunks[from] % 256 !== 0) {
      sortByKey(list.subarray(from, to), keys, depth + per, bits);
    }
    from = to;
  }
}
