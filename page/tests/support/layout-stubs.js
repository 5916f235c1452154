// jsdom lays nothing out and leaves out the measuring calls of Range; the
// source editor measures text through them after each update. Empty answers
// stand for "nothing drawn", which is what jsdom shows.
if (typeof Range !== 'undefined' && !Range.prototype.getClientRects) {
  Range.prototype.getClientRects = function getClientRects() {
    return [];
  };
  Range.prototype.getBoundingClientRect = function getBoundingClientRect() {
    return { x: 0, y: 0, top: 0, left: 0, bottom: 0, right: 0, width: 0, height: 0 };
  };
}
