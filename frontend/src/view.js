// The display order of a search's results: found order, or sorted by
// name, size or date in either direction.
//
// A sorted order is kept per key as arrival positions, ascending and
// stable; descending reads it backwards, so it is the exact reverse. It is
// held in two sorted parts: the order, positions [0, count), and the run,
// the positions that arrived after it, [count, count + runCount). New
// entries are sorted CHUNK at a time and merged into the run (sort.js);
// the run is merged into the order only when it has grown to an eighth of
// it, so that most work costs the size of the run, not of the whole list.
// The view reads the two parts as one merged order without merging them
// (at, indexOf), so showing the order as it stands costs nothing, and
// neither does the end of a search beyond sorting what came last. Sort
// keys are made from the store once per entry. An order made
// for a key stays while the search lasts, so switching back to that key
// sorts only what came meanwhile.
//
// Ways to bring the current key's order up to date:
// - update(): at once, every entry of the store, and shows it;
// - catchUp(deadline), called again until it answers true: the same in
//   pieces (the end of a search with much left to sort);
// - prepare(deadline, now), called again and again: the work cut into
//   pieces that end at a deadline, done as results arrive, so that the page
//   keeps drawing frames while they stream; show() then shows what it has
//   prepared. Until show(), the view keeps showing what it showed before,
//   whatever has been prepared since: no buffer shown is written.
import { Merge, nameComparer, nameKeysFor, radixSort, sortNames } from './sort.js';

const KEYS = ['name', 'size', 'date'];
const CHUNK = 2048; // entries sorted in one piece of prepared work

// One key's order: positions [0, count) sorted, in buf; job: the run and
// the work in progress, or null. A merge writes into another buffer of
// bufs, never into the one the view shows.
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
    return spareOf(this.bufs, n, this.buf, shown);
  }
}

// A buffer of `bufs` for n positions that is neither `used` nor `shown`,
// made and added when none fits. Keeps at most three: the one in use, the
// one shown, and one to merge into; a buffer that stays is used again, so
// that merges do not ask for fresh memory each time.
function spareOf(bufs, n, used, shown) {
  const free = bufs.filter((b) => b !== used && b !== shown);
  const fits = free.find((b) => b.length >= n);
  if (fits !== undefined) return fits;
  const fresh = new Uint32Array(Math.max(1024, 2 ** Math.ceil(Math.log2(n * 1.25))));
  for (const b of free) bufs.splice(bufs.indexOf(b), 1);
  bufs.push(fresh);
  return fresh;
}

// The run of an order and the work on it: positions [order.count,
// order.count + runCount) sorted in run[0, runCount); next: the first
// position no piece of work has taken; runs: the run's buffers; merge: a
// merge in progress, of a sorted chunk into the run ("chunk") or of the run
// into the order ("order"), finished by done().
function newJob(order) {
  const run = new Uint32Array(0);
  return { next: order.count, run, runs: [run], runCount: 0, merge: null, kind: null, done: null, chunk: new Uint32Array(0) };
}

export class SortedView {
  constructor(collator) {
    this.collator = collator;
    this.key = 'found';
    this.ascending = true;
    this.sortMs = 0.002; // what sorting a new entry has cost, in ms: the estimate of the next piece
    this.freshNames = []; // the names whose keys are being made
    this.reset(null);
  }

  // Takes the store of a new search (or null: none), in found order until
  // the next update or show.
  reset(store) {
    this.store = store;
    this.orders = new Map(KEYS.map((k) => [k, new Order(k)]));
    this.nameKeys = nameKeysFor(this.collator);
    // Names go through the collator only where one has no key: those are
    // read from the store when compared. Without keys every comparison
    // needs them, and they are kept here.
    this.names = [];
    this.nameAt = this.nameKeys === null ? (i) => this.names[i] : (i) => store.nameAt(i);
    this.sizes = [];
    this.times = [];
    this.shown = null; // the order shown, or null for found order
    this.showing = null; // what is shown of it: {buf, count, run, runCount, cmp}
    this.cursor = { p: 0, a: 0, b: 0 }; // the last place read in a two-part view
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
    this.catchUp(Infinity);
  }

  // update() in pieces: works until `deadline` (performance.now()) and
  // answers true once it has shown every entry the store holds, false when
  // more is to be done. A merge of the run into the order is left for
  // later: every entry goes into the run, in pieces as large as the
  // deadline allows, and the view reads the two.
  catchUp(deadline) {
    if (this.key === 'found' || this.store === null) {
      this.show();
      return true;
    }
    const order = this.orders.get(this.key);
    if (order.job === null) order.job = newJob(order);
    const job = order.job;
    if (job.merge !== null && job.kind === 'order') {
      // The order and the run it reads are as they were: merge later.
      job.merge = null;
      job.kind = null;
      job.done = null;
    }
    for (let steps = 0; ; steps++) {
      if (job.merge !== null) {
        if (!job.merge.run(deadline)) return false;
        this.finishMerge(job);
      } else {
        const waiting = this.store.length - job.next;
        if (waiting === 0) break;
        // As many as the time left sorts, within 8 chunks a step unless there is no deadline.
        const fit = Math.floor((deadline - performance.now()) / this.sortMs);
        const n = Math.min(waiting, Math.max(CHUNK, deadline === Infinity ? fit : Math.min(fit, 8 * CHUNK)));
        if (steps > 0 && fit < Math.min(waiting, CHUNK)) return false;
        if (!this.addToRun(order, n, deadline)) return false;
      }
      if (performance.now() >= deadline) return false;
    }
    this.show();
    return true;
  }

  // Works on the current key's order until `deadline` (performance.now()).
  // Answers true when the order and its run cover every entry of the
  // store; false when more work is to be done now; null when what is left
  // waits for more entries. New entries are sorted CHUNK at a time into the
  // run as they arrive, fewer only when `now` asks for every entry.
  prepare(deadline, now = true) {
    if (this.key === 'found' || this.store === null) return true;
    const order = this.orders.get(this.key);
    if (order.job === null) {
      if (order.count >= this.store.length) return true;
      order.job = newJob(order);
    }
    return this.work(order, deadline, now);
  }

  // True while the current key's run is being merged into its order: a
  // piece of work that may last several deadlines, before which what has
  // been prepared can be shown.
  get merging() {
    const order = this.orders.get(this.key);
    return order !== undefined && order.job !== null && order.job.kind === 'order';
  }

  // Shows the current key's order as far as it has been brought.
  show() {
    if (this.key === 'found' || this.store === null) {
      this.shown = null;
      this.showing = null;
      return;
    }
    const order = this.orders.get(this.key);
    const job = order.job;
    this.shown = order;
    this.showing = {
      buf: order.buf,
      count: order.count,
      run: job === null ? null : job.run,
      runCount: job === null ? 0 : job.runCount,
      cmp: this.comparer(order.key),
    };
    this.cursor = { p: 0, a: 0, b: 0 };
  }

  // Entries of the current key's order that are ready to show.
  get prepared() {
    if (this.key === 'found' || this.store === null) return this.length;
    const order = this.orders.get(this.key);
    return order.count + (order.job === null ? 0 : order.job.runCount);
  }

  // True while the view shows a sorted order, false in arrival order.
  get sorted() {
    return this.shown !== null;
  }

  get length() {
    if (this.showing !== null) return this.showing.count + this.showing.runCount;
    return this.store === null ? 0 : this.store.length;
  }

  // The arrival position of the entry at view position i.
  at(i) {
    const s = this.showing;
    if (s === null) return i;
    const n = s.count + s.runCount;
    const q = this.ascending ? i : n - 1 - i;
    if (s.runCount === 0) return s.buf[q];
    if (s.count === 0) return s.run[q];
    return this.mergedAt(s, q);
  }

  // The view position of the entry that arrived at position p, or -1.
  indexOf(p) {
    const s = this.showing;
    if (s === null) return p >= 0 && p < this.length ? p : -1;
    const { buf, count, run, runCount, cmp } = s;
    let rank;
    if (p < count) {
      const j = buf.subarray(0, count).indexOf(p);
      if (j < 0) return -1;
      // The run's entries that go before it: those that compare less.
      rank = j + countBefore(run, runCount, (x) => cmp(x, p) < 0);
    } else {
      const j = runCount === 0 ? -1 : run.subarray(0, runCount).indexOf(p);
      if (j < 0) return -1;
      // The order's entries that go before it: those that compare less or equal (they arrived first).
      rank = j + countBefore(buf, count, (x) => cmp(x, p) <= 0);
    }
    return this.ascending ? rank : count + runCount - 1 - rank;
  }

  // Entry q of the merge of order and run, as it would be merged (the
  // order's entries first among equal ones). Reading the next or the one
  // before the last read costs a comparison; any other, a binary search.
  mergedAt(s, q) {
    const { buf: A, count: m, run: B, runCount: k, cmp } = s;
    const c = this.cursor;
    // Prefix of p = a + b merged entries: a of the order, b of the run.
    if (c.p === q) {
      // one more
      if (c.a < m && (c.b >= k || cmp(A[c.a], B[c.b]) <= 0)) c.a++;
      else c.b++;
    } else if (c.p === q + 2) {
      // one fewer: the last of the prefix leaves
      if (lastIsRun(A, c.a, B, c.b, cmp)) c.b--;
      else c.a--;
    } else if (c.p !== q + 1) {
      const p = q + 1;
      let lo = Math.max(0, p - k);
      let hi = Math.min(p, m);
      // The smallest a whose next order entry does not go before the run's last taken one.
      while (lo < hi) {
        const a = (lo + hi) >>> 1;
        if (cmp(A[a], B[p - a - 1]) <= 0) lo = a + 1;
        else hi = a;
      }
      c.a = lo;
      c.b = p - lo;
    }
    c.p = q + 1;
    return lastIsRun(A, c.a, B, c.b, cmp) ? B[c.b - 1] : A[c.a - 1];
  }

  // Sorts `n` entries from job.next on and merges them into the run, until
  // `deadline` for the merge (the sort is one piece). With a merge left
  // over, finishMerge completes it later.
  addToRun(order, n, deadline) {
    const job = order.job;
    // The chunk's buffer is used again: no merge of the job reads it any more.
    if (job.chunk.length < n) job.chunk = new Uint32Array(Math.max(n, CHUNK));
    const batch = job.chunk.subarray(0, n);
    for (let j = 0; j < n; j++) batch[j] = job.next + j;
    job.next += n;
    const t0 = performance.now();
    const cmp = this.sortBatch(order.key, batch);
    // The clock may be coarse (whole milliseconds): averaged, and never taken below 0.5 us an entry.
    if (n >= 256) this.sortMs = Math.max(0.0005, 0.75 * this.sortMs + (0.25 * (performance.now() - t0)) / n);
    const need = job.runCount + n;
    const shownRun = this.showing === null ? null : this.showing.run;
    // The run is read, never written: the merge writes into another buffer.
    const out = spareOf(job.runs, need, job.run, shownRun);
    if (job.runCount === 0) {
      out.set(batch);
      job.run = out;
      job.runCount = n;
      return true;
    }
    job.merge = new Merge(out, job.run, job.runCount, batch, n, cmp);
    job.kind = 'chunk';
    job.done = () => {
      job.run = out;
      job.runCount += n;
    };
    if (!job.merge.run(deadline)) return false;
    this.finishMerge(job);
    return true;
  }

  finishMerge(job) {
    const done = job.done;
    job.merge = null;
    job.kind = null;
    job.done = null;
    done();
  }

  // Prepared work, piece by piece (see prepare).
  work(order, deadline, now) {
    const job = order.job;
    for (let steps = 0; ; steps++) {
      const waiting = this.store.length - job.next;
      if (job.merge !== null) {
        if (!job.merge.run(deadline)) return false;
        this.finishMerge(job);
      } else if (job.runCount > 0 && job.runCount >= Math.max(CHUNK, order.count / 8)) {
        // The run into the order; the run starts again, empty.
        const target = order.count + job.runCount;
        const out = order.spare(target, this.showing === null ? null : this.showing.buf);
        const finish = () => {
          order.buf = out;
          order.count = target;
          job.runCount = 0;
        };
        if (order.count === 0) {
          out.set(job.run.subarray(0, job.runCount));
          finish();
        } else {
          job.merge = new Merge(out, order.buf, order.count, job.run, job.runCount, this.comparer(order.key));
          job.kind = 'order';
          job.done = finish;
        }
      } else if (waiting > 0 && (now || waiting >= CHUNK)) {
        // A sort is one piece: none begins that would end past the deadline,
        // unless nothing else has been done.
        const n = Math.min(waiting, CHUNK);
        if (steps > 0 && performance.now() + n * this.sortMs > deadline) return false;
        if (!this.addToRun(order, n, deadline)) return false;
      } else if (waiting === 0) {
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
      if (this.nameKeys === null) {
        this.store.keys(this.names, 'name', upTo);
      } else {
        const from = this.nameKeys.length;
        const fresh = this.freshNames;
        fresh.length = 0;
        this.nameKeys.extend(this.store.keys(fresh, 'name', upTo, from), from);
        fresh.length = 0;
      }
      sortNames(batch, this.nameAt, this.nameKeys, this.collator);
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
    if (key === 'name') return nameComparer(this.nameAt, this.nameKeys, this.collator);
    const values = key === 'size' ? this.sizes : this.times;
    return (a, b) => {
      const x = values[a];
      const y = values[b];
      return x < y ? -1 : x > y ? 1 : 0;
    };
  }
}

// Whether the last of a merged prefix (a entries of A, b of B) is B's:
// among equal entries A's go first.
function lastIsRun(A, a, B, b, cmp) {
  if (a === 0) return true;
  if (b === 0) return false;
  return cmp(A[a - 1], B[b - 1]) <= 0;
}

// How many of list[0, n) satisfy `before`, which holds for a beginning of the list.
function countBefore(list, n, before) {
  let lo = 0;
  let hi = n;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (before(list[mid])) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}
