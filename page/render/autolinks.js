// Addresses in prose become links as on GitHub: scheme addresses (http://,
// https://, ftp://), "www." addresses, e-mail addresses and mailto:/xmpp:
// addresses, each starting a line, after white space or after one of "*_~(".
// A bare domain or a file name ("example.com", "README.md") stays text. The
// end of an address follows GitHub's rules: trailing ?!.,:*_~ are left out,
// a ")" only when the address holds more ")" than "(", and a trailing
// "&name;" that reads as an entity.
// Example: "see www.a.org/x)." → "see " <a href="http://www.a.org/x">…</a> ")."

const SCHEME = /^(?:https?|ftp):\/\//i;
// segments of letters, digits, "_" and "-" with at least one "."
const DOMAIN = /^[\p{L}\p{N}_-]+(?:\.[\p{L}\p{N}_-]+)+/u;
const EMAIL_LOCAL_CHAR = /[A-Za-z0-9.+_-]/;
const EMAIL_DOMAIN = /^[A-Za-z0-9_-]+(?:\.[A-Za-z0-9_-]+)+/;
const PROTOCOL = /^(mailto|xmpp):/i;
const XMPP_RESOURCE = /^\/[A-Za-z0-9@.]+/;
const TRAILING_PUNCTUATION = '?!.,:*_~';
const BOUNDARY_BEFORE = /[\s*_~(]/;

// A domain GitHub links: no "_" in its last two segments.
function validDomain(domain) {
  return !domain
    .split('.')
    .slice(-2)
    .some((segment) => segment.includes('_'));
}

// The length of `link` once GitHub's trailing characters are left out. The
// parentheses are counted once and followed as characters are dropped.
function trimmedLength(link) {
  let open = 0;
  let close = 0;
  for (const char of link) {
    if (char === '(') open++;
    else if (char === ')') close++;
  }
  let end = link.length;
  for (;;) {
    const last = link[end - 1];
    if (last !== undefined && TRAILING_PUNCTUATION.includes(last)) {
      end--;
    } else if (last === ')' && close > open) {
      end--;
      close--;
    } else if (last === ';') {
      const entity = /&[A-Za-z0-9]+;$/.exec(link.slice(Math.max(0, end - 64), end));
      if (!entity) return end;
      end -= entity[0].length;
    } else {
      return end;
    }
  }
}

// An extended www or scheme address at the start of `rest`: {length, href}.
function webAddress(rest) {
  const scheme = SCHEME.exec(rest)?.[0] ?? (rest.startsWith('www.') ? '' : null);
  if (scheme === null) return null;
  const domain = DOMAIN.exec(rest.slice(scheme.length))?.[0];
  if (!domain || !validDomain(domain)) return null;
  const length = trimmedLength(/^[^\s<]*/.exec(rest)[0]);
  const text = rest.slice(0, length);
  // what is left after the trailing characters must still hold a domain
  const kept = DOMAIN.exec(text.slice(scheme.length))?.[0];
  if (!kept || !validDomain(kept)) return null;
  return { length, href: scheme ? text : `http://${text}` };
}

// The domain of an e-mail address at the start of `rest`, or null.
function emailDomain(rest) {
  const domain = EMAIL_DOMAIN.exec(rest)?.[0];
  if (!domain || /[-_]$/.test(domain)) return null;
  return domain;
}

// A mailto: or xmpp: address at the start of `rest`.
function protocolAddress(rest) {
  const protocol = PROTOCOL.exec(rest)?.[0];
  if (!protocol) return null;
  const local = /^[A-Za-z0-9.+_-]+/.exec(rest.slice(protocol.length))?.[0];
  if (!local || rest[protocol.length + local.length] !== '@') return null;
  const at = protocol.length + local.length + 1;
  const domain = emailDomain(rest.slice(at));
  if (!domain) return null;
  let length = at + domain.length;
  if (protocol.toLowerCase() === 'xmpp:') {
    const resource = XMPP_RESOURCE.exec(rest.slice(length))?.[0];
    if (resource) length += trimmedLength(resource);
  }
  return { length, href: rest.slice(0, length) };
}

function startsAfterBoundary(text, index, boundaryBefore) {
  return index === 0 ? boundaryBefore : BOUNDARY_BEFORE.test(text[index - 1]);
}

// The addresses in `text`: [{index, length, href}], in order. `boundaryBefore`
// tells whether the token's start counts as a place an address may start.
export function findAddresses(text, boundaryBefore = true) {
  const found = [];
  let index = 0;
  while (index < text.length) {
    const char = text[index];
    let address = null;
    if (
      (char === 'h' || char === 'H' || char === 'f' || char === 'F' || char === 'w')
      && startsAfterBoundary(text, index, boundaryBefore)
    ) {
      address = webAddress(text.slice(index));
    } else if (
      (char === 'm' || char === 'M' || char === 'x' || char === 'X')
      && startsAfterBoundary(text, index, boundaryBefore)
    ) {
      address = protocolAddress(text.slice(index));
    } else if (char === '@') {
      // the local part, read backwards (a regular expression anchored at the
      // end would scan from the start of the text at every "@")
      let start = index;
      const floor = found.at(-1)?.end ?? 0;
      while (start > floor && EMAIL_LOCAL_CHAR.test(text[start - 1])) start--;
      const domain = start < index && emailDomain(text.slice(index + 1));
      if (domain && startsAfterBoundary(text, start, boundaryBefore)) {
        const length = index - start + 1 + domain.length;
        found.push({ index: start, length, end: start + length, href: `mailto:${text.slice(start, start + length)}` });
        index = start + length;
        continue;
      }
    }
    if (address) {
      found.push({ index, length: address.length, end: index + address.length, href: address.href });
      index += address.length;
    } else {
      index++;
    }
  }
  return found;
}

// Whether an address may start where token `index` of `tokens` starts: at
// the start of the inline content or of a line, after white space, or after
// an emphasis or strikethrough mark.
function boundaryAt(tokens, index) {
  const before = tokens[index - 1];
  if (!before || before.type === 'softbreak' || before.type === 'hardbreak') return true;
  if (before.type === 'text') return before.content === '' || BOUNDARY_BEFORE.test(before.content.at(-1));
  return /^(em|strong|s)_(open|close)$/.test(before.type);
}

function linkTokens(state, text, address, level) {
  const open = new state.Token('link_open', 'a', 1);
  open.attrs = [['href', state.md.normalizeLink(address.href)]];
  open.level = level;
  open.markup = 'linkify';
  open.info = 'auto';
  const inner = new state.Token('text', '', 0);
  inner.content = state.md.normalizeLinkText(text);
  inner.level = level + 1;
  const close = new state.Token('link_close', 'a', -1);
  close.level = level;
  close.markup = 'linkify';
  close.info = 'auto';
  return [open, inner, close];
}

function textToken(state, content, level) {
  const token = new state.Token('text', '', 0);
  token.content = content;
  token.level = level;
  return token;
}

function linkified(state, tokens) {
  const out = [];
  let linkDepth = 0;
  for (let index = 0; index < tokens.length; index++) {
    const token = tokens[index];
    if (token.type === 'link_open') linkDepth++;
    else if (token.type === 'link_close') linkDepth--;
    else if (token.type === 'html_inline') {
      if (/^<a[>\s]/i.test(token.content)) linkDepth++;
      else if (/^<\/a\s*>/i.test(token.content)) linkDepth = Math.max(0, linkDepth - 1);
    }
    if (token.type !== 'text' || linkDepth > 0) {
      out.push(token);
      continue;
    }
    const addresses = findAddresses(token.content, boundaryAt(tokens, index)).filter((address) =>
      state.md.validateLink(state.md.normalizeLink(address.href)),
    );
    if (addresses.length === 0) {
      out.push(token);
      continue;
    }
    let at = 0;
    for (const address of addresses) {
      if (address.index > at) out.push(textToken(state, token.content.slice(at, address.index), token.level));
      out.push(...linkTokens(state, token.content.slice(address.index, address.end), address, token.level));
      at = address.end;
    }
    if (at < token.content.length) out.push(textToken(state, token.content.slice(at), token.level));
  }
  return out;
}

// markdown-it plugin: takes the place of the core linkify rule (the parser's
// own `linkify` option stays off: it links bare domains).
export function githubAutolinks(md) {
  md.core.ruler.at('linkify', (state) => {
    for (const block of state.tokens) {
      if (block.type !== 'inline' || !block.children) continue;
      if (!/[:@w]/.test(block.content)) continue;
      block.children = linkified(state, block.children);
    }
  });
}
