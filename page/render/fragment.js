// Where a "#fragment" link of the document points. The sanitizer gives every
// id and name of the document the "user-content-" prefix, while the document's
// links keep the name as written, so the lookup adds the prefix, as GitHub's
// pages do.
import { USER_CONTENT_PREFIX } from './sanitize.js';

function decodedFragment(fragment) {
  const text = fragment.startsWith('#') ? fragment.slice(1) : fragment;
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

// fragmentTarget(root, fragment)
//
// The element inside `root` that `fragment` ("#name" or "name", percent-encoded
// or not) names: the element with the prefixed id, else the first with the
// prefixed name; null when there is none. Only the document's own elements
// (inside `root`) are ever found.
// Example: fragmentTarget(content, '#Caf%C3%A9') finds id="user-content-Café".
export function fragmentTarget(root, fragment) {
  const name = decodedFragment(String(fragment));
  if (name === '') return null;
  const prefixed = name.startsWith(USER_CONTENT_PREFIX) ? name : USER_CONTENT_PREFIX + name;
  for (const node of root.querySelectorAll('[id]')) if (node.id === prefixed) return node;
  for (const node of root.querySelectorAll('[name]')) if (node.getAttribute('name') === prefixed) return node;
  return null;
}
