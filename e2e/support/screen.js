// Launches watched through the screen: a program started by hand (not by
// the driver) on an Xvfb display of its own, with e2e/support/screen-grab.cpp
// noting every change of the screen. What a person would have seen, and
// when: the first frame drawn, the last change before the screen stood
// still, and the frames themselves (half size) to compare with a reference.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const HERE = dirname(fileURLToPath(import.meta.url));
// the app's configured window, which the bare program takes too: the screen
// is the window, nothing else is drawn on it
export const SCREEN = { width: 900, height: 720 };
// the half-size frames' rows of the tool bar (the grabber's top bar)
const TOP_BAR_HALF = 30;

export function buildGrabber() {
  const source = join(HERE, 'screen-grab.cpp');
  const out = join(tmpdir(), `tessary-screen-grab-${statSync(source).mtimeMs}`);
  if (existsSync(out)) return out;
  const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'x11', 'xext'], { encoding: 'utf8' })
    .trim()
    .split(/\s+/);
  execFileSync('g++', ['-std=c++20', '-O2', source, '-o', `${out}.part`, ...flags], { stdio: 'inherit' });
  execFileSync('mv', [`${out}.part`, out]);
  return out;
}

function startGroup(command, args, options) {
  return spawn(command, args, { ...options, detached: true });
}

function stopGroup(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  const exited = new Promise((done) => child.once('exit', done));
  try {
    process.kill(-child.pid, 'SIGKILL');
  } catch {
    /* gone */
  }
  return exited;
}

async function startXvfb() {
  const child = startGroup(
    'Xvfb',
    // -noreset: a client arriving as the last one leaves is not refused.
    ['-displayfd', '3', '-screen', '0', `${SCREEN.width}x${SCREEN.height}x24`, '-br', '-nolisten', 'tcp', '-noreset'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] },
  );
  const display = await new Promise((done, fail) => {
    let text = '';
    child.stdio[3].setEncoding('utf8');
    child.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) done(`:${text.trim()}`);
    });
    child.once('exit', (code) => fail(new Error(`Xvfb exited (${code})`)));
  });
  return { child, display };
}

// One launch of `command args` on a fresh display, watched until the screen
// has stood still for `stillMs` with the page's area drawn (or `maxSeconds`).
// Answers the times from the launch (ms) of the first drawn frame and of the
// last change, whether it came to rest, and the kept frames.
export async function watchLaunch({
  grabber,
  command,
  args = [],
  env = {},
  intervalMs = 15,
  stillMs = 1000,
  maxSeconds = 60,
}) {
  const folder = mkdtempSync(join(tmpdir(), 'tessary-screen-'));
  const home = join(folder, 'home');
  mkdirSync(home);
  const { child: xvfb, display } = await startXvfb();
  let program = null;
  try {
    const camera = startGroup(grabber, [folder, String(intervalMs), String(stillMs), String(maxSeconds)], {
      env: { ...process.env, DISPLAY: display },
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    const cameraDone = new Promise((done) => camera.once('exit', done));
    const deadline = Date.now() + 10_000;
    while (!existsSync(join(folder, 'changes')) && Date.now() < deadline)
      await new Promise((done) => setTimeout(done, 5));
    // the first grab (the empty screen) is in before the program starts
    while (readFileSync(join(folder, 'changes'), 'utf8') === '' && Date.now() < deadline)
      await new Promise((done) => setTimeout(done, 5));
    const launchedAt = Date.now();
    program = startGroup(command, args, {
      stdio: 'ignore',
      env: {
        ...process.env,
        ...env,
        DISPLAY: display,
        HOME: home,
        XDG_DATA_HOME: join(home, 'data'),
        XDG_CACHE_HOME: join(home, 'cache'),
        XDG_CONFIG_HOME: join(home, 'config'),
        XDG_STATE_HOME: join(home, 'state'),
      },
    });
    await cameraDone;
    const changes = readFileSync(join(folder, 'changes'), 'utf8')
      .trim()
      .split('\n')
      .map((line) => {
        const [at, drawn, inked] = line.split(' ');
        return { at: Number(at) - launchedAt, drawn: drawn === '1', inked: inked === '1' };
      });
    const [width, height] = readFileSync(join(folder, 'size'), 'utf8').trim().split(' ').map(Number);
    const frames = changes.map((change, index) => {
      const file = join(folder, `${index}.bgra`);
      return { ...change, pixels: existsSync(file) ? new Uint32Array(readFileSync(file).buffer.slice(0)) : null };
    });
    const first = changes.find((change) => change.at >= 0 && change.drawn);
    const last = changes[changes.length - 1];
    return {
      firstFrameMs: first ? first.at : null,
      completeMs: last.at,
      settled: last.inked && Date.now() - launchedAt < maxSeconds * 1000,
      frames,
      width,
      height,
    };
  } finally {
    await stopGroup(program);
    await stopGroup(xvfb);
    rmSync(folder, { recursive: true, force: true });
  }
}

// The start screen's own pixels: those of `reference` (a frame of it, below
// the tool bar) that are not its background colour and that `shown` (the
// frame the launch came to rest on) does not have as they are there, so a
// document drawn where the start screen had text counts for neither.
export function startScreenInk(reference, width, shown = null) {
  const counts = new Map();
  for (let at = TOP_BAR_HALF * width; at < reference.length; at++)
    counts.set(reference[at], (counts.get(reference[at]) ?? 0) + 1);
  const background = [...counts].sort((a, b) => b[1] - a[1])[0][0];
  const ink = [];
  for (let at = TOP_BAR_HALF * width; at < reference.length; at++) {
    if (reference[at] !== background && (!shown || shown[at] !== reference[at])) ink.push(at);
  }
  return { reference, ink };
}

// The share of the start screen's own pixels that `pixels` shows as they
// are there: near 1 for the start screen, near 0 for a document or an empty page.
export function startScreenShare(pixels, { reference, ink }) {
  if (ink.length === 0) return 0;
  let same = 0;
  for (const at of ink) same += pixels[at] === reference[at];
  return same / ink.length;
}
