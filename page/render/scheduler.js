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

// How much work of a kind fits in `targetMs`, learnt from the slices done so
// far: starts at `initial` units and follows the last slice's rate.
export class SliceSize {
  constructor({ initial, min, max, targetMs }) {
    Object.assign(this, { size: initial, min, max, targetMs });
  }

  // Records that `units` took `elapsedMs`; answers the size of the next slice.
  learn(units, elapsedMs) {
    if (units > 0 && elapsedMs > 0) {
      const rate = units / elapsedMs;
      this.size = Math.round(Math.min(this.max, Math.max(this.min, rate * this.targetMs)));
    }
    return this.size;
  }
}
