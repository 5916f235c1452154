// Skeleton elements are looked up once and the references kept. A reference is
// looked up again only when its element has left the document, which happens
// when page tests build a fresh skeleton for each case; in the page it never does.
export function elementLookup() {
  const cache = new Map();
  return (id) => {
    let element = cache.get(id);
    if (!element || !element.isConnected) {
      element = document.getElementById(id);
      cache.set(id, element);
    }
    return element;
  };
}

// A span holding `text` as plain text (names and paths are never markup).
export function textSpan(className, text) {
  const span = document.createElement('span');
  span.className = className;
  span.textContent = text;
  return span;
}
