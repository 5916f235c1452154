// The window's size, remembered between runs in local storage ("winSize") and
// shared by every window that uses the same storage.
import { currentWindow } from '../shell/index.js';
import { readStoredJson } from '../lib/stored-json.js';

const SIZE_KEY = 'winSize';
const MIN_WIDTH = 400;
const MIN_HEIGHT = 300;
const STORE_DELAY_MS = 300;
// A window this close to the monitor's width is maximised or screen-wide; such a
// size is not one the user chose to keep.
const SCREEN_WIDE_MARGIN = 2;

let monitorWidth = 0;
// The monitor's area left by panels, physical pixels; null while not known.
let workArea = null;
let storeTimer = null;

// Both members numbers, at least 400 by 300 (the bounds themselves count).
export function isValidSize(size) {
  return (
    size !== null
    && typeof size === 'object'
    && typeof size.width === 'number'
    && typeof size.height === 'number'
    && size.width >= MIN_WIDTH
    && size.height >= MIN_HEIGHT
  );
}

// The stored size, or null when the key is absent, not JSON, or not a valid size.
export function loadStoredSize() {
  const size = readStoredJson(SIZE_KEY) ?? null;
  return isValidSize(size) ? { width: size.width, height: size.height } : null;
}

function storeSize(size) {
  localStorage.setItem(
    SIZE_KEY,
    JSON.stringify({
      width: Math.round(size.width),
      height: Math.round(size.height),
    }),
  );
}

async function readMonitorWidth() {
  const monitor = await currentWindow.currentMonitor();
  if (monitor) {
    monitorWidth = monitor.width;
    workArea = monitor.work_area ?? { width: monitor.width, height: monitor.height };
  }
}

// A stored size comes from another monitor, or from a bad value: it never
// makes the window larger than the screen it is on.
export function boundedToWorkArea(size, area = workArea) {
  if (!area || !(area.width > 0) || !(area.height > 0)) return size;
  return { width: Math.min(size.width, area.width), height: Math.min(size.height, area.height) };
}

function handleResize(size) {
  if (monitorWidth !== 0 && size.width >= monitorWidth - SCREEN_WIDE_MARGIN) return;
  if (!isValidSize(size)) return;
  clearTimeout(storeTimer);
  storeTimer = setTimeout(() => {
    storeTimer = null;
    storeSize(size);
  }, STORE_DELAY_MS);
}

// Focus only refreshes the monitor width. Taking the stored size here made
// two open windows resize each other at every change of focus; the stored
// size is for the next window that opens.
function handleFocus(focused) {
  if (!focused) return;
  readMonitorWidth().catch(() => {});
}

export async function initWindowSize() {
  try {
    await readMonitorWidth();
  } catch {
    // Without a monitor width the screen-wide rule just does not apply.
  }
  const stored = loadStoredSize();
  if (stored) {
    try {
      await currentWindow.setSize(boundedToWorkArea(stored));
    } catch {
      // The window keeps its configured size.
    }
  }
  await currentWindow.onResized(handleResize);
  await currentWindow.onFocusChanged(handleFocus);
}
