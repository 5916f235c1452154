// The page's side of the parse worker: one worker, one request in flight. A
// newer request, or a render that no longer needs the answer, stops the
// worker mid-parse (a parse cannot be interrupted otherwise); the next request
// starts a fresh one. An idle worker is stopped after a while, and one that
// parsed a long text as soon as it answered, so the memory of its last parse
// goes back.
import { ownMarkAttribute } from './markdown-setup.js';
import { nextTask } from './scheduler.js';

// Rejection reason of a request that a newer one (or `cancelParse`) replaced.
export const SUPERSEDED = Symbol('superseded');

const IDLE_MS = 15_000;

// A worker that has just answered the parse of a text at least this long is
// stopped at once instead of after the idle wait: its heap still holds that
// parse's garbage (about 700 MB after 20 MB of text), which an idle worker
// does not collect, and the next parse of such a text takes seconds, against
// which starting a worker again is little. Shorter texts are parsed again
// at every pause in typing, where a warm worker answers sooner. Tests lower it.
export const releaseAfter = { fromChars: 4 * 1024 * 1024 };

// A worker that hangs, or whose thread was killed, says nothing more: a
// request that hears nothing for this long fails, and the text is parsed on
// the page. The first answer comes only after the whole parse, so its wait
// grows with the text. Tests lower them.
export const answerTimeouts = { firstMs: 10_000, perMillionCharsMs: 2_000, betweenMs: 10_000 };

// The text goes over in parts of about this many characters, a part per
// task: copying 20 MB into one message held the page for a tenth of a second.
// Tests lower it.
export const messageSizes = { textChars: 1024 * 1024 };

const startModuleWorker = () => new Worker(new URL('./parse-worker.js', import.meta.url), { type: 'module' });

let startWorker = typeof Worker === 'undefined' ? null : startModuleWorker;
let worker = null;
// the current worker said it was ready: its modules load in this page
let ready = false;
// a worker failed before it was ready: it cannot start here, so no later
// request tries again
let unavailable = false;
let inFlight = null;
let requests = 0;
let idleTimer = null;

// Whether texts can be parsed in a worker here.
export function parseWorkerAvailable() {
  return startWorker !== null && !unavailable;
}

// Replaces how the worker is started: `start()` answers an object with the
// Worker's postMessage/terminate and onmessage/onerror/onmessageerror; null
// means no worker at all. For tests, whose environment may have no Worker.
export function useParseWorker(start) {
  stopWorker();
  startWorker = start;
  unavailable = false;
}

function stopWorker() {
  clearTimeout(idleTimer);
  idleTimer = null;
  clearTimeout(inFlight?.timer);
  worker?.terminate();
  worker = null;
  ready = false;
  const stopped = inFlight;
  inFlight = null;
  stopped?.reject(SUPERSEDED);
}

// Stops the parse in flight, if any; its request rejects with SUPERSEDED.
export function cancelParse() {
  if (inFlight) stopWorker();
}

function settle(outcome) {
  const request = inFlight;
  inFlight = null;
  clearTimeout(request.timer);
  clearTimeout(idleTimer);
  if (request.chars >= releaseAfter.fromChars) stopWorker();
  else idleTimer = setTimeout(stopWorker, IDLE_MS);
  outcome(request);
}

function failed(message) {
  if (!ready) unavailable = true;
  const request = inFlight;
  inFlight = null;
  clearTimeout(request?.timer);
  worker?.terminate();
  worker = null;
  ready = false;
  request?.reject(new Error(message));
}

// Fails `request` if the worker says nothing about it for `ms`.
function awaitAnswer(request, ms) {
  clearTimeout(request.timer);
  request.timer = setTimeout(() => {
    if (inFlight === request) failed(`the parse worker did not answer for ${Math.round(ms / 1000)} s`);
  }, ms);
}

function receive({ data }) {
  if (data?.ready) {
    ready = true;
    return;
  }
  if (!inFlight || data?.id !== inFlight.id) return;
  if (data.error !== undefined) {
    settle((request) => request.reject(new Error(data.error)));
    return;
  }
  if (data.pieces) for (const piece of data.pieces) inFlight.pieces.push(piece);
  if (!data.done) awaitAnswer(inFlight, answerTimeouts.betweenMs);
  if (data.done) {
    settle((request) =>
      request.resolve({
        pieces: request.pieces,
        frontMatter: data.frontMatter ?? '',
        references: data.references ?? {},
      }),
    );
  }
}

// parseInWorker(text)
//
// Resolves with `{ pieces, frontMatter, references }` of `text` as the page's
// own parse gives them (`renderedPieces`, the front matter's raw text and the
// link references the parse found). Rejects with
// SUPERSEDED when a newer request or `cancelParse` stopped it, and with an
// error when the worker failed or cannot start (the caller then parses on the
// page).
export function parseInWorker(text) {
  if (inFlight) stopWorker();
  clearTimeout(idleTimer);
  idleTimer = null;
  if (!parseWorkerAvailable()) return Promise.reject(new Error('no parse worker here'));
  if (!worker) {
    try {
      worker = startWorker();
    } catch (error) {
      unavailable = true;
      return Promise.reject(error);
    }
    ready = false;
    worker.onmessage = receive;
    worker.onerror = (event) => {
      event?.preventDefault?.();
      failed(event?.message || 'the parse worker failed');
    };
    worker.onmessageerror = () => failed('a parse worker message could not be read');
  }
  return new Promise((resolve, reject) => {
    const id = ++requests;
    inFlight = { id, chars: text.length, pieces: [], resolve, reject, timer: null };
    awaitAnswer(inFlight, answerTimeouts.firstMs + answerTimeouts.perMillionCharsMs * (text.length / 1e6));
    sendText(inFlight, text);
  });
}

// Posts `text` to the worker in parts, never splitting a surrogate pair; stops
// when the request is no longer the one in flight.
async function sendText(request, text) {
  const ownMark = ownMarkAttribute();
  let at = 0;
  for (;;) {
    let end = Math.min(text.length, at + messageSizes.textChars);
    const code = text.charCodeAt(end - 1);
    if (end < text.length && code >= 0xd800 && code <= 0xdbff) end += 1;
    const last = end >= text.length;
    worker.postMessage({ id: request.id, part: text.slice(at, end), last, ownMark });
    if (last) return;
    at = end;
    await nextTask();
    if (inFlight !== request) return;
  }
}
