// The pacing of the live preview: one pending render, started after a pause
// in typing that grows with what the last renders cost.
const LIVE_PREVIEW_MS = 180;
// However slow the render, the preview follows within this pause.
const MAX_LIVE_PREVIEW_MS = 1500;

export function createLivePreview() {
  const pending = { timer: null };
  // How long the last two renders of this document held the page (up to
  // their first screen painted, as the renderer measures it).
  let costs = [];

  // A key typed while a render runs waits for it, so the pause grows with
  // what a render costs: on a big document the preview comes in longer
  // pauses, and typing in the shorter ones between words is never held up by
  // it. It follows the cheaper of the last two renders: one slow render alone
  // (the document's own blocks still going in, a parse the quick view of an
  // edit left to the worker) would otherwise hold back the next preview or
  // two by as long.
  const delay = () => {
    const cost = costs.length < 2 ? 0 : Math.min(...costs);
    return Math.round(Math.min(MAX_LIVE_PREVIEW_MS, Math.max(LIVE_PREVIEW_MS, cost)));
  };

  const cancel = () => {
    clearTimeout(pending.timer);
    pending.timer = null;
  };

  return {
    cancel,
    // Another document: what this one's renders cost says nothing about it.
    forgetCosts() {
      costs = [];
    },
    // Restarts the pause; `render(onCost)` runs when it ends, and reports
    // what the render cost through `onCost`.
    schedule(render) {
      cancel();
      pending.timer = setTimeout(() => {
        pending.timer = null;
        render((cost) => {
          costs = [costs.at(-1), cost].filter((known) => known !== undefined);
        });
      }, delay());
    },
  };
}
