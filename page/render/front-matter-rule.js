// A leading "---" opens front matter only when a closing line follows. Without
// one, markdown-it-front-matter would take the whole rest of the document as
// metadata and the view would stay blank; the text is then read as it would
// be without front matter at all (a rule, then the text).
const CLOSING_LINE = /^ {0,3}(-{3,})[ \t]*$/;

// True when `src`, whose first line is a run of `count` dashes, has a later
// line of at least that many dashes (and nothing but spaces after them) or a
// line "...", which the front-matter plugin also accepts as its end.
function hasClosingLine(src, count) {
  const lines = src.split('\n');
  for (let index = 1; index < lines.length; index++) {
    const line = lines[index];
    if (line === '...') return true;
    const match = CLOSING_LINE.exec(line);
    if (match && match[1].length >= count) return true;
  }
  return false;
}

// markdown-it plugin, used after markdown-it-front-matter: wraps its rule.
export function closedFrontMatterOnly(md) {
  const rules = md.block.ruler.__rules__;
  const entry = rules.find((rule) => rule.name === 'front_matter');
  if (!entry) throw new Error('front matter rule missing');
  const original = entry.fn;
  md.block.ruler.at(
    'front_matter',
    (state, startLine, endLine, silent) => {
      if (startLine !== 0) return original(state, startLine, endLine, silent);
      const first = /^-*/.exec(state.src)[0].length;
      if (first >= 3 && !hasClosingLine(state.src, first)) return false;
      return original(state, startLine, endLine, silent);
    },
    { alt: entry.alt },
  );
}

// markdown-it plugin, used after markdown-it-front-matter, which hands the
// front matter's text only to a callback given once per parser: every parse
// would write the same place. This leaves it in the parse's own `env` instead,
// as `env.frontMatter` (absent when the document has none), where the caller
// reads it with the parse's other facts (`references`, `footnotes`). The rule
// matches only on the first line, so its token can only come first.
export function frontMatterInEnv(md) {
  md.core.ruler.after('block', 'front_matter_env', (state) => {
    const first = state.tokens[0];
    if (first?.type === 'front_matter') state.env.frontMatter = first.meta;
  });
}
