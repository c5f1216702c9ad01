// The result list as a list box: it takes the focus, has at most one active
// entry, and moves it with the keys of a list box (Up, Down, Page Up, Page
// Down, Home, End). Enter reveals the active entry, Ctrl+C copies its path.
//
// Only the rows near the visible window exist, so assistive technology
// learns each row's place in the whole list from aria-posinset and
// aria-setsize, and the current one from the list's aria-activedescendant,
// which names a row only while that row is drawn.
//
// The active entry is held by its arrival position, which stays with the
// entry whatever the order; its place in the view is looked up again when
// the view is rebuilt, and a new search starts with none.

const NONE = -1;

// listEl: the list element; view: {length(), arrivalAt(i), positionOf(arrival)};
// redraw(): draws the rows again at the next frame; fitHeight(): brings the
// scroll height up to date now; revealAt(i), copyAt(i): the actions on the
// entry at view position i.
export function createListbox({ listEl, rowHeight, view, redraw, fitHeight, revealAt, copyAt }) {
  const rowIdPrefix = `${listEl.id || 'list'}-row-`;
  let active = NONE; // arrival position of the active entry
  let position = NONE; // its view position, NONE when not in the view
  let positionKnown = true;
  let pointerFocus = false;

  function activePosition() {
    if (!positionKnown) {
      position = active === NONE ? NONE : view.positionOf(active);
      positionKnown = true;
    }
    return position;
  }

  function rowsShown() {
    return Math.max(1, Math.floor(listEl.clientHeight / rowHeight));
  }

  // The first row wholly in view (or the last entry in a short list).
  function firstInView() {
    return Math.min(view.length() - 1, Math.ceil(listEl.scrollTop / rowHeight));
  }

  function scrollIntoView(i) {
    fitHeight();
    const top = i * rowHeight;
    const bottom = top + rowHeight;
    const s = listEl.scrollTop;
    const h = listEl.clientHeight;
    if (top < s) listEl.scrollTop = top;
    else if (bottom > s + h) listEl.scrollTop = bottom - h;
  }

  function activate(i) {
    const n = view.length();
    if (n === 0) return;
    const target = Math.min(n - 1, Math.max(0, i));
    active = view.arrivalAt(target);
    position = target;
    positionKnown = true;
    redraw();
  }

  function moveTo(i) {
    activate(i);
    if (activePosition() !== NONE) scrollIntoView(activePosition());
  }

  // The target of a movement key from view position `from`; null for other keys.
  function targetOf(key, from) {
    const n = view.length();
    switch (key) {
      case 'ArrowDown':
        return from === NONE ? firstInView() : from + 1;
      case 'ArrowUp':
        return from === NONE ? firstInView() : from - 1;
      case 'PageDown':
        return from === NONE ? firstInView() : from + rowsShown();
      case 'PageUp':
        return from === NONE ? firstInView() : from - rowsShown();
      case 'Home':
        return 0;
      case 'End':
        return n - 1;
      default:
        return null;
    }
  }

  function onKeyDown(ev) {
    if (ev.altKey || ev.isComposing) return;
    const current = activePosition();
    if (ev.ctrlKey || ev.metaKey) {
      // Ctrl+C on any layout: the key's letter, or the key where C is on a Latin one.
      const isC = (ev.key === 'c' || ev.key === 'C' || ev.code === 'KeyC') && !ev.shiftKey;
      if (isC && current !== NONE) {
        ev.preventDefault();
        copyAt(current);
      }
      return;
    }
    if (ev.shiftKey) return;
    if (ev.key === 'Enter') {
      if (current !== NONE) {
        ev.preventDefault();
        revealAt(current);
      }
      return;
    }
    const target = targetOf(ev.key, current);
    if (target === null) return;
    // The list's own scrolling by these keys gives way to the active row's.
    ev.preventDefault();
    if (view.length() > 0) moveTo(target);
  }

  listEl.addEventListener('keydown', onKeyDown);
  // Focus from the keyboard makes the first row in view active when none
  // is; a click makes the clicked row active itself.
  listEl.addEventListener('mousedown', () => {
    pointerFocus = true;
  });
  listEl.addEventListener('focus', () => {
    const byPointer = pointerFocus;
    pointerFocus = false;
    if (byPointer || active !== NONE || view.length() === 0) return;
    activate(firstInView());
  });
  listEl.addEventListener('blur', () => {
    pointerFocus = false;
  });

  return {
    // The row's part in the list box; the active one is its selected option.
    describe(row, i, count) {
      row.id = rowIdPrefix + i;
      row.setAttribute('role', 'option');
      row.setAttribute('aria-setsize', String(count));
      row.setAttribute('aria-posinset', String(i + 1));
      row.setAttribute('aria-selected', i === activePosition() ? 'true' : 'false');
    },
    // Rows [first, end) are drawn: the list points at the active one among them.
    rendered(first, end) {
      const i = activePosition();
      if (i !== NONE && i >= first && i < end) listEl.setAttribute('aria-activedescendant', rowIdPrefix + i);
      else listEl.removeAttribute('aria-activedescendant');
    },
    // The list grew below the rows drawn: they tell the new size.
    resized(spacer, count) {
      const size = String(count);
      for (const row of spacer.children) row.setAttribute('aria-setsize', size);
    },
    // The view was rebuilt: the active entry keeps its identity.
    reordered() {
      positionKnown = false;
    },
    // A new search: no entry is active.
    cleared() {
      active = NONE;
      position = NONE;
      positionKnown = true;
      listEl.removeAttribute('aria-activedescendant');
    },
    activate,
    // After the user changed the order: the active entry comes into view.
    scrollToActive() {
      const i = activePosition();
      if (i !== NONE) scrollIntoView(i);
    },
  };
}
