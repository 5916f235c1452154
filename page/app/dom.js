export { elementLookup } from '../lib/element-lookup.js';

// A span holding `text` as plain text (names and paths are never markup).
export function textSpan(className, text) {
  const span = document.createElement('span');
  span.className = className;
  span.textContent = text;
  return span;
}

// The host spells each byte of a file name that is not UTF-8 as a character
// U+F780..U+F7FF, so the path goes back to the host unchanged. Shown to a
// reader, such a character is the usual replacement mark instead.
const HOST_BYTE_ESCAPE = /[\uF780-\uF7FF]/g;

export function displayText(text) {
  return String(text).replace(HOST_BYTE_ESCAPE, '\uFFFD');
}
