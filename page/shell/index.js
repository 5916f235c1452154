// The page's one door to the host. Calls go as POST requests to our own
// origin's bridge path; the host answers {ok, value} or {ok, error}. Events
// come back through `window.__tessaryShell.deliver`, which the host calls in
// the page; built-in window and webview events use "tessary://" names.
import { installLinkOpener } from './link-opener.js';

const BRIDGE_URL = '/__bridge';
const EVENTS = {
  resized: 'tessary://resized',
  focus: 'tessary://focus',
  dragDrop: 'tessary://drag-drop',
};

const listeners = new Map(); // event name -> Set of handlers
const closeHandlers = [];

const FRAMED = 'application/x-tessary-answer';
// ignoreBOM: a document that starts with U+FEFF keeps it.
const utf8 = new TextDecoder('utf-8', { ignoreBOM: true });

// A framed answer: one line of JSON, then the long strings of its value as
// raw bytes, each put back where the head's "raw" list says (see the host's
// bridge.h). The text of a big document is thus neither escaped by the host
// nor parsed here.
function decodeFramedAnswer(buffer) {
  const bytes = new Uint8Array(buffer);
  const end = bytes.indexOf(0x0a);
  if (end < 0) throw new Error('no head');
  const answer = JSON.parse(utf8.decode(bytes.subarray(0, end)));
  let at = end + 1;
  for (const { at: path, bytes: length } of answer?.raw ?? []) {
    if (!Array.isArray(path) || !Number.isSafeInteger(length) || length < 0 || at + length > bytes.length) {
      throw new Error('bad raw entry');
    }
    const text = utf8.decode(bytes.subarray(at, at + length));
    at += length;
    if (path.length === 0) {
      answer.value = text;
      continue;
    }
    let holder = answer.value;
    for (const key of path.slice(0, -1)) holder = holder?.[key];
    if (holder === null || typeof holder !== 'object') throw new Error('bad raw place');
    holder[path[path.length - 1]] = text;
  }
  if (at !== bytes.length) throw new Error('trailing bytes');
  return answer;
}

async function call(kind, name, args) {
  let response;
  try {
    response = await fetch(BRIDGE_URL, {
      method: 'POST',
      // The header is what tells the host the call is this script's: a form
      // or a link of the document can set neither it nor this content type.
      headers: { 'Content-Type': 'application/json', 'X-Tessary-Bridge': '1', Accept: `${FRAMED}, application/json` },
      body: JSON.stringify({ kind, name, args }),
    });
  } catch (error) {
    throw `bridge unreachable: ${error?.message ?? error}`;
  }
  let answer;
  try {
    const framed = (response.headers.get('Content-Type') ?? '').split(';')[0].trim() === FRAMED;
    answer = framed ? decodeFramedAnswer(await response.arrayBuffer()) : await response.json();
  } catch {
    throw `bridge answered ${response.status} without a result`;
  }
  if (answer && answer.ok === true) return answer.value ?? null;
  throw typeof answer?.error === 'string' ? answer.error : `bridge answered ${response.status}`;
}

function shell(name, args = {}) {
  return call('shell', name, args);
}

function subscribe(event, handler) {
  if (!listeners.has(event)) listeners.set(event, new Set());
  // A wrapper per subscription, so the same handler listed twice is two
  // subscriptions, and one unlisten removes one.
  const entry = (payload) => handler(payload);
  listeners.get(event).add(entry);
  return () => listeners.get(event)?.delete(entry);
}

// After the handlers ran, a "tessary:host-event" DOM event tells observers
// (the end-to-end tests) that the page has taken the host's event in.
function deliver(event, payload) {
  for (const handler of [...(listeners.get(event) ?? [])]) {
    try {
      handler(payload);
    } catch (error) {
      console.error(`listener for ${event} failed:`, error);
    }
  }
  window.dispatchEvent(new CustomEvent('tessary:host-event', { detail: { event, payload } }));
}

// Runs the close handlers in order; answers whether one vetoed the close.
async function closeRequested() {
  let vetoed = false;
  const event = {
    preventDefault() {
      vetoed = true;
    },
  };
  for (const handler of [...closeHandlers]) {
    try {
      await handler(event);
    } catch (error) {
      console.error('close handler failed:', error);
    }
  }
  return vetoed;
}

export async function invoke(command, args = {}) {
  return call('command', command, args);
}

export async function listen(event, handler) {
  return subscribe(event, handler);
}

export async function openFileDialog({ filters = [{ name: 'Markdown', extensions: ['md', 'markdown'] }] } = {}) {
  return shell('dialog.open', { filters });
}

// The save dialog: the chosen path, or null when cancelled. It starts in
// `folder` when given, proposes `defaultName`, and asks before replacing an
// existing file unless `askOverwrite` is false (the caller then asks itself).
export async function saveFileDialog({
  filters = [{ name: 'Markdown', extensions: ['md', 'markdown'] }],
  defaultName = '',
  folder,
  title,
  askOverwrite = true,
} = {}) {
  const args = { filters, default_name: String(defaultName), ask_overwrite: askOverwrite !== false };
  if (typeof folder === 'string' && folder !== '') args.folder = folder;
  if (typeof title === 'string' && title !== '') args.title = title;
  return shell('dialog.save', args);
}

export async function openUrl(url) {
  await shell('opener.open_url', { url: String(url) });
}

export { localFileUrl } from './paths.js';

export const currentWindow = {
  async setSize({ width, height }) {
    await shell('window.set_size', { width, height });
  },
  innerSize() {
    return shell('window.inner_size');
  },
  async onResized(handler) {
    return subscribe(EVENTS.resized, handler);
  },
  currentMonitor() {
    return shell('window.current_monitor');
  },
  async onFocusChanged(handler) {
    return subscribe(EVENTS.focus, (focused) => handler(focused === true));
  },
  async onCloseRequested(handler) {
    closeHandlers.push(handler);
    return () => {
      const at = closeHandlers.indexOf(handler);
      if (at >= 0) closeHandlers.splice(at, 1);
    };
  },
  async destroy() {
    await shell('window.destroy');
  },
  // Asks to close, as the window manager's close button does: the close
  // handlers may still veto it.
  async close() {
    await shell('window.close');
  },
};

export const webview = {
  async onDragDrop(handler) {
    return subscribe(EVENTS.dragDrop, handler);
  },
  async setZoom(factor) {
    await shell('webview.set_zoom', { factor });
  },
  // The engine's spell checker on or off, with dictionary names ("en_US").
  async setSpellChecking(enabled, languages) {
    await shell('webview.set_spell_checking', { enabled: Boolean(enabled), languages });
  },
  // Opens the platform's print dialog for the page; resolves once asked.
  async print() {
    await shell('webview.print');
  },
};

export async function findInPage(text, { backwards = false } = {}) {
  return window.find(String(text), false, Boolean(backwards), true);
}

// The host reaches the page only through this object; it cannot be replaced
// by other page code once set. `invoke` is there so that benchmarks and tests
// time the page's own calls, answer decoding included; it can do nothing a
// script of ours could not do with fetch.
if (typeof window !== 'undefined' && !window.__tessaryShell) {
  Object.defineProperty(window, '__tessaryShell', {
    value: Object.freeze({ deliver, closeRequested, invoke }),
    writable: false,
    configurable: false,
  });
  installLinkOpener(window, openUrl);
}
