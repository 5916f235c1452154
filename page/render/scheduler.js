// Long work in slices: each slice ends with a yield to the event loop, so
// input, painting and a newer render can come in between.

let channel = null;
const waiting = [];

// Resolves in a task of its own, after what is already queued. A message
// channel instead of a timer: nested timers are clamped to 4 ms each.
export function nextTask() {
  if (typeof MessageChannel === 'undefined') return new Promise((resolve) => setTimeout(resolve, 0));
  if (!channel) {
    channel = new MessageChannel();
    channel.port1.onmessage = () => waiting.shift()?.();
  }
  return new Promise((resolve) => {
    waiting.push(resolve);
    channel.port2.postMessage(0);
  });
}

// A benchmark sets `globalThis.tessarySliceLog` to an array to have each
// slice of background work recorded as [kind, start, end] (performance.now()
// times): a long task is then split into the script that ran in it and the
// engine's own style, layout and paint. Nothing is recorded otherwise.
const SLICE_LOG_MAX = 100_000;

export function logSlice(kind, start) {
  const log = globalThis.tessarySliceLog;
  if (Array.isArray(log) && log.length < SLICE_LOG_MAX) log.push([kind, start, performance.now()]);
}

// How much work of a kind fits in `targetMs`, learnt from the slices done so
// far: starts at `initial` units and follows the last slice's rate, growing
// at most `growth` times per slice. A slice of blocks that were cheap (kept
// nodes, repeated markup) says little about the next ones: without the bound
// one fast slice made the next one the maximum size, and that one took
// hundreds of milliseconds.
export class SliceSize {
  constructor({ initial, min, max, targetMs, growth = 2 }) {
    Object.assign(this, { size: initial, min, max, targetMs, growth });
  }

  // Records that `units` took `elapsedMs`; answers the size of the next slice.
  learn(units, elapsedMs) {
    if (units > 0 && elapsedMs > 0) {
      const rate = units / elapsedMs;
      const wanted = Math.min(rate * this.targetMs, units * this.growth);
      this.size = Math.round(Math.min(this.max, Math.max(this.min, wanted)));
    }
    return this.size;
  }
}
