// Footnotes as GitHub shows them: the reference is the bare number, raised
// ("1", not "[1]"), the anchors are "fn-1" and "fnref-1", and the notes follow
// the text in a section of their own, without a separating rule.
export function githubFootnotes(md) {
  const { rules } = md.renderer;
  rules.footnote_anchor_name = (tokens, index) => `-${tokens[index].meta.id + 1}`;
  rules.footnote_caption = (tokens, index) => {
    const { id, subId } = tokens[index].meta;
    return subId > 0 ? `${id + 1}:${subId}` : String(id + 1);
  };
  rules.footnote_block_open = () => '<section class="footnotes">\n<ol class="footnotes-list">\n';
  md.core.ruler.after('footnote_tail', 'footnote_levels', nestFootnoteTokens);
}

// The plugin appends the notes' tokens all at level 0. The renderer does not
// mind, but the view is updated block by block, and a block ends at a level-0
// token that opens nothing: the notes must be one block, nested as written.
function nestFootnoteTokens(state) {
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
