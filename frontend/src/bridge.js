// The channel between the page and the desktop shell, one API whichever
// shell the page runs in (found once, at start):
//
// - WebKitGTK (Linux): calls go through the script message handler
//   "dirhound", whose postMessage answers with a promise; event batches come
//   as the text argument of window.__dirhoundReceive(batch), and the call
//   completes, acknowledging the batch, when that function returns.
// - WebView2 (Windows): calls go out as {id, op, args} through
//   window.chrome.webview.postMessage and are answered by messages
//   {id, result} or {id, error}; the page says {ready: true} once it listens,
//   event batches come as messages, and the page acknowledges each with
//   {ack: seq}.
//
// A batch is {seq, events: [[name, data], ...]}; the events are handed to
// their handlers in order, each with its payload as it travelled (wire.js
// reads that of "search-results").
// docs/desktop-bridge.md describes the wire.

const handlers = new Map();

// The text a failed call carries: its message when it has one, else its text form.
export function failureText(err) {
  if (err !== null && typeof err === 'object' && typeof err.message === 'string' && err.message !== '') {
    return err.message;
  }
  return String(err);
}

function asError(err) {
  if (err instanceof Error) return err;
  return new Error(failureText(err));
}

// Hands every event of a batch (an object, or its JSON text) to its handlers.
function dispatch(batch) {
  let b = batch;
  if (typeof b === 'string') {
    try {
      b = JSON.parse(b);
    } catch (err) {
      console.error('dirhound: an event batch that is not JSON', err);
      return;
    }
  }
  const events = b !== null && typeof b === 'object' ? b.events : null;
  if (!Array.isArray(events)) return;
  for (let i = 0; i < events.length; i++) {
    const pair = events[i];
    if (!Array.isArray(pair)) continue;
    const list = handlers.get(pair[0]);
    if (!list) continue;
    const data = pair[1];
    for (const handler of list) {
      try {
        handler(data);
      } catch (err) {
        console.error(`dirhound: handler of ${pair[0]} failed`, err);
      }
    }
  }
}

function webkitShell(port) {
  window.__dirhoundReceive = (batch) => {
    dispatch(batch);
  };
  return (op, args) => {
    let reply;
    try {
      reply = port.postMessage({ op, args });
    } catch (err) {
      return Promise.reject(asError(err));
    }
    return Promise.resolve(reply).then(
      (value) => (value === undefined ? null : value),
      (err) => {
        throw asError(err);
      },
    );
  };
}

function webviewShell(webview) {
  const waiting = new Map();
  let lastId = 0;
  webview.addEventListener('message', (ev) => {
    let msg = ev.data;
    if (typeof msg === 'string') {
      try {
        msg = JSON.parse(msg);
      } catch {
        return;
      }
    }
    if (msg === null || typeof msg !== 'object') return;
    if (typeof msg.seq === 'number') {
      dispatch(msg);
      webview.postMessage({ ack: msg.seq });
      return;
    }
    const call = waiting.get(msg.id);
    if (call === undefined) return;
    waiting.delete(msg.id);
    if ('error' in msg) call.fail(new Error(failureText(msg.error)));
    else call.ok(msg.result === undefined ? null : msg.result);
  });
  // Listening now: the host may send batches.
  try {
    webview.postMessage({ ready: true });
  } catch (err) {
    console.error('dirhound: the host cannot be told that the page is ready', err);
  }
  return (op, args) =>
    new Promise((ok, fail) => {
      lastId += 1;
      const id = lastId;
      waiting.set(id, { ok, fail });
      try {
        webview.postMessage({ id, op, args });
      } catch (err) {
        waiting.delete(id);
        fail(asError(err));
      }
    });
}

function findShell() {
  const w = window.webkit;
  const port = w && w.messageHandlers && w.messageHandlers.dirhound;
  if (port && typeof port.postMessage === 'function') return webkitShell(port);
  const webview = window.chrome && window.chrome.webview;
  if (webview && typeof webview.postMessage === 'function' && typeof webview.addEventListener === 'function') {
    return webviewShell(webview);
  }
  return () => Promise.reject(new Error('back end unavailable'));
}

const send = findShell();

// call('Start', request) -> Promise of the operation's result.
export function call(op, ...args) {
  return send(op, args);
}

// Subscribes handler to the named event; it receives the event's data.
export function on(name, handler) {
  let list = handlers.get(name);
  if (!list) {
    list = [];
    handlers.set(name, list);
  }
  list.push(handler);
}
