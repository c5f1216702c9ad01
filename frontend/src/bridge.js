// The channel between the page and the desktop shell.
//
// Calls go out through the WebKit script message handler "dirhound"; its
// postMessage answers with a promise that settles with the operation's JSON
// result or rejects with the back end's failure text (an Error or a string).
// Events come in through window.__dirhoundDispatch(batch), where batch is an
// array of [eventName, data] pairs that are delivered in order.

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

function channel() {
  const w = window.webkit;
  const port = w && w.messageHandlers && w.messageHandlers.dirhound;
  return port && typeof port.postMessage === 'function' ? port : null;
}

// call('Start', request) -> Promise of the operation's result.
export function call(op, ...args) {
  const port = channel();
  if (!port) {
    return Promise.reject(new Error("back end unavailable"));
  }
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

function dispatch(batch) {
  if (!Array.isArray(batch)) return;
  for (const pair of batch) {
    if (!Array.isArray(pair)) continue;
    const list = handlers.get(pair[0]);
    if (!list) continue;
    for (const handler of list) {
      try {
        handler(pair[1]);
      } catch (err) {
        console.error(`dirhound: handler of ${pair[0]} failed`, err);
      }
    }
  }
}

window.__dirhoundDispatch = dispatch;
