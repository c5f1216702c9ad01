import { entryName, parseTimestamp } from './entry.js';

// Every result of a search in arrival order, kept in the columns it travels
// in (wire.js): each batch's directory parts once and five values a result,
// no object per result. A result's record is made when a row or a sort asks.

// One batch: dirs, and entries of five values a result.
function chunkOf(batch) {
  if (batch !== null && typeof batch === 'object' && Array.isArray(batch.entries)) {
    return { dirs: Array.isArray(batch.dirs) ? batch.dirs : [], e: batch.entries, n: Math.floor(batch.entries.length / 5) };
  }
  // Records: each path whole, as its own "directory part".
  const list = Array.isArray(batch) ? batch : [];
  const dirs = [];
  const e = [];
  for (const r of list) {
    const rec = r !== null && typeof r === 'object' ? r : {};
    dirs.push(rec.path === undefined ? '' : rec.path);
    e.push(dirs.length - 1, '', rec.is_dir ? 1 : 0, rec.size, rec.mod_time);
  }
  return { dirs, e, n: list.length };
}

export class ResultStore {
  constructor() {
    this.chunks = [];
    this.starts = []; // position of each chunk's first result
    this.length = 0;
  }

  // Appends a batch: the wire's columns {dirs, entries} or a list of records.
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

  // The record of result i: {path, is_dir, size, mod_time}.
  at(i) {
    const [c, k] = this.locate(i);
    const dir = c.dirs[c.e[k]];
    const name = c.e[k + 1];
    return {
      path: dir === undefined ? String(name) : dir + name,
      is_dir: c.e[k + 2] === 1,
      size: c.e[k + 3],
      mod_time: c.e[k + 4],
    };
  }

  // Appends to `out` one sort key of every result from position out.length
  // up to `upTo` (all by default): "name" (the entry's name, entryName of its
  // path), "size" (a number) or "time" (parseTimestamp of its modification time).
  keys(out, key, upTo = this.length) {
    let pos = 0;
    const from = out.length;
    for (const c of this.chunks) {
      if (pos >= upTo) break;
      if (pos + c.n <= from) {
        pos += c.n;
        continue;
      }
      const e = c.e;
      const dirs = c.dirs;
      const end = Math.min(c.n, upTo - pos) * 5;
      let k = Math.max(0, from - pos) * 5;
      if (key === 'size') {
        for (; k < end; k += 5) out.push(+e[k + 3]);
      } else if (key === 'time') {
        for (; k < end; k += 5) out.push(parseTimestamp(e[k + 4]));
      } else {
        for (; k < end; k += 5) {
          // The name as it travelled is the text after the directory part's
          // final separator; only one that holds a separator itself (or is
          // empty) needs the whole path.
          const dir = dirs[e[k]];
          const name = e[k + 1];
          if (typeof name === 'string' && name !== '' && dir !== undefined && dir !== '' &&
              name.indexOf('/') < 0 && name.indexOf('\\') < 0) {
            out.push(name);
          } else {
            out.push(entryName(dir === undefined ? String(name) : dir + name));
          }
        }
      }
      pos += c.n;
    }
    return out;
  }
}
