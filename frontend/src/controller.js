// The search panel: turns the form into requests, follows the current
// search through its events and keeps the status, count and buttons current.
// While a search streams, the count and the progress text are written with
// the stream's other changes (frame.js); the start and the end of a search
// show at once.
import { failureText } from './bridge.js';
import { drawLater } from './frame.js';
import { createStatus } from './status.js';
import { resultCount } from './wire.js';

const numberFormat = new Intl.NumberFormat();

export function formatCount(n) {
  return numberFormat.format(n);
}

// Max results as sent: the field read as a number, 0 when empty or unreadable.
export function readMaxResults(text) {
  const n = Number(text);
  return text === '' || Number.isNaN(n) || n === 0 ? 0 : n;
}

export function footerParts(about) {
  return {
    text: `${about.name} ${about.version} · ${about.copyright.replace('(c)', '©')} · `,
    linkText: about.url.replace(/^https?:\/\//, ''),
  };
}

// els: the page's elements by identifier; list: the result list; api: the back-end calls;
// events: on(name, handler) of the shell channel.
export function createController({ els, list, api, events }) {
  let currentSearchId = null;
  let searchCounter = 0;
  let matchCount = 0;
  // Texts waiting to be written; null: nothing new.
  let countText = null;
  let statusText = null;
  const status = createStatus(els.status);

  function writeStreamTexts() {
    if (countText !== null) els.count.textContent = countText;
    if (statusText !== null) status.progress(statusText);
    countText = null;
    statusText = null;
  }

  function showLater(count, status) {
    if (count !== null) countText = count;
    if (status !== null) statusText = status;
    drawLater(writeStreamTexts);
  }

  // A disabled button loses the focus; a keyboard user who pressed Search
  // (or Stop) goes on from the other button instead of from nowhere.
  function setBusy(busy) {
    const leaving = busy ? els.go : els.stop;
    const hadFocus = document.activeElement === leaving;
    els.go.disabled = busy;
    els.stop.disabled = !busy;
    if (hadFocus) (busy ? els.stop : els.go).focus();
  }

  // Writes the status now and has it read out; a progress text still waiting is dropped.
  function setStatus(text) {
    statusText = null;
    status.announce(text);
  }

  function buildRequest() {
    return {
      root: els.root.value,
      name: els.name.value,
      ext: els.ext.value,
      glob: els.glob.value,
      regex: els.regex.value,
      type: els.type.value,
      maxResults: readMaxResults(els.max.value),
      workers: 0,
      skipHidden: els.skipHidden.checked,
      follow: els.follow.checked,
      exclude: els.exclude.value,
      size: els.size.checked,
    };
  }

  async function onSearch() {
    if (currentSearchId !== null) return;
    list.resetList();
    matchCount = 0;
    countText = null;
    els.count.textContent = '';
    setStatus('Searching…');
    searchCounter += 1;
    const id = `s${Date.now()}-${searchCounter}`;
    currentSearchId = id;
    setBusy(true);
    try {
      await api.Start({ ...buildRequest(), id });
    } catch (err) {
      // A refused start; a later search may already be current if this one's
      // done event came first, and then it is left alone.
      if (currentSearchId !== id) return;
      currentSearchId = null;
      setBusy(false);
      setStatus(`Error: ${failureText(err)}`);
    }
  }

  async function onStop() {
    if (currentSearchId === null) return;
    try {
      await api.Cancel(currentSearchId);
    } catch {
      // The search may have ended already; its done event settles the state.
    }
  }

  async function onBrowse() {
    try {
      const chosen = await api.PickRoot(els.root.value);
      if (typeof chosen === 'string' && chosen !== '') els.root.value = chosen;
    } catch {
      // Cancelled or no such folder: the root stays as it was.
    }
  }

  function onResults(data) {
    if (currentSearchId === null || !data || data.id !== currentSearchId) return;
    list.addResults(data);
    matchCount += resultCount(data);
    showLater(`${formatCount(matchCount)} matches`, null);
  }

  function onProgress(data) {
    if (currentSearchId === null || !data || data.id !== currentSearchId) return;
    const elapsed = data.elapsed === undefined || data.elapsed === null ? '' : String(data.elapsed);
    if (data.files > 0) {
      showLater(null, `Scanned ${formatCount(data.files)} files in ${formatCount(data.dirs)} dirs · ${elapsed}`);
    } else {
      showLater(null, `Searching… ${elapsed}`);
    }
  }

  function onDone(data) {
    if (currentSearchId === null || !data || data.id !== currentSearchId) return;
    const elapsed = data.elapsed === undefined || data.elapsed === null ? '' : String(data.elapsed);
    // The count as it stands; the last progress gives way to the end's text.
    statusText = null;
    writeStreamTexts();
    setBusy(false);
    currentSearchId = null;
    // The end's text comes with the final order, which is at once unless
    // much is left to sort (then a few frames later, frames going on).
    const text = typeof data.error === 'string' && data.error !== '' ? `Error: ${data.error}` : `Done in ${elapsed}`;
    list.finishSort(() => setStatus(text));
  }

  function syncMetaColumn() {
    els.results.classList.toggle('hide-meta', !els.size.checked);
  }

  async function loadFooter() {
    let about;
    try {
      about = await api.About();
    } catch {
      return;
    }
    const { text, linkText } = footerParts(about);
    const link = document.createElement('a');
    link.href = about.url;
    link.textContent = linkText;
    link.addEventListener('click', (ev) => {
      ev.preventDefault();
      api.OpenURL(about.url).catch(() => {});
    });
    els.footer.replaceChildren(document.createTextNode(text), link);
  }

  syncMetaColumn();
  els.size.addEventListener('change', syncMetaColumn);
  els.go.addEventListener('click', onSearch);
  els.stop.addEventListener('click', onStop);
  els.browse.addEventListener('click', onBrowse);
  events.on('search-results', onResults);
  events.on('search-progress', onProgress);
  events.on('search-done', onDone);
  loadFooter();

  return { buildRequest, syncMetaColumn };
}
