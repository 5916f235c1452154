// Values the page keeps in local storage as JSON.

// readStoredJson()
//
// The value stored under `key`, parsed; undefined when the key is absent, the
// stored text is not JSON, or the storage cannot be read. A damaged value is
// the caller's to check and replace, never an exception.
export function readStoredJson(key) {
  let stored;
  try {
    stored = localStorage.getItem(key);
  } catch {
    return undefined;
  }
  if (stored === null) return undefined;
  try {
    return JSON.parse(stored);
  } catch {
    return undefined;
  }
}
