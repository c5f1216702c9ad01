import { entryName, parseTimestamp } from './entry.js';
import { recordAt, resultCount } from './wire.js';

// Every result of a search in arrival order, kept in the columns it travels
// in (wire.js): each batch's directory parts once and five values a result,
// no object per result. A result's record is made when a row or a sort asks.

// One batch as it travelled: dirs, and entries of five values a result.
function chunkOf(batch) {
  const n = resultCount(batch);
  return n === 0 ? { n } : { dirs: Array.isArray(batch.dirs) ? batch.dirs : [], e: batch.entries, n };
}

// The name of the result whose five values start at c.e[k].
function nameIn(c, k) {
  const name = c.e[k + 1];
  if (typeof name === 'string' && name !== '') return name;
  const dir = c.dirs[c.e[k]];
  return entryName(dir === undefined ? '' : dir);
}

export class ResultStore {
  constructor() {
    this.chunks = [];
    this.starts = []; // position of each chunk's first result
    this.length = 0;
  }

  // Appends a "search-results" payload as it travelled.
  add(batch) {
    const c = chunkOf(batch);
    if (c.n === 0) return;
    this.chunks.push(c);
    this.starts.push(this.length);
    this.length += c.n;
  }

  // The chunk and the offset of its five values for result i.
  locate(i) {
    let lo = 0;
    let hi = this.starts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (this.starts[mid] <= i) lo = mid;
      else hi = mid - 1;
    }
    return [this.chunks[lo], (i - this.starts[lo]) * 5];
  }

  // The record of result i: {path, name, is_dir, size, mod_time}.
  at(i) {
    const [c, k] = this.locate(i);
    return recordAt(c.dirs, c.e, k);
  }

  // The name of result i, as keys() gives it.
  nameAt(i) {
    const [c, k] = this.locate(i);
    return nameIn(c, k);
  }

  // Appends to `out` one sort key of every result from position `from`
  // (out.length by default) up to `upTo` (all by default): "name" (the
  // name as sent; entryName of the path for a result sent without one),
  // "size" (a number) or "time" (parseTimestamp of its modification time).
  keys(out, key, upTo = this.length, from = out.length) {
    let pos = 0;
    for (const c of this.chunks) {
      if (pos >= upTo) break;
      if (pos + c.n <= from) {
        pos += c.n;
        continue;
      }
      const e = c.e;
      const end = Math.min(c.n, upTo - pos) * 5;
      let k = Math.max(0, from - pos) * 5;
      if (key === 'size') {
        for (; k < end; k += 5) out.push(+e[k + 3]);
      } else if (key === 'time') {
        for (; k < end; k += 5) out.push(parseTimestamp(e[k + 4]));
      } else {
        for (; k < end; k += 5) {
          const name = e[k + 1];
          out.push(typeof name === 'string' && name !== '' ? name : nameIn(c, k));
        }
      }
      pos += c.n;
    }
    return out;
  }
}
