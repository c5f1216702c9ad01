// The result list: every match of the current search, shown in a virtual
// list of fixed-height rows, in found order or sorted by name, size or date.
import { createCollator, stableSort } from './sort.js';

export const OVERSCAN = 8;
const RESORT_DELAY_MS = 250;
const DEFAULT_ROW_HEIGHT = 28;

// The last path segment; the whole path when that segment is empty.
export function entryName(path) {
  const p = String(path);
  const cut = Math.max(p.lastIndexOf('/'), p.lastIndexOf('\\'));
  const tail = p.slice(cut + 1);
  return tail === '' ? p : tail;
}

const RFC3339 =
  /^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:([Zz])|([+-])(\d{2}):(\d{2}))$/;

// Milliseconds since 1970-01-01T00:00:00Z of an RFC 3339 time, digits below
// the millisecond dropped; NaN when the text is absent or cannot be read.
export function parseTimestamp(text) {
  if (typeof text !== 'string') return NaN;
  const m = RFC3339.exec(text);
  if (m === null) return NaN;
  const year = +m[1];
  const month = +m[2];
  const day = +m[3];
  const hour = +m[4];
  const minute = +m[5];
  const second = +m[6];
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 60) return NaN;
  const daysInMonth = new Date(Date.UTC(2000, month, 0)).getUTCDate();
  const leap = (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
  if (day > (month === 2 ? (leap ? 29 : 28) : daysInMonth)) return NaN;
  const ms = m[7] === undefined ? 0 : +(m[7] + '00').slice(0, 3);
  let offset = 0;
  if (m[9] !== undefined) {
    const oh = +m[10];
    const om = +m[11];
    if (oh > 23 || om > 59) return NaN;
    offset = (m[9] === '-' ? -1 : 1) * (oh * 60 + om) * 60000;
  }
  const d = new Date(0);
  d.setUTCFullYear(year, month - 1, day);
  d.setUTCHours(hour, minute, second, ms);
  return d.getTime() - offset;
}

const SIZE_UNITS = ['KB', 'MB', 'GB', 'TB'];

// Size text: bytes below 1024, else one decimal of the largest unit up to TB.
export function formatSize(bytes) {
  const n = Number(bytes);
  if (!(Math.abs(n) >= 1024)) return `${n} B`;
  let value = n / 1024;
  let unit = 0;
  while (Math.abs(value) >= 1024 && unit < SIZE_UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  // toFixed picks the larger neighbour on an exact tie, so a half rounds up.
  return `${value.toFixed(1)} ${SIZE_UNITS[unit]}`;
}

const dateFormat = new Intl.DateTimeFormat(undefined, {
  year: 'numeric',
  month: 'numeric',
  day: 'numeric',
  hour: 'numeric',
  minute: 'numeric',
  second: 'numeric',
});

export function dateText(ts) {
  return Number.isNaN(ts) ? '' : dateFormat.format(ts);
}

export function metaText(entry) {
  if (entry.is_dir) return '<dir>';
  return `${formatSize(entry.size)}  ·  ${dateText(entry.ts)}`;
}

export function makeEntry(result) {
  const r = result !== null && typeof result === 'object' ? result : {};
  return {
    path: r.path,
    is_dir: r.is_dir,
    size: r.size,
    mod_time: r.mod_time,
    name: entryName(r.path === undefined ? '' : r.path),
    ts: parseTimestamp(r.mod_time),
  };
}

export function readRowHeight(root = document.documentElement) {
  const raw = getComputedStyle(root).getPropertyValue('--row-h');
  const px = parseFloat(raw);
  return Number.isFinite(px) && px > 0 ? px : DEFAULT_ROW_HEIGHT;
}

// Builds the list inside listEl and wires the sort controls.
export function createResultList({ listEl, sortKeyEl, sortDirEl, reveal }) {
  const rowHeight = readRowHeight();
  const collator = createCollator();

  const spacer = document.createElement('div');
  spacer.className = 'vl-spacer';
  listEl.appendChild(spacer);

  let allResults = [];
  let viewResults = allResults;
  let sortKey = 'found';
  let sortAscending = true;
  let resortTimer = null;
  let renderRequested = false;

  function scheduleRender() {
    if (renderRequested) return;
    renderRequested = true;
    requestAnimationFrame(renderList);
  }

  function buildRow(entry, i) {
    const row = document.createElement('div');
    row.className = entry.is_dir ? 'row dir' : 'row';
    row.style.top = `${i * rowHeight}px`;
    row.dataset.index = String(i);
    row.title = entry.path;
    const name = document.createElement('span');
    name.className = 'row-name';
    name.textContent = entry.name;
    const meta = document.createElement('span');
    meta.className = 'row-meta';
    meta.textContent = metaText(entry);
    row.append(name, meta);
    return row;
  }

  function renderList() {
    renderRequested = false;
    const count = viewResults.length;
    spacer.style.height = `${count * rowHeight}px`;
    const s = listEl.scrollTop;
    const h = listEl.clientHeight;
    const first = Math.max(0, Math.floor(s / rowHeight) - OVERSCAN);
    const end = Math.min(count, Math.ceil((s + h) / rowHeight) + OVERSCAN);
    const frag = document.createDocumentFragment();
    for (let i = first; i < end; i++) frag.appendChild(buildRow(viewResults[i], i));
    spacer.replaceChildren(frag);
  }

  function cancelResort() {
    if (resortTimer !== null) {
      clearTimeout(resortTimer);
      resortTimer = null;
    }
  }

  function applySort() {
    if (sortKey === 'found') {
      viewResults = allResults;
    } else {
      const sorted = stableSort(allResults, sortKey, collator);
      if (!sortAscending) sorted.reverse();
      viewResults = sorted;
    }
    scheduleRender();
  }

  function scheduleResort() {
    if (sortKey === 'found') {
      applySort();
      return;
    }
    if (resortTimer !== null) return;
    resortTimer = setTimeout(() => {
      resortTimer = null;
      applySort();
    }, RESORT_DELAY_MS);
  }

  function resetList() {
    cancelResort();
    allResults = [];
    viewResults = allResults;
    listEl.scrollTop = 0;
    scheduleRender();
  }

  function addResults(results) {
    if (Array.isArray(results)) {
      for (let i = 0; i < results.length; i++) allResults.push(makeEntry(results[i]));
    }
    scheduleResort();
  }

  listEl.addEventListener('scroll', scheduleRender, { passive: true });
  new ResizeObserver(scheduleRender).observe(listEl);

  listEl.addEventListener('dblclick', (ev) => {
    const target = ev.target instanceof Element ? ev.target : ev.target.parentElement;
    const row = target && target.closest('.row');
    if (!row || !listEl.contains(row)) return;
    const entry = viewResults[Number(row.dataset.index)];
    if (entry === undefined) return;
    reveal(entry.path).catch(() => {});
  });

  sortKeyEl.addEventListener('change', () => {
    sortKey = sortKeyEl.value;
    sortDirEl.disabled = sortKey === 'found';
    cancelResort();
    applySort();
  });

  sortDirEl.addEventListener('click', () => {
    sortAscending = !sortAscending;
    sortDirEl.textContent = sortAscending ? '↑' : '↓';
    cancelResort();
    applySort();
  });

  // A reload may bring back the controls' previous values; the list starts in found order.
  sortKeyEl.value = sortKey;
  sortDirEl.textContent = '↑';
  sortDirEl.disabled = true;

  return { resetList, addResults, cancelResort, applySort, scheduleRender };
}
