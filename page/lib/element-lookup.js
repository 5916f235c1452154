// The one way the page finds its skeleton's elements.

// elementLookup()
//
// A function from an element id to the element. References are kept; one is
// looked up again only when its element has left the document, which happens
// when page tests build a fresh skeleton for each case (in the page it never
// does).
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
