// Stable sorting of result entries by name, size or date, in parts: a batch
// of new entries is sorted on its own and merged into an order already
// sorted, so that a growing list costs each re-sort only its new entries.
//
// The comparisons are those of compareEntries: "name" the collator's order
// of the names, "size" the sizes, "date" the times in milliseconds (a time
// that is not a number counts as 0). The sorts avoid calling a comparator
// per pair where they can:
// - size and date: a radix sort of the numbers, which is stable by nature;
// - name: names made of printable ASCII are turned into keys whose plain
//   code-unit order is the collator's order, and sorted by those keys with
//   native typed-array sorts; other names are sorted with the collator itself
//   and merged in. The key table is taken from the collator and checked
//   against it before it is trusted; a locale where the check fails (letter
//   pairs that sort as one) uses the collator throughout.
// Entries that compare equal keep their arrival order: positions ascend.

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

// ---- merging ----

// Merges `add` (k positions, sorted) into `old` (m positions, sorted),
// writing the m + k positions to `out`, in steps that can stop at a
// deadline and go on later. Every position of `add` is later than every one
// of `old`, so among equal entries those of `old` go first. cmp(a, b)
// orders two positions (negative, zero, positive). Each new entry finds its
// place by a galloping search from the last one's, so a small batch costs
// about k log(m / k) comparisons and bulk copies.
export class Merge {
  constructor(out, old, m, add, k, cmp) {
    this.out = out;
    this.old = old;
    this.m = m;
    this.add = add;
    this.k = k;
    this.cmp = cmp;
    this.lo = 0; // next entry of old
    this.r = 0; // next entry of add
    this.o = 0; // next place in out
  }

  // Merges until done (true) or until `deadline` (performance.now()) has passed (false).
  run(deadline) {
    const { out, old, m, add, k, cmp } = this;
    let { lo, r, o } = this;
    while (r < k) {
      const stop = Math.min(k, r + 512);
      for (; r < stop; r++) {
        const x = add[r];
        let a = lo;
        let b = lo;
        let step = 1;
        while (b < m && cmp(old[b], x) <= 0) {
          a = b + 1;
          b += step;
          step *= 2;
        }
        if (b > m) b = m;
        while (a < b) {
          const mid = (a + b) >>> 1;
          if (cmp(old[mid], x) <= 0) a = mid + 1;
          else b = mid;
        }
        if (a - lo > 64) {
          out.set(old.subarray(lo, a), o);
          o += a - lo;
        } else {
          for (let p = lo; p < a; p++) out[o++] = old[p];
        }
        lo = a;
        out[o++] = x;
      }
      if (r < k && performance.now() >= deadline) {
        this.lo = lo;
        this.r = r;
        this.o = o;
        return false;
      }
    }
    if (lo < m) out.set(old.subarray(lo, m), o);
    this.lo = m;
    this.r = k;
    this.o = o + (m - lo);
    return true;
  }
}

// ---- numbers ----

const radixCounts = new Uint32Array(65536); // one digit's counts, used again by every sort
const radixDouble = new Float64Array(1); // a value, read as its two words
const radixWords = new Uint32Array(radixDouble.buffer);

// Scratch arrays of the sorts, kept from one sort to the next (no sort
// runs inside another that uses the same one): sorting chunks of new
// entries as results stream then asks for no fresh memory.
const scratch = { words: new Uint32Array(0), order: new Uint32Array(0), spare: new Uint32Array(0),
  positions: new Uint32Array(0), fast: new Uint32Array(0) };

function scratchOf(name, n) {
  if (scratch[name].length < n) scratch[name] = new Uint32Array(Math.max(n, 4096));
  return scratch[name];
}

// Sorts `list` (positions, ascending) by value[position], equal values in
// list order: an LSD radix sort over the bits of the doubles, 16 at a time.
// Values must be numbers; the caller turns one that is not into 0.
export function radixSort(list, value) {
  const n = list.length;
  if (n < 2) return;
  const words = scratchOf('words', n * 2); // per item: low word, high word, in sortable form
  const f = radixDouble;
  const u = radixWords;
  for (let j = 0; j < n; j++) {
    f[0] = value[list[j]] + 0; // -0 becomes 0
    let lo = u[0];
    let hi = u[1];
    if (hi & 0x80000000) {
      lo = ~lo >>> 0;
      hi = ~hi >>> 0;
    } else {
      hi = (hi | 0x80000000) >>> 0;
    }
    words[2 * j] = lo;
    words[2 * j + 1] = hi;
  }
  let order = scratchOf('order', n);
  for (let j = 0; j < n; j++) order[j] = j;
  let spare = scratchOf('spare', n);
  const counts = radixCounts;
  for (let pass = 0; pass < 4; pass++) {
    const word = pass >> 1;
    const shift = (pass & 1) * 16;
    counts.fill(0);
    for (let j = 0; j < n; j++) counts[(words[2 * j + word] >>> shift) & 0xffff]++;
    if (counts[(words[word] >>> shift) & 0xffff] === n) continue; // one digit for all: nothing to do
    let sum = 0;
    for (let d = 0; d < 65536; d++) {
      const c = counts[d];
      counts[d] = sum;
      sum += c;
    }
    for (let q = 0; q < n; q++) {
      const j = order[q];
      spare[counts[(words[2 * j + word] >>> shift) & 0xffff]++] = j;
    }
    const t = order;
    order = spare;
    spare = t;
  }
  const positions = scratchOf('positions', n);
  positions.set(list);
  for (let q = 0; q < n; q++) list[q] = positions[order[q]];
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
  const probe = new NameKeys(t);
  tables.set(collator, verified(probe, collator) ? t : null);
  return tables.get(collator);
}

// Keys of names by position, as symbols in byte blocks: key i is the
// bytes [start[i], start[i] + len[i]) of the blocks read as one address
// space (a key never crosses a block), or len[i] is NO_KEY when the name is
// outside printable ASCII. Symbols: 1.. for characters; a digit run as its
// marker, 1 + its length without leading zeros, then 1 + each digit. A
// shorter key that is a prefix of another sorts first.
//
// Comparisons of two entries mostly meet neighbours in the sorted order,
// whose keys share long beginnings, and names that recur (index.js,
// README.md): so pre[i] and pre2[i] hold the first 2 * PRE symbols of key i
// as two numbers (0 for a missing symbol), and most comparisons need a
// comparison of numbers or two.
//
// Every array is kept in fixed blocks (ENTRY_BLOCK entries, BYTE_BLOCK
// bytes), added as names come: a million keys never ask for one large
// buffer grown and copied, which would stop the page for tens of
// milliseconds while results stream.
const NO_KEY = 0xffff;
const PRE = 6;
const ENTRY_BITS = 16;
const ENTRY_BLOCK = 1 << ENTRY_BITS;
const ENTRY_MASK = ENTRY_BLOCK - 1;
const BYTE_BITS = 20;
const BYTE_BLOCK = 1 << BYTE_BITS;
const BYTE_MASK = BYTE_BLOCK - 1;
const MAX_NAME = 16000; // longer names go through the collator: 2 * MAX_NAME + 1 bytes fit a block

export class NameKeys {
  constructor(t) {
    this.t = t;
    this.buf = []; // byte blocks
    this.start = []; // entry blocks: Uint32Array, Uint16Array, Float64Array, Float64Array
    this.len = [];
    this.pre = [];
    this.pre2 = [];
    this.used = BYTE_BLOCK; // bytes in use of the last byte block (none yet)
    this.length = 0; // names with keys made
  }

  // Makes the keys of the names of positions [this.length, first +
  // names.length), names[i - first] that of position i.
  extend(names, first = 0) {
    const n = first + names.length;
    const from = this.length;
    if (n <= from) return;
    while (this.len.length * ENTRY_BLOCK < n) {
      this.start.push(new Uint32Array(ENTRY_BLOCK));
      this.len.push(new Uint16Array(ENTRY_BLOCK));
      this.pre.push(new Float64Array(ENTRY_BLOCK));
      this.pre2.push(new Float64Array(ENTRY_BLOCK));
    }
    const table = this.t.table;
    const digitRun = this.t.digitRun;
    let buf = this.buf.length === 0 ? null : this.buf[this.buf.length - 1];
    let base = (this.buf.length - 1) * BYTE_BLOCK; // address of buf's first byte
    let o = this.used;
    for (let i = from; i < n; i++) {
      const name = names[i - first];
      const m = name.length;
      const block = i >>> ENTRY_BITS;
      const k = i & ENTRY_MASK;
      let ok = m < MAX_NAME;
      // A name of m characters gives at most 2m + 1 symbols.
      if (ok && o + 2 * m + 1 > BYTE_BLOCK) {
        buf = new Uint8Array(BYTE_BLOCK);
        this.buf.push(buf);
        base = (this.buf.length - 1) * BYTE_BLOCK;
        o = 0;
      }
      const begin = o;
      for (let p = 0; ok && p < m; ) {
        const c = name.charCodeAt(p);
        if (c < 0x20 || c > 0x7e) {
          ok = false;
        } else if (c >= 0x30 && c <= 0x39) {
          let q = p;
          while (q < m && name.charCodeAt(q) === 0x30) q++;
          const firstDigit = q;
          while (q < m) {
            const d = name.charCodeAt(q);
            if (d < 0x30 || d > 0x39) break;
            q++;
          }
          if (q - firstDigit > MAX_RUN) {
            ok = false;
          } else {
            buf[o++] = digitRun;
            buf[o++] = q - firstDigit + 1;
            for (let x = firstDigit; x < q; x++) buf[o++] = name.charCodeAt(x) - 0x2f;
            p = q;
          }
        } else {
          buf[o++] = table[c];
          p++;
        }
      }
      if (ok) {
        this.start[block][k] = base + begin;
        this.len[block][k] = o - begin;
        let head = 0;
        for (let p = 0; p < PRE; p++) head = head * 256 + (begin + p < o ? buf[begin + p] : 0);
        this.pre[block][k] = head;
        head = 0;
        for (let p = PRE; p < 2 * PRE; p++) head = head * 256 + (begin + p < o ? buf[begin + p] : 0);
        this.pre2[block][k] = head;
      } else {
        this.len[block][k] = NO_KEY;
        o = begin;
      }
    }
    this.used = o;
    this.length = n;
  }

  has(i) {
    return this.len[i >>> ENTRY_BITS][i & ENTRY_MASK] !== NO_KEY;
  }

  // Order of keys i and j, from symbol depth on (the symbols before are equal).
  compare(i, j, depth) {
    const li = this.len[i >>> ENTRY_BITS][i & ENTRY_MASK];
    const lj = this.len[j >>> ENTRY_BITS][j & ENTRY_MASK];
    const ai = this.start[i >>> ENTRY_BITS][i & ENTRY_MASK];
    const aj = this.start[j >>> ENTRY_BITS][j & ENTRY_MASK];
    const bi = this.buf[ai >>> BYTE_BITS];
    const bj = this.buf[aj >>> BYTE_BITS];
    const si = ai & BYTE_MASK;
    const sj = aj & BYTE_MASK;
    const m = li < lj ? li : lj;
    for (let p = depth; p < m; p++) {
      const d = bi[si + p] - bj[sj + p];
      if (d !== 0) return d;
    }
    return li - lj;
  }
}

// Checks the key order against the collator on all two-character names and
// a set of names with digit runs: sorted by key, every neighbouring pair
// must compare as the keys do.
function verified(keys, collator) {
  const probe = [];
  for (let a = 0x20; a < 0x7f; a++) {
    for (let b = 0x20; b < 0x7f; b++) probe.push(String.fromCharCode(a, b));
  }
  for (const s of ['a', 'a0', 'a00', 'a01', 'a1', 'a9', 'a10', 'a010', 'a1b', 'a1-', 'a 1', '0', '10', '9x', 'x-2', 'x.10', 'x_3']) {
    probe.push(s);
  }
  keys.extend(probe);
  const order = probe.map((_, i) => i);
  order.sort((i, j) => keys.compare(i, j, 0));
  for (let j = 1; j < order.length; j++) {
    const want = keys.compare(order[j - 1], order[j], 0) === 0 ? 0 : -1;
    if (Math.sign(collator.compare(probe[order[j - 1]], probe[order[j]])) !== want) return false;
  }
  return true;
}

// Keys for names under the collator, or null when the collator's order
// cannot be had from keys.
export function nameKeysFor(collator) {
  const t = keyTable(collator);
  return t === null ? null : new NameKeys(t);
}

// The order of two names by position: by key when both have one, else by
// the collator (nameAt(i): the name of position i). Zero for names that
// compare equal.
export function nameComparer(nameAt, keys, collator) {
  if (keys === null) return (a, b) => collator.compare(nameAt(a), nameAt(b));
  const { buf, start, len, pre, pre2 } = keys;
  return (a, b) => {
    const ka = a >>> ENTRY_BITS;
    const kb = b >>> ENTRY_BITS;
    const ia = a & ENTRY_MASK;
    const ib = b & ENTRY_MASK;
    const la = len[ka][ia];
    const lb = len[kb][ib];
    if (la === NO_KEY || lb === NO_KEY) return collator.compare(nameAt(a), nameAt(b));
    const pa = pre[ka][ia];
    const pb = pre[kb][ib];
    if (pa !== pb) return pa < pb ? -1 : 1;
    const qa = pre2[ka][ia];
    const qb = pre2[kb][ib];
    if (qa !== qb) return qa < qb ? -1 : 1;
    const sa = start[ka][ia];
    const sb = start[kb][ib];
    const A = buf[sa >>> BYTE_BITS];
    const B = buf[sb >>> BYTE_BITS];
    const oa = sa & BYTE_MASK;
    const ob = sb & BYTE_MASK;
    const m = la < lb ? la : lb;
    for (let p = 2 * PRE; p < m; p++) {
      const d = A[oa + p] - B[ob + p];
      if (d !== 0) return d;
    }
    return la - lb;
  };
}

// Sorts `list` (positions, ascending) by name (nameAt(i): the name of
// position i); equal names keep ascending positions. keys: nameKeysFor's
// keys, made for every position of list, or null.
export function sortNames(list, nameAt, keys, collator) {
  const n = list.length;
  if (n < 2) return;
  const byCollator = (a, b) => collator.compare(nameAt(a), nameAt(b)) || a - b;
  let keyed = 0;
  if (keys !== null) for (let j = 0; j < n; j++) if (keys.has(list[j])) keyed++;
  if (keyed === 0) {
    list.sort(byCollator);
    return;
  }
  const fast = scratchOf('fast', keyed).subarray(0, keyed);
  const rest = new Uint32Array(n - keyed);
  let maxPos = 0;
  for (let j = 0, a = 0, b = 0; j < n; j++) {
    const i = list[j];
    if (i > maxPos) maxPos = i;
    if (keys.has(i)) fast[a++] = i;
    else rest[b++] = i;
  }
  sortByKey(fast, keys, 0, idxBits(maxPos + 1));
  if (rest.length === 0) {
    list.set(fast);
    return;
  }
  rest.sort(byCollator);
  // Merge: each collator-sorted entry finds its place among the keyed ones by
  // binary search (a total order: equal names go by position).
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
    while (lo < l) list[o++] = fast[lo++];
    list[o++] = x;
  }
  while (lo < fast.length) list[o++] = fast[lo++];
}

function idxBits(n) {
  let b = 1;
  while (2 ** b < n) b++;
  return b;
}

// Sorts list (entry positions) by keys from symbol depth on; equal keys
// end in ascending positions. Each pass packs a few symbols and the
// position into one double and lets the typed array sort them. The
// doubles are kept in scratch buffers of the module, used again from one
// sort to the next: a run of equal symbols is sorted further in the same
// places of them, which the pass over it no longer reads.
let packedScratch = new Float64Array(0);
let chunkScratch = new Float64Array(0);

function sortByKey(list, keys, depth, bits) {
  if (packedScratch.length < list.length) {
    packedScratch = new Float64Array(list.length);
    chunkScratch = new Float64Array(list.length);
  }
  sortRange(list, 0, list.length, keys, depth, bits, packedScratch, chunkScratch);
}

function sortRange(list, lo, hi, keys, depth, bits, packed, chunks) {
  const m = hi - lo;
  if (m < 2) return;
  if (m <= 8) {
    for (let j = lo + 1; j < hi; j++) {
      const x = list[j];
      let k = j - 1;
      while (k >= lo) {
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
  const { buf, start, len } = keys;
  for (let j = lo; j < hi; j++) {
    const i = list[j];
    const l = len[i >>> ENTRY_BITS][i & ENTRY_MASK];
    const s0 = start[i >>> ENTRY_BITS][i & ENTRY_MASK];
    const bytes = buf[s0 >>> BYTE_BITS];
    const o = s0 & BYTE_MASK;
    let chunk = 0;
    for (let s = 0; s < per; s++) {
      const p = depth + s;
      chunk = chunk * 256 + (p < l ? bytes[o + p] : 0);
    }
    packed[j] = chunk * scale + i;
  }
  packed.subarray(lo, hi).sort();
  for (let j = lo; j < hi; j++) {
    const v = packed[j];
    const c = Math.floor(v / scale);
    chunks[j] = c;
    list[j] = v - c * scale;
  }
  // Runs of equal chunks that have not reached the end of their keys go on.
  for (let from = lo; from < hi; ) {
    let to = from + 1;
    while (to < hi && chunks[to] === chunks[from]) to++;
    if (to - from > 1 && chunks[from] % 256 !== 0) {
      sortRange(list, from, to, keys, depth + per, bits, packed, chunks);
    }
    from = to;
  }
}
