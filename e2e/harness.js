// End-to-end harness: drives the real build/tessary under Xvfb through
// WebKitWebDriver, speaking the WebDriver protocol over plain HTTP.
//
//   import { launchApp } from './harness.js';
//   const app = await launchApp({ args: ['doc.md'], files: { 'doc.md': '# Hi' } });
//   try { ... await app.execute('return document.title') ... } finally { await app.close(); }
//
// Every launch gets its own Xvfb display (-displayfd, never a fixed number),
// its own driver on a free port and an empty home (HOME and the XDG folders
// in a temp dir). Each process runs in its own process group; close() and
// process exit or a signal kill the groups, so nothing is left behind even
// when a test fails.
import { execFileSync, spawn } from 'node:child_process';
import {
  mkdtempSync,
  mkdirSync,
  writeFileSync,
  rmSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  realpathSync,
  existsSync,
} from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { bridge } from './support/bridge.js';

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
export const BINARY = resolve(process.env.TESSARY_BINARY || join(REPO, 'build', 'tessary'));
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
// Launches run under a Traditional Chinese locale (the interface's original
// texts) unless `env` says otherwise; the caller's own locale never leaks in.
export const DEFAULT_LOCALE = { LANG: 'zh_TW.UTF-8', LANGUAGE: '', LC_ALL: '', LC_MESSAGES: '' };
// Save dialogs are native, out of WebDriver's reach: the shell's test hook
// takes the proposed file instead (in `env`, an empty value cancels and a
// path chooses that path).
export const DEFAULT_SAVE_ANSWER = { TESSARY_TEST_SAVE_DIALOG_ANSWER: 'accept' };

// ---- process groups that must not outlive us ----------------------------------

const liveGroups = new Set();
const liveRoots = new Set(); // temp folders of launches not yet closed, and the X tool's

function killGroup(pid, signal = 'SIGKILL') {
  try {
    process.kill(-pid, signal);
  } catch {
    // already gone
  }
}

function killAll() {
  for (const pid of liveGroups) killGroup(pid);
  liveGroups.clear();
  for (const root of liveRoots) rmSync(root, { recursive: true, force: true });
  liveRoots.clear();
}

process.on('exit', killAll);
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(signal, () => {
    killAll();
    process.exit(128 + { SIGINT: 2, SIGTERM: 15, SIGHUP: 1 }[signal]);
  });
}

function spawnGroup(command, args, options) {
  const child = spawn(command, args, { ...options, detached: true });
  liveGroups.add(child.pid);
  child.on('exit', () => liveGroups.delete(child.pid));
  return child;
}

async function stopGroup(child, graceMs = 2000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((done) => child.once('exit', done));
  killGroup(child.pid, 'SIGTERM');
  const timer = setTimeout(() => killGroup(child.pid, 'SIGKILL'), graceMs);
  await exited;
  clearTimeout(timer);
  killGroup(child.pid, 'SIGKILL'); // stragglers of the group
  liveGroups.delete(child.pid);
}

// ---- small helpers --------------------------------------------------------------

export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

export async function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

// The ports the kernel hands out for bind(0) and outgoing connections.
function ephemeralPorts() {
  try {
    const [low, high] = readFileSync('/proc/sys/net/ipv4/ip_local_port_range', 'utf8').trim().split(/\s+/).map(Number);
    if (low > 0 && high >= low) return { low, high };
  } catch {
    // not Linux: the usual range
  }
  return { low: 32768, high: 60999 };
}

const canListen = (port) =>
  new Promise((done) => {
    const server = createServer();
    server.once('error', () => done(false));
    server.listen(port, '127.0.0.1', () => server.close(() => done(true)));
  });

// A free port for a driver, below the ports the kernel hands out. Between our
// check and the driver's bind the port is unbound; a port from freePort()
// could meanwhile be handed to anyone asking for a free one, among them a
// driver choosing the inspector port of the app it starts, and that app,
// finding its port taken, never lets its session start. Below the range only
// another launch picking the same number can take it, and startDriver()
// sees that.
async function driverPort() {
  const { low } = ephemeralPorts();
  const first = 10000;
  if (low - first >= 1000) {
    for (let tries = 0; tries < 20; tries += 1) {
      const port = first + Math.floor(Math.random() * (low - first));
      if (await canListen(port)) return port;
    }
  }
  return freePort();
}

// Polls `probe` until it answers something truthy; throws with `what` after `timeoutMs`.
export async function waitFor(probe, { timeoutMs = 10000, intervalMs = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  let lastError;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
    }
    await sleep(intervalMs);
  }
}

function collect(stream, sink) {
  stream.setEncoding('utf8');
  stream.on('data', (chunk) => sink.push(chunk));
}

// -noreset: by default the server resets when its last client leaves, and a
// client connecting meanwhile is refused. A restarted app is that client
// (the old one was the last to leave): it stops with "cannot open a display"
// before its inspector server is up, and the driver waits for it for ever.
async function startXvfb() {
  const child = spawnGroup(
    'Xvfb',
    ['-displayfd', '3', '-screen', '0', '1600x1200x24', '-nolisten', 'tcp', '-noreset'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] },
  );
  const errors = [];
  collect(child.stderr, errors);
  const display = await new Promise((done, fail) => {
    let text = '';
    child.stdio[3].setEncoding('utf8');
    child.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) done(`:${text.trim()}`);
    });
    child.once('exit', (code) => fail(new Error(`Xvfb exited (${code}): ${errors.join('')}`)));
  });
  return { child, display };
}

// Whether process `pid` itself holds the listening socket on 127.0.0.1:`port`.
// A free port can be taken by another launch between our check and the
// driver's bind; that driver exits, and the other one answers on the port.
function listensOn(pid, port) {
  const local = `0100007F:${port.toString(16).toUpperCase().padStart(4, '0')}`;
  const inodes = new Set();
  for (const line of readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1)) {
    const fields = line.trim().split(/\s+/);
    if (fields[1] === local && fields[3] === '0A') inodes.add(`socket:[${fields[9]}]`);
  }
  if (!inodes.size) return false;
  try {
    return readdirSync(`/proc/${pid}/fd`).some((fd) => {
      try {
        return inodes.has(readlinkSync(`/proc/${pid}/fd/${fd}`));
      } catch {
        return false; // closed meanwhile
      }
    });
  } catch {
    return false; // the process is gone
  }
}

// WebKitWebDriver listening on a port of its own: a port lost to another
// launch's driver (ours exits at once) is tried again with a new one.
async function startDriver(env, cwd, output) {
  for (let attempt = 1; ; attempt += 1) {
    const port = await driverPort();
    const driver = spawnGroup('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
      env,
      cwd,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    collect(driver.stdout, output);
    collect(driver.stderr, output);
    const exited = () => driver.exitCode !== null || driver.signalCode !== null;
    await waitFor(() => exited() || listensOn(driver.pid, port), {
      what: 'WebKitWebDriver to listen',
      timeoutMs: 10000,
    });
    if (!exited()) return { driver, port };
    if (attempt === 5) throw new Error(`WebKitWebDriver did not start: ${output.join('')}`);
  }
}

// Writes `files` ({ relative path: text | Buffer }) under `folder`.
export function writeFiles(folder, files) {
  for (const [name, content] of Object.entries(files)) {
    const path = join(folder, name);
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, content);
  }
}

// An empty home whose default handler for web and mail links only records
// the URL, so tests can see what the app sent outside without a browser.
function makeHome(root) {
  const home = join(root, 'home');
  const env = {
    HOME: home,
    XDG_DATA_HOME: join(home, '.local', 'share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_STATE_HOME: join(home, '.local', 'state'),
  };
  for (const dir of Object.values(env)) mkdirSync(dir, { recursive: true });
  const opened = join(root, 'opened-urls.txt');
  const recorder = join(root, 'record-url.sh');
  writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  mkdirSync(join(env.XDG_DATA_HOME, 'applications'), { recursive: true });
  writeFileSync(
    join(env.XDG_DATA_HOME, 'applications', 'tessary-test-opener.desktop'),
    '[Desktop Entry]\nType=Application\nName=URL recorder\n'
      + `Exec=${recorder} %u\n`
      + 'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;\n',
  );
  const handlers = ['http', 'https', 'mailto', 'tel']
    .map((scheme) => `x-scheme-handler/${scheme}=tessary-test-opener.desktop`)
    .join('\n');
  writeFileSync(join(env.XDG_CONFIG_HOME, 'mimeapps.list'), `[Default Applications]\n${handlers}\n`);
  return { env, opened };
}

// ---- the app's processes and windows ----------------------------------------------

// Process ids of `app`'s processes (the driver's process group: the app and
// WebKit's processes it starts) whose executable path ends with `name`.
export function processIds(app, name) {
  const listing = execFileSync('ps', ['-o', 'pid=,args=', '-g', String(app.driver.pid)], { encoding: 'utf8' });
  return listing
    .split('\n')
    .map((line) => line.trim().split(/\s+/))
    .filter((parts) => parts[1]?.endsWith(name))
    .map((parts) => Number(parts[0]));
}

// Processes of `executable` on `display` that the driver did not start: the
// windows the app opened by starting itself again.
export function spawnedWindows(display, executable) {
  const binary = realpathSync(executable);
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) !== binary) continue;
      const argv = readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0').slice(0, -1);
      // Mid-exec the kernel already shows the new binary but not yet its
      // arguments or environment; the next poll sees the finished process.
      if (argv.length === 0) continue;
      const environ = readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      if (!environ.includes(`DISPLAY=${display}`) || argv.includes('--automation')) continue;
      found.push({ pid: Number(entry), args: argv.slice(1) });
    } catch {
      // gone, or not ours to read
    }
  }
  return found;
}

// The titles of the app's windows as X has them: a view that ended takes the
// WebDriver session with it, not the window.
export function windowTitles(app) {
  const env = { ...app.env, LC_ALL: 'C.UTF-8' };
  const tree = execFileSync('xwininfo', ['-root', '-tree'], { env, encoding: 'utf8' });
  const ids = [...tree.matchAll(/^\s*(0x[0-9a-f]+) "[^"\n]*Tessary/gm)].map((match) => match[1]);
  return ids
    .map((id) => execFileSync('xprop', ['-id', id, '_NET_WM_NAME'], { env, encoding: 'utf8' }))
    .map((line) => line.match(/= "(.*)"/)?.[1])
    .filter(Boolean);
}

// The small X client of e2e/support/workflow-x11.c (closes windows the way a
// window manager does, presses keys in a named window, drags files), built
// once per test process into a folder removed at exit:
//   execFileSync(x11Tool(), ['close', 'Tessary'], { env: { ...app.env } })
let x11Binary = null;
export function x11Tool() {
  if (!x11Binary) {
    const folder = mkdtempSync(join(tmpdir(), 'tessary-e2e-x11-'));
    liveRoots.add(folder);
    const binary = join(folder, 'x11');
    const source = join(REPO, 'e2e', 'support', 'workflow-x11.c');
    const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'gtk+-3.0', 'x11', 'xtst'], { encoding: 'utf8' });
    execFileSync('sh', ['-c', `cc -O1 -o '${binary}' '${source}' ${flags}`]);
    x11Binary = binary;
  }
  return x11Binary;
}

// What the processes of group `pgid` are doing, for a log: state, the kernel
// function a sleeping one waits in, the ports each listens on, the inspector
// address the driver gave the app, and the threads' stacks when gdb is there.
function describeGroup(pgid) {
  const lines = [];
  let listing;
  try {
    listing = execFileSync('ps', ['-o', 'pid=,stat=,etimes=,args=', '-g', String(pgid)], { encoding: 'utf8' });
  } catch {
    return '(no processes left)';
  }
  const listening = new Map(); // socket inode → port
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    try {
      for (const line of readFileSync(table, 'utf8').split('\n').slice(1)) {
        const fields = line.trim().split(/\s+/);
        if (fields[3] === '0A') listening.set(`socket:[${fields[9]}]`, parseInt(fields[1].split(':')[1], 16));
      }
    } catch {
      // no IPv6
    }
  }
  for (const row of listing.trim().split('\n')) {
    const pid = row.trim().split(/\s+/)[0];
    const read = (file) => {
      try {
        return readFileSync(`/proc/${pid}/${file}`, 'utf8');
      } catch {
        return '';
      }
    };
    const ports = [];
    try {
      for (const fd of readdirSync(`/proc/${pid}/fd`)) {
        try {
          const port = listening.get(readlinkSync(`/proc/${pid}/fd/${fd}`));
          if (port) ports.push(port);
        } catch {
          // closed meanwhile
        }
      }
    } catch {
      // gone
    }
    const inspector = read('environ')
      .split('\0')
      .find((entry) => entry.startsWith('WEBKIT_INSPECTOR_SERVER='));
    lines.push(
      `${row.trim()}\n    wchan=${read('wchan') || '-'} listens=${ports.join(',') || '-'}${inspector ? ` ${inspector}` : ''}`,
    );
  }
  for (const row of listing.trim().split('\n')) {
    const [pid, , , command] = row.trim().split(/\s+/);
    if (!/WebKitWebDriver|tessary/.test(command ?? '')) continue;
    try {
      const stacks = execFileSync('gdb', ['-p', pid, '-batch', '-nx', '-ex', 'thread apply all bt 12'], {
        encoding: 'utf8',
        timeout: 30000,
        stdio: ['ignore', 'pipe', 'ignore'],
      });
      lines.push(
        `--- stacks of ${pid} ---\n${stacks
          .split('\n')
          .filter((line) => /^(Thread|#)/.test(line))
          .join('\n')}`,
      );
    } catch {
      // no gdb, or the process is gone
    }
  }
  return lines.join('\n');
}

// ---- WebDriver --------------------------------------------------------------------

// No driver call may hang a test run: each one gives up after `timeoutMs`.
// `signal` (optional) gives up earlier, when the caller knows no answer will
// come. One controller and a timer of our own: a signal combined with
// AbortSignal.any() from AbortSignal.timeout() can be collected before it
// fires (Node 20), and the call then waits for ever.
async function webdriver(base, method, path, body, timeoutMs = 60000, signal = null) {
  const controller = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, timeoutMs);
  const giveUp = () => controller.abort();
  signal?.addEventListener('abort', giveUp, { once: true });
  if (signal?.aborted) controller.abort();
  let response;
  let text;
  try {
    response = await fetch(base + path, {
      method,
      signal: controller.signal,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    text = await response.text();
  } catch (error) {
    if (!timedOut) throw error;
    // Which call got no answer, not only that one did not.
    const failure = new Error(`WebDriver ${method} ${path}: no answer in ${timeoutMs} ms`, { cause: error });
    failure.timedOut = true;
    throw failure;
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener('abort', giveUp);
  }
  let answer;
  try {
    answer = JSON.parse(text);
  } catch {
    throw new Error(`WebDriver ${method} ${path}: ${response.status} ${text}`);
  }
  if (!response.ok || answer?.value?.error) {
    const { error, message } = answer?.value ?? {};
    const failure = new Error(`WebDriver ${method} ${path}: ${error ?? response.status}: ${message ?? text}`);
    failure.webdriverError = error;
    throw failure;
  }
  return answer.value;
}

const KEYS = {
  Control: '\uE009',
  Shift: '\uE008',
  Alt: '\uE00A',
  Meta: '\uE03D',
  Enter: '\uE007',
  Escape: '\uE00C',
  Tab: '\uE004',
  Backspace: '\uE003',
  Delete: '\uE017',
  ArrowLeft: '\uE012',
  ArrowUp: '\uE013',
  ArrowRight: '\uE014',
  ArrowDown: '\uE015',
  Home: '\uE011',
  End: '\uE010',
  PageUp: '\uE00E',
  PageDown: '\uE00F',
  F1: '\uE031',
  '+': '+',
  '-': '-',
  '=': '=',
};
const keyValue = (key) => KEYS[key] ?? key;

// What WebKit prints when the app cannot listen on the inspector port the
// driver gave it: the driver then waits for the app for ever.
const INSPECTOR_PORT_TAKEN = /Failed to start remote inspector server/;
// What the app prints when it stops at start (no display, no web view).
const APP_NOT_BUILT = /the application could not be built: .*/;

class App {
  constructor(state) {
    Object.assign(this, state);
    this.wheelTotal = { x: 0, y: 0 };
    // Why a driver was replaced while starting a session, in order
    // ('inspector port taken').
    this.driverReplacements = [];
  }

  get base() {
    return `http://127.0.0.1:${this.port}`;
  }

  // Raw WebDriver call on this session: app.wd('GET', '/title').
  wd(method, path = '', body) {
    return webdriver(this.base, method, `/session/${this.session}${path}`, body);
  }

  // Runs `script` (a function body) in the page and answers its return value.
  execute(script, ...args) {
    return this.wd('POST', '/execute/sync', { script, args });
  }

  // Runs `script` with a callback as its last argument: `arguments[arguments.length - 1](value)`.
  executeAsync(script, ...args) {
    return this.wd('POST', '/execute/async', { script, args });
  }

  // Awaits an expression of the page that may be a promise:
  // app.evaluate('window.fetch("/x").then(r => r.status)').
  evaluate(expression) {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       Promise.resolve().then(() => (${expression}))
         .then((value) => done({ value }), (error) => done({ error: String(error?.message ?? error) }));`,
    ).then((answer) => {
      if (answer && 'error' in answer) throw new Error(answer.error);
      return answer?.value;
    });
  }

  // Starts (or restarts) recording the host's events as the page takes them
  // in; hostEvents(name) answers the payloads of one event name since then.
  async recordHostEvents() {
    await this.execute(`
      if (!window.__hostEvents) {
        window.__hostEvents = [];
        window.addEventListener('tessary:host-event', ({ detail }) => window.__hostEvents.push(detail));
      }
      window.__hostEvents.length = 0;`);
  }

  async hostEvents(name) {
    const events = (await this.execute('return window.__hostEvents ?? []')) ?? [];
    return events.filter((entry) => entry.event === name).map((entry) => entry.payload);
  }

  // Waits until the page has taken in `count` more `name` events than it had
  // when recording started (a positive signal that the host reported what the
  // test did), then lets the page settle.
  async waitForHostEvents(name, count = 1, { timeoutMs = 10000 } = {}) {
    const payloads = await waitFor(
      async () => {
        const seen = await this.hostEvents(name);
        return seen.length >= count ? seen : null;
      },
      { what: `${count} "${name}" event(s)`, timeoutMs },
    );
    await this.settle();
    return payloads;
  }

  // Lets work the page started settle before checking that nothing changed: a
  // round trip through the host's bridge (answered after any request the page
  // sent before it) and two animation frames (rendering done).
  async settle() {
    await bridge(this, 'command', 'start_in_edit');
    await this.painted();
  }

  // Two animation frames: what the page changed before has been drawn. The
  // engine decides whether a wheel event goes to the page's listeners by the
  // listener areas of the last drawn frame, so a wheel over an element shown
  // but not drawn yet scrolls what was there before and never reaches it.
  async painted() {
    await this.evaluate('new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))');
  }

  // One wheel turn at viewport point (x, y), once the page is drawn. The
  // driver dispatches the difference between its wheel source's last delta
  // and the new one (the same delta twice sends nothing the second time), so
  // the source's running total is sent. Releasing the actions (pressKeys)
  // turns that total back in one event at the viewport's top left corner.
  async wheel(x, y, deltaY, deltaX = 0) {
    await this.painted();
    this.wheelTotal = { x: this.wheelTotal.x + deltaX, y: this.wheelTotal.y + deltaY };
    await this.wd('POST', '/actions', {
      actions: [
        {
          type: 'wheel',
          id: 'wheel',
          actions: [{ type: 'scroll', x, y, deltaX: this.wheelTotal.x, deltaY: this.wheelTotal.y, origin: 'viewport' }],
        },
      ],
    });
  }

  async find(css) {
    const found = await this.wd('POST', '/element', { using: 'css selector', value: css });
    return found[ELEMENT];
  }

  async findAll(css) {
    const found = await this.wd('POST', '/elements', { using: 'css selector', value: css });
    return found.map((element) => element[ELEMENT]);
  }

  async click(css) {
    await this.clickElement(await this.find(css));
  }

  // Clicks an element reference from find() / findAll().
  async clickElement(element) {
    await this.wd('POST', `/element/${element}/click`, {});
  }

  async sendKeys(css, text) {
    const element = await this.find(css);
    await this.wd('POST', `/element/${element}/value`, { text });
  }

  // Types `text` with real key events at the end of the source editor's text
  // (a text area's send-keys puts the caret there; an editable element keeps
  // the caret where it was). A line break is pressed as the Enter key: the
  // driver sends a bare "\n" as text, which only a text area takes as one.
  async typeInEditor(text) {
    await this.execute(`const editor = document.getElementById('editor');
      editor.focus(); editor.setSelectionRange(editor.value.length, editor.value.length);`);
    await this.sendKeys('#editor .cm-content', text.replace(/\n/g, KEYS.Enter));
  }

  // Presses a chord: app.pressKeys('Control', 'k') holds Control, taps k, releases.
  async pressKeys(...keys) {
    const down = keys.map((key) => ({ type: 'keyDown', value: keyValue(key) }));
    const up = [...keys].reverse().map((key) => ({ type: 'keyUp', value: keyValue(key) }));
    await this.wd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [...down, ...up] }] });
    await this.wd('DELETE', '/actions');
    this.wheelTotal = { x: 0, y: 0 };
  }

  windowRect() {
    return this.wd('GET', '/window/rect');
  }

  setWindowRect(rect) {
    return this.wd('POST', '/window/rect', rect);
  }

  // PNG bytes of the window; written to `path` when given.
  async screenshot(path) {
    const png = Buffer.from(await this.wd('GET', '/screenshot'), 'base64');
    if (path) writeFileSync(path, png);
    return png;
  }

  // Everything the app and the driver wrote so far (the page's console among it).
  stdout() {
    return this.output.join('');
  }

  // The URLs the app handed to the system's default handler, in order.
  openedUrls() {
    return existsSync(this.openedFile) ? readFileSync(this.openedFile, 'utf8').split('\n').filter(Boolean) : [];
  }

  // The drafts the host keeps of unsaved text ({ path, saved_at, content }),
  // as they are on disk: a positive signal that a draft was written.
  drafts() {
    const found = [];
    const walk = (folder) => {
      let entries;
      try {
        entries = readdirSync(folder, { withFileTypes: true });
      } catch {
        return; // no state folder yet
      }
      for (const entry of entries) {
        const path = join(folder, entry.name);
        if (entry.isDirectory()) walk(path);
        else if (entry.name.endsWith('.draft.json')) {
          try {
            found.push(JSON.parse(readFileSync(path, 'utf8')));
          } catch {
            // replaced while read: the next poll sees it whole
          }
        }
      }
    };
    walk(this.env.XDG_STATE_HOME);
    return found;
  }

  // Waits until the host holds a draft whose text is `content`.
  waitForDraft(content, { timeoutMs = 10000 } = {}) {
    return waitFor(() => this.drafts().some((draft) => draft.content === content), {
      what: `a draft of ${JSON.stringify(content)}`,
      timeoutMs,
    });
  }

  // Whether the app process is still alive (it runs in the driver's process group).
  appRunning() {
    try {
      const listing = execFileSync('ps', ['-o', 'args=', '-g', String(this.driver.pid)], { encoding: 'utf8' });
      return listing.split('\n').some((line) => line.startsWith(this.binary));
    } catch {
      return false;
    }
  }

  async waitForPage() {
    await waitFor(
      () => this.execute('return location.href.startsWith("app://localhost/") && document.readyState === "complete"'),
      { what: 'the page to load', timeoutMs: 20000 },
    );
  }

  async startSession(args) {
    const capabilities = {
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary: this.binary, args: ['--automation', ...args] },
        },
      },
    };
    // When the driver was asked to start the app (benchmarks time from here).
    this.sessionRequestedAt = Date.now();
    const created = await this.createSession(capabilities);
    this.session = created.sessionId;
    await this.waitForPage();
  }

  // A new session of the app. The driver picks the port the app's inspector
  // server listens on and starts the app; when another program takes that
  // port first (the app then says "Failed to start remote inspector
  // server"), the driver never answers the new session. That is seen in the
  // app's output and the driver replaced at once, up to three times. An app
  // that stops before its session starts leaves the driver waiting too: its
  // own error fails the launch at once. A driver that gives no answer in 30 s
  // for any other reason fails it with what each of its processes was doing.
  async createSession(capabilities) {
    for (let attempt = 1; ; attempt += 1) {
      const from = this.output.length;
      const stopped = new AbortController();
      let why = null;
      const watch = setInterval(() => {
        const text = this.output.slice(from).join('');
        why = INSPECTOR_PORT_TAKEN.test(text) ? 'port' : (text.match(APP_NOT_BUILT)?.[0] ?? null);
        if (why) stopped.abort();
      }, 100);
      try {
        return await webdriver(this.base, 'POST', '/session', capabilities, 30000, stopped.signal);
      } catch (error) {
        if (why === 'port' && attempt < 4) {
          console.error("The app's inspector port was taken before it could listen there: starting another driver.");
          this.driverReplacements.push('inspector port taken');
        } else if (why === 'port') {
          throw new Error("WebDriver POST /session: the app's inspector port was taken every time", { cause: error });
        } else if (why) {
          throw new Error(`WebDriver POST /session: the app stopped before its session started: ${why}`, {
            cause: error,
          });
        } else if (error.timedOut) {
          error.message += `. What the driver's processes were doing:\n${describeGroup(this.driver.pid)}`;
          throw error;
        } else {
          throw error;
        }
        await stopGroup(this.driver);
        ({ driver: this.driver, port: this.port } = await startDriver(this.env, this.files, this.output));
      } finally {
        clearInterval(watch);
      }
    }
  }

  // Ends the app's session and shows `file` in WebKitGTK's MiniBrowser under
  // the same driver: a browser other than ours, without the app's schemes.
  async browseWithMiniBrowser(file) {
    await this.endSession();
    const created = await webdriver(this.base, 'POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] } } },
    });
    this.session = created.sessionId;
    await this.wd('POST', '/url', { url: `file://${file.split('/').map(encodeURIComponent).join('/')}` });
  }

  async endSession() {
    if (!this.session) return;
    const session = this.session;
    this.session = null;
    try {
      await Promise.race([webdriver(this.base, 'DELETE', `/session/${session}`), sleep(5000)]);
    } catch {
      // the app may already be gone
    }
  }

  // Ends the app and starts it again with the same home, files and display.
  async restart({ args = this.args } = {}) {
    await this.endSession();
    await this.startSession(args);
  }

  async close() {
    await this.endSession();
    await stopGroup(this.driver);
    await stopGroup(this.xvfb);
    rmSync(this.root, { recursive: true, force: true });
    liveRoots.delete(this.root);
  }
}

// launchApp({ args, files, env, binary })
//
// Starts Xvfb, WebKitWebDriver and build/tessary --automation with `args`
// (`binary` drives another executable that speaks automation the same way).
// `files` are written to app.files (a temp folder) first; an argument
// starting with "@/" names a file there (`@/doc.md` → `<files>/doc.md`).
export async function launchApp({ args = [], files = {}, env = {}, binary = BINARY } = {}) {
  const root = mkdtempSync(join(tmpdir(), 'tessary-e2e-'));
  liveRoots.add(root);
  const folder = join(root, 'files');
  mkdirSync(folder);
  writeFiles(folder, files);
  const { env: homeEnv, opened } = makeHome(root);
  const resolvedArgs = args.map((arg) => (arg.startsWith('@/') ? join(folder, arg.slice(2)) : arg));

  const output = [];
  let xvfb;
  let driver;
  try {
    let display;
    ({ child: xvfb, display } = await startXvfb());
    // The interface's original language unless a test asks for another locale.
    const childEnv = {
      ...process.env,
      ...DEFAULT_LOCALE,
      ...DEFAULT_SAVE_ANSWER,
      ...homeEnv,
      ...env,
      DISPLAY: display,
    };
    delete childEnv.WAYLAND_DISPLAY;
    delete childEnv.DBUS_SESSION_BUS_ADDRESS;
    let port;
    ({ driver, port } = await startDriver(childEnv, folder, output));
    const app = new App({
      root,
      files: folder,
      home: homeEnv.HOME,
      env: childEnv,
      port,
      xvfb,
      driver,
      output,
      args: resolvedArgs,
      openedFile: opened,
      display,
      binary: resolve(binary),
    });
    await waitFor(() => webdriver(app.base, 'GET', '/status').then((status) => status.ready), {
      what: 'WebKitWebDriver',
      timeoutMs: 10000,
    });
    try {
      await app.startSession(resolvedArgs);
    } catch (error) {
      await app.close();
      error.message += `\n--- app output ---\n${output.join('')}`;
      throw error;
    }
    return app;
  } catch (error) {
    await stopGroup(driver);
    await stopGroup(xvfb);
    rmSync(root, { recursive: true, force: true });
    liveRoots.delete(root);
    throw error;
  }
}

// A loopback HTTP server for tests that need a foreign origin:
//   const server = await startHttpServer((req, res) => res.end('hi'));  server.url, server.requests
export async function startHttpServer(handler) {
  const { createServer: createHttpServer } = await import('node:http');
  const requests = [];
  const server = createHttpServer((request, response) => {
    requests.push({ method: request.method, url: request.url, headers: request.headers });
    handler(request, response);
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    requests,
    close: () =>
      new Promise((done) => {
        server.closeAllConnections?.();
        server.close(done);
      }),
  };
}
