// Who sets the document view's scroll offset last wins. An edit's render
// keeps the reader's place by setting the offset in the next frame (setting
// it at once would make the engine lay the whole view out twice); anything
// that scrolls the view before then (scroll sync following the editor) sets a
// newer place, which the render must not put its older offset back over.

// The offset a render keeps for each view until the next frame.
const keptPlaces = new WeakMap();

// Sets `view`'s offset to `scrollTop` in the next frame, if it is not there
// by then, while `stillWanted()` holds and nothing scrolled the view since.
export function keepViewPlace(view, scrollTop, stillWanted) {
  const kept = { scrollTop };
  keptPlaces.set(view, kept);
  requestAnimationFrame(() => {
    if (keptPlaces.get(view) !== kept) return;
    keptPlaces.delete(view);
    if (stillWanted() && view.scrollTop !== scrollTop) view.scrollTop = scrollTop;
  });
}

// Scrolls `view` to `scrollTop` now, over any place a render was keeping.
export function scrollViewTo(view, scrollTop) {
  keptPlaces.delete(view);
  view.scrollTop = scrollTop;
}
