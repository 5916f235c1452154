// Emoji codes only as whole words: ":b:" inside "a::b::c", a C++ scope or an
// IPv6 address is text, as on GitHub. markdown-it-emoji finds a code
// anywhere; this rule, run after it, gives back the codes that touch a
// letter, a digit, "_" or another ":".
const WORD_EDGE = /[\p{L}\p{N}_:]/u;

function touchesWord(children, index) {
  const before = children[index - 1];
  const after = children[index + 1];
  return (
    (before?.type === 'text' && WORD_EDGE.test(before.content.at(-1) ?? ''))
    || (after?.type === 'text' && WORD_EDGE.test(after.content[0] ?? ''))
  );
}

// markdown-it plugin, used after markdown-it-emoji.
export function wholeWordEmoji(md) {
  md.core.ruler.after('emoji', 'emoji_whole_words', (state) => {
    for (const block of state.tokens) {
      if (block.type !== 'inline' || !block.children) continue;
      const { children } = block;
      for (let index = 0; index < children.length; index++) {
        const token = children[index];
        if (token.type !== 'emoji' || !touchesWord(children, index)) continue;
        // a plain text token again; the typographer and text_join see text
        token.type = 'text';
        token.content = `:${token.markup}:`;
        token.markup = '';
      }
    }
  });
}
