// Strikethrough as GitHub writes it: a run of one or two tildes opens or
// closes (by the same flanking rules as emphasis), a closer matches only an
// opener of its own length, and three or more tildes are plain text.
// Example: "~a~ ~~b~~ ~~~c~~~" → <del>a</del> <del>b</del> ~~~c~~~.
// markdown-it's own rule takes only "~~", and markdown-it-sub read "~a~" as
// a subscript, which GitHub never shows (raw <sub> still gives one).
const TILDE = 0x7e;
// the two lengths are told apart as two markers, so that balancing the
// delimiters never pairs "~" with "~~"
const SINGLE = TILDE;
const DOUBLE = TILDE + 0x10000;

function tokenize(state, silent) {
  if (silent || state.src.charCodeAt(state.pos) !== TILDE) return false;
  const scanned = state.scanDelims(state.pos, true);
  const { length } = scanned;
  const token = state.push('text', '', 0);
  token.content = '~'.repeat(length);
  if (length <= 2) {
    state.delimiters.push({
      marker: length === 1 ? SINGLE : DOUBLE,
      length: 0, // no "rule of 3": that is emphasis's
      token: state.tokens.length - 1,
      end: -1,
      open: scanned.can_open,
      close: scanned.can_close,
    });
  }
  state.pos += length;
  return true;
}

function pairUp(state, delimiters) {
  for (const opener of delimiters) {
    if ((opener.marker !== SINGLE && opener.marker !== DOUBLE) || opener.end === -1) continue;
    const markup = opener.marker === SINGLE ? '~' : '~~';
    const closer = delimiters[opener.end];
    Object.assign(state.tokens[opener.token], { type: 's_open', tag: 'del', nesting: 1, markup, content: '' });
    Object.assign(state.tokens[closer.token], { type: 's_close', tag: 'del', nesting: -1, markup, content: '' });
  }
}

function postProcess(state) {
  pairUp(state, state.delimiters);
  for (const meta of state.tokens_meta) {
    if (meta?.delimiters) pairUp(state, meta.delimiters);
  }
}

// markdown-it plugin: replaces the default strikethrough rule.
export function githubStrikethrough(md) {
  md.inline.ruler.at('strikethrough', tokenize);
  md.inline.ruler2.at('strikethrough', postProcess);
}
