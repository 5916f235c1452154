import { USER_CONTENT_PREFIX } from './sanitize.js';

// Heading anchors as GitHub writes them, so links copied from a rendered
// README ("#installation", "#待辦事項") land on the same heading here.

// Everything but letters, marks, digits, the connector punctuation "_", the
// hyphen and the space is dropped; letters of every script are kept.
const DROPPED = /[^\p{L}\p{M}\p{N}\p{Pc} -]/gu;

// headingSlug(text)
//
// The anchor of a heading whose rendered text is `text`: lower-cased,
// punctuation and symbols (emoji too) dropped, each space a hyphen. Runs of
// spaces are not merged, as GitHub does not merge them.
// Example: "Hello, World!" → "hello-world"; "🎉 Party" → "-party".
export function headingSlug(text) {
  return text.toLowerCase().replace(DROPPED, '').replace(/ /g, '-');
}

// One document's anchors: the second "a" is "a-1", the third "a-2", and a
// suffixed form that a heading already took is skipped ("a", "a-1", "a" gives
// "a", "a-1", "a-2"). `taken` holds ids something else already has.
export function createSlugger(taken = new Map()) {
  return (text) => uniqueId(headingSlug(text), taken);
}

// `base`, or the first of `base-1`, `base-2`… that `taken` does not hold; the
// answer is taken from then on.
function uniqueId(base, taken) {
  let id = base;
  while (taken.has(id)) {
    const count = (taken.get(base) ?? 0) + 1;
    taken.set(base, count);
    id = `${base}-${count}`;
  }
  taken.set(id, 0);
  return id;
}

// The heading's text as the view shows it, from its inline tokens: text,
// code, emoji and escaped characters; raw HTML and images add nothing.
function inlineText(children) {
  let text = '';
  for (const child of children ?? []) {
    if (
      child.type === 'text'
      || child.type === 'text_special'
      || child.type === 'code_inline'
      || child.type === 'emoji'
    ) {
      text += child.content;
    } else if (child.type === 'softbreak' || child.type === 'hardbreak') {
      text += ' ';
    } else if (child.type === 'math_inline') {
      text += child.content;
    }
  }
  return text;
}

// The id the sanitizer gives an element whose written id is `id`.
function viewId(id) {
  return id.startsWith(USER_CONTENT_PREFIX) ? id : USER_CONTENT_PREFIX + id;
}

// The ids of the footnotes and of their references ("fn-1", "fnref-1",
// "fnref-1:1"), as the view has them.
function footnoteIds(env) {
  const ids = [];
  (env.footnotes?.list ?? []).forEach((note, index) => {
    ids.push(viewId(`fn-${index + 1}`));
    for (let sub = 0; sub < (note.count ?? 0); sub++) ids.push(viewId(`fnref-${index + 1}${sub > 0 ? `:${sub}` : ''}`));
  });
  return ids;
}

const RAW_ID = /(\sid\s*=\s*)(?:"([^"]*)"|'([^']*)'|([^\s"'=<>`]+))/gi;

// `html` (raw HTML of the document) with every id that another element
// already has numbered as a later duplicate.
function uniqueRawIds(html, taken) {
  if (!/\sid\s*=/i.test(html)) return html;
  return html.replace(RAW_ID, (whole, lead, double, single, bare) => {
    const written = double ?? single ?? bare;
    if (written === '') return whole;
    const id = uniqueId(viewId(written), taken);
    return id === viewId(written) ? whole : `${lead}"${id}"`;
  });
}

function* inlineChildren(tokens) {
  for (const token of tokens) {
    yield token;
    if (token.type === 'inline') yield* token.children ?? [];
  }
}

// markdown-it plugin: every Markdown heading gets its anchor as id. It runs
// before the typographer, so "a -- b" keeps both hyphens as GitHub does.
// Ids are unique in the whole view: footnotes keep theirs (the renderer's own
// links point at them), headings are numbered among themselves as GitHub
// numbers them, and an id written in raw HTML that is already taken is
// numbered on from there ("toolbar" after a heading "Toolbar" is "toolbar-1").
export function headingAnchors(md) {
  md.core.ruler.before('replacements', 'heading_anchors', (state) => {
    // a parse of part of a text starts from the heading ids before the part
    const taken = new Map([...(state.env.headingIdsBefore ?? []), ...footnoteIds(state.env)].map((id) => [id, 0]));
    const { tokens } = state;
    for (let index = 0; index < tokens.length; index++) {
      if (tokens[index].type !== 'heading_open') continue;
      // a heading with no text to name it by is numbered by the outline instead
      const slug = headingSlug(inlineText(tokens[index + 1]?.children));
      if (slug !== '') tokens[index].attrSet('id', uniqueId(USER_CONTENT_PREFIX + slug, taken));
    }
    for (const token of inlineChildren(tokens)) {
      if (token.type === 'html_block' || token.type === 'html_inline')
        token.content = uniqueRawIds(token.content, taken);
    }
  });
}
