// Footnotes as GitHub shows them: the reference is the bare number, raised
// ("1", not "[1]"), the same number each time a note is referred to again,
// labels match whatever their case ("[^Note]" finds "[^note]:"), the anchors
// are "fn-1" and "fnref-1", and the notes follow the text in a section of
// their own, without a separating rule.
export function githubFootnotes(md) {
  const { rules } = md.renderer;
  rules.footnote_anchor_name = (tokens, index) => `-${tokens[index].meta.id + 1}`;
  rules.footnote_caption = (tokens, index) => String(tokens[index].meta.id + 1);
  rules.footnote_block_open = () => '<section class="footnotes">\n<ol class="footnotes-list">\n';
  const fold = md.utils.normalizeReference;
  md.core.ruler.after('block', 'footnote_labels', (state) => foldDefinitionLabels(state, fold));
  md.core.ruler.before('footnote_tail', 'footnote_reference_labels', (state) => foldReferenceLabels(state, fold));
  md.core.ruler.before('footnote_tail', 'footnote_tail_appends', appendInPlace);
  md.core.ruler.after('footnote_tail', 'footnote_levels', nestFootnoteTokens);
}

// The plugin keys notes by their label as written, in `env.footnotes.refs`
// (":label") and in the definitions' tokens. Once the blocks are read, both
// are keyed by the folded label, and the references, read after, look labels
// up through a view that folds them too.
function foldDefinitionLabels(state, fold) {
  const refs = state.env.footnotes?.refs;
  if (!refs) return;
  for (const token of state.tokens) {
    if (token.type === 'footnote_reference_open') token.meta.label = fold(token.meta.label);
  }
  const folded = {};
  const key = (name) => (typeof name === 'string' && name.startsWith(':') ? `:${fold(name.slice(1))}` : name);
  // the first definition of a label is the one that counts, as for links
  for (const [name, value] of Object.entries(refs)) if (!(key(name) in folded)) folded[key(name)] = value;
  state.env.footnotes.refs = new Proxy(folded, {
    get: (target, name) => target[key(name)],
    set: (target, name, value) => {
      target[key(name)] = value;
      return true;
    },
    has: (target, name) => key(name) in target,
  });
}

// The notes' list holds each note's label as its first reference wrote it;
// the tail finds the definition's tokens by it.
function foldReferenceLabels(state, fold) {
  for (const note of state.env.footnotes?.list ?? []) {
    if (note.label !== undefined) note.label = fold(note.label);
  }
}

// markdown-it-footnote (4.0) appends each note to the token list with
// `tokens = tokens.concat(note)`, which copies the whole list once per note:
// 10,000 notes took seconds. While its rule runs, the list is one whose concat
// appends in place (its filter keeps the kind, as filter does for subclasses).
// Delete when the plugin pushes the notes instead.
class AppendingTokens extends Array {
  concat(...items) {
    for (const item of items) {
      if (Array.isArray(item)) for (const token of item) this.push(token);
      else this.push(item);
    }
    return this;
  }
}

function appendInPlace(state) {
  if (state.env.footnotes) state.tokens = AppendingTokens.from(state.tokens);
}

// The plugin appends the notes' tokens all at level 0. The renderer does not
// mind, but the view is updated block by block, and a block ends at a level-0
// token that opens nothing: the notes must be one block, nested as written.
function nestFootnoteTokens(state) {
  if (state.tokens instanceof AppendingTokens) state.tokens = Array.from(state.tokens);
  const { tokens } = state;
  const start = tokens.findIndex((token) => token.type === 'footnote_block_open');
  if (start < 0) return;
  let level = 0;
  for (let index = start; index < tokens.length; index++) {
    const token = tokens[index];
    if (token.nesting < 0) level--;
    token.level = level;
    if (token.nesting > 0) level++;
  }
}
