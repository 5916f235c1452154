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
// "a", "a-1", "a-2").
export function createSlugger() {
  const taken = new Map();
  return (text) => {
    const base = headingSlug(text);
    let slug = base;
    while (taken.has(slug)) {
      const count = taken.get(base) + 1;
      taken.set(base, count);
      slug = `${base}-${count}`;
    }
    taken.set(slug, 0);
    return slug;
  };
}

// The heading's text as the view shows it, from its inline tokens: text,
// code, emoji and escaped characters; raw HTML and images add nothing.
function inlineText(children) {
  let text = '';
  for (const child of children ?? []) {
    if (child.type === 'text' || child.type === 'text_special' || child.type === 'code_inline' || child.type === 'emoji') {
      text += child.content;
    } else if (child.type === 'softbreak' || child.type === 'hardbreak') {
      text += ' ';
    } else if (child.type === 'math_inline') {
      text += child.content;
    }
  }
  return text;
}

// markdown-it plugin: every Markdown heading gets its anchor as id. It runs
// before the typographer, so "a -- b" keeps both hyphens as GitHub does.
export function headingAnchors(md) {
  md.core.ruler.before('replacements', 'heading_anchors', (state) => {
    const slug = createSlugger();
    const { tokens } = state;
    for (let index = 0; index < tokens.length; index++) {
      if (tokens[index].type !== 'heading_open') continue;
      // a heading with no text to name it by is numbered by the outline instead
      const id = slug(inlineText(tokens[index + 1]?.children));
      if (id !== '') tokens[index].attrSet('id', id);
    }
  });
}
