// A parsed document as the block planner takes it: its top-level pieces, each
// with its markup. Uses no DOM and keeps no state, so the parse can run on the
// page or in a worker and hand the same pieces over.

// One token of a stream, written exactly as markdown-it's own render loop
// writes it: rules may look at the neighbouring tokens, so it gets the whole list.
function renderOneToken(md, tokens, index, env) {
  const { renderer, options } = md;
  const token = tokens[index];
  if (token.type === 'inline') return renderer.renderInline(token.children, options, env);
  const rule = renderer.rules[token.type];
  return rule !== undefined
    ? rule(tokens, index, options, env, renderer)
    : renderer.renderToken(tokens, index, options, env);
}

// The task-list plugin writes a task item's box and the label around its text
// as inline HTML tokens of its own: the first two and the last of the item's
// inline children (put before and after whatever the document wrote there).
// They are the renderer's markup, balanced, not the document's raw HTML.
function taskListOwn(tokens, index, children, position) {
  const item = tokens[index - 2];
  if (item?.type !== 'list_item_open' || !(item.attrGet('class') ?? '').split(' ').includes('task-list-item'))
    return false;
  const { content } = children[position];
  if (position === 0 || position === 1)
    return content === '<label>' || content.startsWith('<input class="task-list-item-checkbox"');
  return position === children.length - 1 && content === '</label>' && children[0].content === '<label>';
}

function holdsRawHtml(tokens, index) {
  const { children } = tokens[index];
  return (
    children?.some((child, position) => child.type === 'html_inline' && !taskListOwn(tokens, index, children, position))
    ?? false
  );
}

// renderedPieces(md, tokens, env)
//
// Top-level pieces of `md`'s parse `tokens` (with the parse's `env`), in order,
// as `{ html, raw, line }`: every piece ends at a level-0 token that does not
// open anything. Each token is written in the context of the whole stream, so
// the pieces' `html` joins to exactly `md.renderer.render(tokens, …)`. `raw`
// marks pieces with raw HTML, the only markup that can leave the HTML parser
// in another state; `line` is the 0-based source line of the piece's first
// token that writes markup (null when none has a position).
// Example: "# A\n\ntext\n" gives [{ html: '<h1 id="a">A</h1>\n', raw: false, line: 0 },
// { html: '<p>text</p>\n', raw: false, line: 2 }].
export function renderedPieces(md, tokens, env) {
  const pieces = [];
  let html = '';
  let raw = false;
  let line = null;
  for (let index = 0; index < tokens.length; index++) {
    const token = tokens[index];
    const written = renderOneToken(md, tokens, index, env);
    if (line === null && written !== '' && token.map) [line] = token.map;
    html += written;
    if (token.type === 'html_block') raw = true;
    else if (token.type === 'inline' && holdsRawHtml(tokens, index)) raw = true;
    if (token.level !== 0 || token.nesting === 1) continue;
    pieces.push({ html, raw, line });
    html = '';
    raw = false;
    line = null;
  }
  if (html !== '' || raw) pieces.push({ html, raw: true, line });
  return pieces;
}

// The markup of the whole document the pieces came from.
export function piecesMarkup(pieces) {
  return pieces.map((piece) => piece.html).join('');
}
