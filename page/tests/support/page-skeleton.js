// Builds the real page skeleton (page/index.html) into jsdom's document, so
// page tests run against the markup the page ships with. Scripts in it are not
// run (jsdom's default).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

const html = readFileSync(join(__dirname, '..', '..', 'index.html'), 'utf8');

// With `startScreen`, #content holds the start screen, as the page shows it
// when it opens without a document.
export function loadSkeleton({ startScreen = false } = {}) {
  const parsed = new DOMParser().parseFromString(html, 'text/html');
  const root = document.documentElement;
  for (const name of root.getAttributeNames()) root.removeAttribute(name);
  for (const name of parsed.documentElement.getAttributeNames()) {
    root.setAttribute(name, parsed.documentElement.getAttribute(name));
  }
  document.head.innerHTML = parsed.head.innerHTML;
  document.body.innerHTML = parsed.body.innerHTML;
  if (startScreen) {
    document.getElementById('content').replaceChildren(document.getElementById('start-screen').content.cloneNode(true));
  }
}
