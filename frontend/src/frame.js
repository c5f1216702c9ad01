// When the page draws. Every change of the document costs the web view a
// repaint at the next frame, and while results stream in a change comes
// with every batch: so what only tracks the stream (the count, the status,
// the list's scroll height) is drawn at most every STREAM_MS, together with
// whatever else is drawn then, while what the user acts on (visible rows,
// sorting, scrolling, the end of a search) is drawn at the next frame.

export const STREAM_MS = 100;

const now = new Set();
const later = new Set();
let frameRequested = false;
let timer = null;

function draw() {
  frameRequested = false;
  if (timer !== null) {
    clearTimeout(timer);
    timer = null;
  }
  const tasks = [...later, ...now];
  later.clear();
  now.clear();
  for (const task of tasks) task();
}

function requestFrame() {
  if (frameRequested) return;
  frameRequested = true;
  requestAnimationFrame(draw);
}

// `task` runs at the next animation frame, once however often it is asked for.
export function drawSoon(task) {
  now.add(task);
  requestFrame();
}

// `task` runs at the first frame drawn for another reason, or within
// STREAM_MS, once however often it is asked for.
export function drawLater(task) {
  later.add(task);
  if (frameRequested || timer !== null) return;
  timer = setTimeout(() => {
    timer = null;
    requestFrame();
  }, STREAM_MS);
}
