// The status text, a polite live region (role "status" in the document):
// assistive technology reads out what it says when it changes. A search's
// start, its end and its failure are read at once. Progress changes ten
// times a second while a search runs, so it is read at most once every
// ANNOUNCE_MS: in between, the newest progress is shown inside an element
// hidden from assistive technology, which leaves nothing new to read.

export const ANNOUNCE_MS = 4000;

export function createStatus(el, now = () => performance.now()) {
  let lastRead = -Infinity;

  // Shown and read out.
  function announce(text) {
    el.textContent = text;
    lastRead = now();
  }

  // Shown; read out only when the last reading is ANNOUNCE_MS old.
  function progress(text) {
    if (now() - lastRead >= ANNOUNCE_MS) {
      announce(text);
      return;
    }
    let shown = el.firstChild;
    if (!(shown instanceof HTMLElement) || el.childNodes.length !== 1) {
      shown = document.createElement('span');
      shown.setAttribute('aria-hidden', 'true');
      el.replaceChildren(shown);
    }
    shown.textContent = text;
  }

  return { announce, progress };
}
