// Sends web and mail links the page did not handle itself to the system's
// default handler: primary-button clicks with neither Meta nor Alt, on a
// link whose target is "_blank" or clicked with Ctrl or Shift. Every other
// click keeps the webview's behaviour (and the host refuses navigations away
// from the page).

const EXTERNAL_SCHEMES = new Set(['http:', 'https:', 'mailto:', 'tel:']);

// The URL to open for `event`, or null when the click is not ours to take.
export function externalLinkFor(event) {
  if (event.type !== 'click' || event.button !== 0 || event.defaultPrevented) return null;
  if (event.metaKey || event.altKey) return null;
  const path = typeof event.composedPath === 'function' ? event.composedPath() : [];
  const anchor = path.find(
    (node) => node && node.nodeType === 1 && node.localName === 'a' && node.hasAttribute('href'),
  );
  if (!anchor) return null;
  if (anchor.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return null;
  let url;
  try {
    url = new URL(anchor.href, anchor.ownerDocument?.baseURI);
  } catch {
    return null;
  }
  return EXTERNAL_SCHEMES.has(url.protocol) ? url.href : null;
}

// installLinkOpener(target, open)
//
// Listens on `target` (the window) in the bubbling phase, after every
// handler of the page has had its chance to handle the click.
export function installLinkOpener(target, open) {
  const onClick = (event) => {
    const url = externalLinkFor(event);
    if (url === null) return;
    event.preventDefault();
    open(url).catch(() => {});
  };
  target.addEventListener('click', onClick);
  return () => target.removeEventListener('click', onClick);
}
