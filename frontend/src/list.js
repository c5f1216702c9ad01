// The result list: every match of the current search, shown in a virtual
// list of fixed-height rows, in found order or sorted by name, size or date.
//
// The list keeps the results in the columns they arrive in (store.js); a
// row's record, name, time and meta text are made when the row is drawn.
// The display order is a SortedView (view.js): the store itself in found
// order, else arrival positions in sorted order, brought up to date by
// sorting only what arrived since the last re-sort.
import { metaText, nameOf, pathOf } from './entry.js';
import { drawLater, drawSoon } from './frame.js';
import { createListbox } from './listbox.js';
import { createCollator } from './sort.js';
import { ResultStore } from './store.js';
import { SortedView } from './view.js';

export const OVERSCAN = 8;
const RESORT_DELAY_MS = 250;
// While results stream, the sorted order is brought up to date in pieces
// of work of this length, as batches arrive, so that frames, scrolling and
// new batches go on between them; the re-sort timer only shows it.
// When the stream outruns the sorting (a busy machine draws fewer frames),
// the pieces grow by 4 ms for every BEHIND entries waiting, up to
// RESORT_SLICE_MAX_MS: the sorting catches up, and the end of the search
// has less left to sort at once.
const RESORT_SLICE_MS = 8;
const RESORT_SLICE_MAX_MS = 12;
const BEHIND = 16384;
// The end of a search shows the final order at once when its sorting is
// estimated to take at most FINISH_AT_ONCE_MS; more (the sorting fell
// behind a fast stream on a busy machine) is done in pieces of
// FINISH_SLICE_MS, one a frame, and the end is told when it is shown.
const FINISH_AT_ONCE_MS = 30;
const FINISH_SLICE_MS = 16;
const DEFAULT_ROW_HEIGHT = 28;

export function readRowHeight(root = document.documentElement) {
  const raw = getComputedStyle(root).getPropertyValue('--row-h');
  const px = parseFloat(raw);
  return Number.isFinite(px) && px > 0 ? px : DEFAULT_ROW_HEIGHT;
}

// Builds the list inside listEl and wires the sort controls. reveal(path)
// and copy(path) are the back end's; both may fail, and neither failure is shown.
export function createResultList({ listEl, sortKeyEl, sortDirEl, reveal, copy }) {
  const rowHeight = readRowHeight();
  const collator = createCollator();

  const spacer = document.createElement('div');
  spacer.className = 'vl-spacer';
  listEl.appendChild(spacer);

  // allResults: the store; viewResults: the view over it.
  let store = new ResultStore();
  const view = new SortedView(collator);
  view.reset(store);
  let viewVersion = 0; // raised whenever the store or the view order changes
  let sortKey = 'found';
  let sortAscending = true;
  let resortTimer = null;
  let resortSlice = null; // the next piece of sorting work: {timer}, its timer once its frame has come
  let showDue = false; // the re-sort timer fired: show the order once prepared
  let finishing = null; // the end of a search being sorted: {done}

  const viewLength = () => view.length;
  const arrivalAt = (i) => view.at(i);
  // The view position of the entry that arrived at `arrival`, or -1.
  const positionOf = (arrival) => view.indexOf(arrival);
  const pathAt = (i) => pathOf(store.at(arrivalAt(i)));

  // What the last render drew: rows [first, end) of view version `version`,
  // and the end it would have drawn to had there been entries enough. The
  // found order only grows at its end, so the same version drawn over the
  // same range shows the same rows.
  const drawn = { version: -1, first: 0, end: 0, wantedEnd: 0, height: '' };

  // Sets the spacer's height for the current number of entries; true when it changed.
  function fitHeight() {
    const height = `${viewLength() * rowHeight}px`;
    if (height === drawn.height) return false;
    spacer.style.height = height;
    drawn.height = height;
    return true;
  }

  function renderList() {
    const count = viewLength();
    const grown = fitHeight();
    const s = listEl.scrollTop;
    const h = listEl.clientHeight;
    const first = Math.max(0, Math.floor(s / rowHeight) - OVERSCAN);
    const wantedEnd = Math.ceil((s + h) / rowHeight) + OVERSCAN;
    const end = Math.min(count, wantedEnd);
    drawn.wantedEnd = wantedEnd;
    if (drawn.version === viewVersion && drawn.first === first && drawn.end === end) {
      if (grown) listbox.resized(spacer, count);
      return;
    }
    const frag = document.createDocumentFragment();
    for (let i = first; i < end; i++) frag.appendChild(buildRow(store.at(arrivalAt(i)), i, count));
    spacer.replaceChildren(frag);
    drawn.version = viewVersion;
    drawn.first = first;
    drawn.end = end;
    listbox.rendered(first, end);
  }

  function scheduleRender() {
    drawSoon(renderList);
  }

  function buildRow(entry, i, count) {
    const row = document.createElement('div');
    row.className = entry.is_dir ? 'row dir' : 'row';
    row.style.top = `${i * rowHeight}px`;
    row.dataset.index = String(i);
    listbox.describe(row, i, count);
    row.title = pathOf(entry);
    const name = document.createElement('span');
    name.className = 'row-name';
    name.textContent = nameOf(entry);
    const meta = document.createElement('span');
    meta.className = 'row-meta';
    meta.textContent = metaText(entry);
    row.append(name, meta);
    return row;
  }

  function cancelResort() {
    if (resortTimer !== null) {
      clearTimeout(resortTimer);
      resortTimer = null;
    }
    if (resortSlice !== null) {
      clearTimeout(resortSlice.timer);
      resortSlice = null;
    }
    showDue = false;
  }

  function showPrepared() {
    showDue = false;
    view.show();
    viewVersion++;
    listbox.reordered();
    scheduleRender();
  }

  // One piece of sorting work. A due re-sort shows the order once every
  // entry that has arrived is in it, or at once while a merge of many
  // pieces is under way (all but the entries that came meanwhile).
  function resortPiece() {
    resortSlice = null;
    const behind = Math.floor((store.length - view.prepared) / BEHIND);
    const deadline = performance.now() + Math.min(RESORT_SLICE_MAX_MS, RESORT_SLICE_MS + 4 * behind);
    const r = view.prepare(deadline, showDue);
    if (showDue && (r !== false || view.merging)) showPrepared();
    if (r === false) workLater();
  }

  // The next piece of sorting work, after the next frame: one piece a
  // frame, however many batches and timers wait, so that no gap between
  // frames holds more than one.
  function workLater() {
    if (resortSlice !== null) return;
    const slice = { timer: null };
    resortSlice = slice;
    requestAnimationFrame(() => {
      if (resortSlice === slice) slice.timer = setTimeout(resortPiece, 0);
    });
  }

  function startResortTimer() {
    resortTimer = setTimeout(() => {
      resortTimer = null;
      if (view.prepared >= store.length) {
        showPrepared();
      } else {
        showDue = true;
        workLater();
      }
    }, RESORT_DELAY_MS);
  }

  function showFoundOrder() {
    if (view.sorted) {
      view.update();
      viewVersion++;
      listbox.reordered();
    }
  }

  function applySort() {
    if (sortKey === 'found') {
      showFoundOrder();
    } else {
      view.update();
      viewVersion++;
      listbox.reordered();
    }
    scheduleRender();
    // Every entry is in order now: an end waiting for that is told.
    const f = finishing;
    finishing = null;
    if (f !== null) f.done();
  }

  // The end of a search: shows every entry in the final order, then calls
  // done(); at once, or in pieces when much is left to sort (see
  // FINISH_AT_ONCE_MS). A new search drops a pending done().
  function finishSort(done) {
    cancelResort();
    finishing = { done };
    if (sortKey === 'found' || (store.length - view.prepared) * view.sortMs <= FINISH_AT_ONCE_MS) {
      applySort();
      return;
    }
    finishPiece(finishing);
  }

  function finishPiece(f) {
    if (finishing !== f) return;
    if (!view.catchUp(performance.now() + FINISH_SLICE_MS)) {
      requestAnimationFrame(() => setTimeout(() => finishPiece(f), 0));
      return;
    }
    finishing = null;
    viewVersion++;
    listbox.reordered();
    scheduleRender();
    f.done();
  }

  // In found order the view is the growing store itself: new entries that
  // fall among the rows on screen are drawn at the next frame; below them,
  // only the scroll height changes, drawn with the stream's other texts.
  function scheduleResort(firstNew) {
    if (sortKey === 'found') {
      showFoundOrder();
      if (drawn.version !== viewVersion || firstNew < drawn.wantedEnd) scheduleRender();
      else drawLater(renderList);
      return;
    }
    workLater();
    if (resortTimer !== null || showDue) return;
    startResortTimer();
  }

  function resetList() {
    cancelResort();
    finishing = null;
    store = new ResultStore();
    view.reset(store);
    viewVersion++;
    listbox.cleared();
    listEl.scrollTop = 0;
    scheduleRender();
  }

  // Appends a batch: the columns the results travelled in, or a list of records.
  function addResults(batch) {
    const firstNew = store.length;
    store.add(batch);
    scheduleResort(firstNew);
  }

  listEl.addEventListener('scroll', scheduleRender, { passive: true });
  new ResizeObserver(scheduleRender).observe(listEl);

  // The view position of the row under an event's target, or -1.
  function rowIndexOf(ev) {
    const target = ev.target instanceof Element ? ev.target : ev.target.parentElement;
    const row = target && target.closest('.row');
    if (!row || !listEl.contains(row)) return -1;
    const index = Number(row.dataset.index);
    return index >= 0 && index < viewLength() ? index : -1;
  }

  // A double-click and Enter reveal the same way: not waited for, a failure not shown.
  function revealAt(i) {
    reveal(pathAt(i)).catch(() => {});
  }

  const listbox = createListbox({
    listEl,
    rowHeight,
    view: { length: viewLength, arrivalAt, positionOf },
    // Only the active row changed: the rows drawn are marked again in place,
    // never replaced, so a row under the pointer stays the same element
    // between a press and its release (a click, a double-click).
    redraw() {
      if (drawn.version === viewVersion) {
        const count = viewLength();
        for (const row of spacer.children) listbox.describe(row, Number(row.dataset.index), count);
        listbox.rendered(drawn.first, drawn.end);
      }
      scheduleRender();
    },
    fitHeight,
    revealAt,
    copyAt: (i) => copy(pathAt(i)).catch(() => {}),
  });

  listEl.addEventListener('click', (ev) => {
    const index = rowIndexOf(ev);
    if (index >= 0) listbox.activate(index);
  });

  listEl.addEventListener('dblclick', (ev) => {
    const index = rowIndexOf(ev);
    if (index >= 0) revealAt(index);
  });

  sortKeyEl.addEventListener('change', () => {
    sortKey = sortKeyEl.value;
    view.setKey(sortKey);
    sortDirEl.disabled = sortKey === 'found';
    cancelResort();
    applySort();
    listbox.scrollToActive();
  });

  sortDirEl.addEventListener('click', () => {
    sortAscending = !sortAscending;
    view.setAscending(sortAscending);
    sortDirEl.textContent = sortAscending ? '↑' : '↓';
    cancelResort();
    applySort();
    listbox.scrollToActive();
  });

  // A reload may bring back the controls' previous values; the list starts in found order.
  sortKeyEl.value = sortKey;
  sortDirEl.textContent = '↑';
  sortDirEl.disabled = true;

  return { resetList, addResults, cancelResort, applySort, finishSort, scheduleRender };
}
