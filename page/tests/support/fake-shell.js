// A stand-in for page/shell/index.js in page-level tests. Tests drive it
// through `fake`: program command answers, fire host events, and read back
// what the page asked the host to do.
const listeners = new Map();
const windowHandlers = { resized: [], focus: [], close: [] };
const dropHandlers = [];

export const fake = {
  calls: [], // every invoke: { command, args }
  opened: [], // every openUrl
  commands: {}, // command name -> (args) => result | Promise; throw to reject
  dialogAnswer: null, // what openFileDialog resolves with
  dialogRequests: [], // the options of every openFileDialog
  saveAnswer: null, // what saveFileDialog resolves with
  saveRequests: [], // the options of every saveFileDialog
  windowSize: { width: 900, height: 720 },
  monitor: { width: 1920, height: 1080 },
  zoom: 1,
  destroyed: false,
  findAnswer: true,
  finds: [],
  prints: 0,

  reset() {
    this.calls = [];
    this.opened = [];
    this.commands = {};
    this.dialogAnswer = null;
    this.dialogRequests = [];
    this.saveAnswer = null;
    this.saveRequests = [];
    this.windowSize = { width: 900, height: 720 };
    this.monitor = { width: 1920, height: 1080 };
    this.zoom = 1;
    this.destroyed = false;
    this.openUrlError = null;
    this.findAnswer = true;
    this.finds = [];
    this.prints = 0;
    listeners.clear();
    for (const list of Object.values(windowHandlers)) list.length = 0;
    dropHandlers.length = 0;
  },
  emit(event, payload) {
    for (const handler of listeners.get(event) ?? []) handler(payload);
  },
  resize(size) {
    for (const h of windowHandlers.resized) h(size);
  },
  focus(focused) {
    for (const h of windowHandlers.focus) h(focused);
  },
  // Runs the close handlers like the real shell; answers whether the window was destroyed.
  async requestClose() {
    let vetoed = false;
    const event = {
      preventDefault() {
        vetoed = true;
      },
    };
    for (const h of windowHandlers.close) await h(event);
    if (!vetoed) this.destroyed = true;
    return !vetoed;
  },
  drop(paths) {
    for (const h of dropHandlers) h({ type: 'drop', paths });
  },
};

export async function invoke(command, args = {}) {
  fake.calls.push({ command, args });
  const handler = fake.commands[command];
  if (!handler) throw `unknown command ${command}`;
  return await handler(args);
}

export async function listen(event, handler) {
  if (!listeners.has(event)) listeners.set(event, []);
  listeners.get(event).push(handler);
  return () =>
    listeners.set(
      event,
      listeners.get(event).filter((h) => h !== handler),
    );
}

export async function openFileDialog(options) {
  fake.dialogRequests.push(options);
  return fake.dialogAnswer;
}
export async function saveFileDialog(options) {
  fake.saveRequests.push(options);
  return typeof fake.saveAnswer === 'function' ? fake.saveAnswer(options) : fake.saveAnswer;
}
export async function openUrl(url) {
  fake.opened.push(url);
  if (fake.openUrlError) throw fake.openUrlError;
}
export { localFileUrl } from '../../shell/paths.js';

export const currentWindow = {
  async setSize(size) {
    fake.windowSize = { ...size };
  },
  async innerSize() {
    return { ...fake.windowSize };
  },
  async onResized(h) {
    windowHandlers.resized.push(h);
    return () => {};
  },
  async currentMonitor() {
    return fake.monitor;
  },
  async onFocusChanged(h) {
    windowHandlers.focus.push(h);
    return () => {};
  },
  async onCloseRequested(h) {
    windowHandlers.close.push(h);
    return () => {};
  },
  async destroy() {
    fake.destroyed = true;
  },
  async close() {
    await fake.requestClose();
  },
};

export const webview = {
  async onDragDrop(h) {
    dropHandlers.push(h);
    return () => {};
  },
  async setZoom(factor) {
    fake.zoom = factor;
  },
  async print() {
    fake.prints++;
  },
};

export async function findInPage(text, { backwards = false } = {}) {
  fake.finds.push({ text, backwards });
  return fake.findAnswer;
}
