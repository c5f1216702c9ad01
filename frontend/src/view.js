// The display order of a search's results: found order, or sorted by
// name, size or date in either direction.
//
// A sorted order is kept per key as arrival positions, ascending and
// stable; descending reads it backwards, so it is the exact reverse.
// Bringing an order up to date sorts only the entries that arrived since
// the last time and merges them in (sort.js); names, sizes and times are
// read from the store once per entry. An order made for a key stays while
// the search lasts, so switching back to that key merges only what came
// meanwhile.
//
// Two ways to bring the current key's order up to date:
// - update(): at once, and shows it;
// - prepare(deadline, now), called again until it answers true: the same
//   work cut into pieces that end at a deadline, done as results arrive, so
//   that the page keeps drawing frames while they stream; show() then shows
//   what it has prepared. Until show(), the view keeps showing what it
//   showed before, whatever has been prepared since.
import { Merge, nameComparer, nameKeysFor, radixSort, sortNames } from './sort.js';

const KEYS = ['name', 'size', 'date'];
const CHUNK = 4096; // entries sorted in one piece of prepared work

// One key's order: positions [0, count) sorted, in buf; job: the prepared
// work in progress, or null. A merge writes into another buffer of bufs,
// never into the one the view shows.
class Order {
  constructor(key) {
    this.key = key;
    this.buf = new Uint32Array(0);
    this.bufs = [this.buf];
    this.count = 0;
    this.job = null;
  }

  // A buffer for n positions that is neither buf nor `shown`.
  spare(n, shown) {
    const free = this.bufs.filter((b) => b !== this.buf && b !== shown);
    const fits = free.find((b) => b.length >= n);
    if (fits !== undefined) return fits;
    const size = Math.max(1024, 2 ** Math.ceil(Math.log2(n * 1.25)));
    const fresh = new Uint32Array(size);
    // Keep at most three: buf, the one shown, and one to merge into.
    this.bufs = this.bufs.filter((b) => !free.includes(b));
    this.bufs.push(fresh);
    return fresh;
  }
}

export class SortedView {
  constructor(collator) {
    this.collator = collator;
    this.key = 'found';
    this.ascending = true;
    this.reset(null);
  }

  // Takes the store of a new search (or null: none), in found order until
  // the next update or show.
  reset(store) {
    this.store = store;
    this.orders = new Map(KEYS.map((k) => [k, new Order(k)]));
    this.names = [];
    this.nameKeys = nameKeysFor(this.collator);
    this.sizes = [];
    this.times = [];
    this.shown = null; // the order shown, or null for found order
    this.shownBuf = null; // its buffer and count when it was shown
    this.shownCount = 0;
  }

  // "found", "name", "size" or "date"; takes effect at the next update.
  setKey(key) {
    this.key = KEYS.includes(key) ? key : 'found';
  }

  setAscending(ascending) {
    this.ascending = ascending;
  }

  // Sorts, by the current key, every entry the store holds, and shows
  // them; until the next update or show the view holds exactly those. In
  // found order the view is the store itself and follows it as it grows.
  update() {
    if (this.key === 'found' || this.store === null) {
      this.show();
      return;
    }
    const order = this.orders.get(this.key);
    // The prepared run goes in as it is; what it lacks is sorted in one go.
    if (order.job !== null) {
      order.job.closed = true;
      this.work(order, Infinity, true);
    }
    if (order.count < this.store.length) this.extend(order, this.store.length);
    this.show();
  }

  // Works on the current key's order until `deadline` (performance.now()).
  // Answers true when the order covers every entry of the store, or those
  // the store held when the work's last part began; false when more work is
  // to be done now; null when what is left waits for more entries. New
  // entries are sorted CHUNK at a time into one run as they arrive; the run
  // goes into the order when it holds an eighth as many entries as the
  // order (merging many at a time costs fewer comparisons each), or when
  // `now` asks for the order as it stands.
  prepare(deadline, now = true) {
    if (this.key === 'found' || this.store === null) return true;
    const order = this.orders.get(this.key);
    if (order.job === null) {
      if (order.count >= this.store.length) return true;
      order.job = { next: order.count, run: new Uint32Array(0), spareRun: null, runCount: 0, closed: false, merge: null, done: null };
    }
    return this.work(order, deadline, now);
  }

  // Shows the current key's order as far as it has been brought.
  show() {
    if (this.key === 'found' || this.store === null) {
      this.shown = null;
      this.shownBuf = null;
      return;
    }
    this.shown = this.orders.get(this.key);
    this.shownBuf = this.shown.buf;
    this.shownCount = this.shown.count;
  }

  // Entries of the current key's order that are ready to show.
  get prepared() {
    return this.key === 'found' || this.store === null ? this.length : this.orders.get(this.key).count;
  }

  // True while the view shows a sorted order, false in arrival order.
  get sorted() {
    return this.shown !== null;
  }

  get length() {
    if (this.shown !== null) return this.shownCount;
    return this.store === null ? 0 : this.store.length;
  }

  // The arrival position of the entry at view position i.
  at(i) {
    if (this.shown === null) return i;
    return this.ascending ? this.shownBuf[i] : this.shownBuf[this.shownCount - 1 - i];
  }

  // The view position of the entry that arrived at position p, or -1.
  indexOf(p) {
    if (this.shown === null) return p >= 0 && p < this.length ? p : -1;
    const j = this.shownBuf.subarray(0, this.shownCount).indexOf(p);
    if (j < 0) return -1;
    return this.ascending ? j : this.shownCount - 1 - j;
  }

  // At once: sorts the entries [order.count, n) and merges them in.
  extend(order, n) {
    const from = order.count;
    const batch = new Uint32Array(n - from);
    for (let j = 0; j < batch.length; j++) batch[j] = from + j;
    const cmp = this.sortBatch(order.key, batch);
    const out = order.spare(n, this.shownBuf);
    if (from === 0) out.set(batch);
    else new Merge(out, order.buf, from, batch, batch.length, cmp).run(Infinity);
    order.buf = out;
    order.count = n;
  }

  // Prepared work, piece by piece (see prepare).
  work(order, deadline, now) {
    const job = order.job;
    for (;;) {
      const waiting = this.store.length - job.next;
      if (job.merge !== null) {
        if (!job.merge.run(deadline)) return false;
        job.merge = null;
        job.done();
        if (order.job === null) return true;
      } else if (job.closed || (job.runCount > 0 && (now || job.runCount >= Math.max(CHUNK, order.count / 8)))) {
        // The run into the order: every entry before job.next.
        job.closed = true;
        const target = job.next;
        const out = order.spare(target, this.shownBuf);
        const finish = () => {
          order.buf = out;
          order.count = target;
          order.job = null;
        };
        if (order.count === 0 || job.runCount === 0) {
          if (job.runCount > 0) out.set(job.run.subarray(0, job.runCount));
          else out.set(order.buf.subarray(0, order.count));
          finish();
          return true;
        }
        job.merge = new Merge(out, order.buf, order.count, job.run, job.runCount, this.comparer(order.key));
        job.done = finish;
      } else if (waiting > 0 && (now || waiting >= CHUNK)) {
        // Sort the next chunk and merge it into the run.
        const chunk = new Uint32Array(Math.min(waiting, CHUNK));
        for (let j = 0; j < chunk.length; j++) chunk[j] = job.next + j;
        job.next += chunk.length;
        const cmp = this.sortBatch(order.key, chunk);
        const need = job.runCount + chunk.length;
        if (job.run.length < need) {
          const grownRun = new Uint32Array(Math.max(need, 2 * job.run.length, CHUNK * 4));
          grownRun.set(job.run.subarray(0, job.runCount));
          job.run = grownRun;
          job.spareRun = new Uint32Array(grownRun.length);
        }
        if (job.runCount === 0) {
          job.run.set(chunk);
          job.runCount = chunk.length;
        } else {
          job.merge = new Merge(job.spareRun, job.run, job.runCount, chunk, chunk.length, cmp);
          job.done = () => {
            const t = job.run;
            job.run = job.spareRun;
            job.spareRun = t;
            job.runCount += chunk.length;
          };
        }
      } else if (waiting === 0 && job.runCount === 0) {
        order.job = null;
        return true;
      } else {
        return null; // fewer than CHUNK entries wait, and the order is not asked for now
      }
      if (performance.now() >= deadline) return false;
    }
  }

  // Makes the sort keys of every position of batch (ascending positions,
  // all new since the last call), sorts batch by `key` and returns the
  // comparison of two positions by that key.
  sortBatch(key, batch) {
    const upTo = batch[batch.length - 1] + 1;
    if (key === 'name') {
      this.store.keys(this.names, 'name', upTo);
      if (this.nameKeys !== null) this.nameKeys.extend(this.names);
      sortNames(batch, this.names, this.nameKeys, this.collator);
    } else {
      const values = key === 'size' ? this.sizes : this.times;
      const from = values.length;
      this.store.keys(values, key === 'size' ? 'size' : 'time', upTo);
      // A value that is not a number counts as 0 (a time that cannot be read).
      for (let i = from; i < values.length; i++) if (values[i] !== values[i]) values[i] = 0;
      radixSort(batch, values);
    }
    return this.comparer(key);
  }

  // The comparison of two positions by `key`, for positions whose keys are made.
  comparer(key) {
    if (key === 'name') return nameComparer(this.names, this.nameKeys, this.collator);
    const values = key === 'size' ? this.sizes : this.times;
    return (a, b) => {
      const x = values[a];
      const y = values[b];
      return x < y ? -1 : x > y ? 1 : 0;
    };
  }
}
