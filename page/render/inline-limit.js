// A paragraph with a pathological run of markup ("*a" repeated 200,000
// times is 100,000 <em> elements on one line) shows as the text it was
// written as. The engine lays out one paragraph's inline boxes in time that
// grows faster than their number: 100,000 of them took 19 s, the same number
// over a hundred paragraphs 0.6 s, and 400 KB of plain text 0.1 s. No real
// paragraph comes near the limit. (Backticks, "`a" repeated, made 100,000
// code spans; a run of brackets is text already.)
export const MAX_INLINE_ELEMENTS = 5000;

// markdown-it plugin: the last core rule, once every inline token is final.
export function limitInlineElements(md) {
  md.core.ruler.push('inline_element_limit', (state) => {
    for (const block of state.tokens) {
      if (block.type !== 'inline' || !block.children || block.children.length <= MAX_INLINE_ELEMENTS) continue;
      let elements = 0;
      // an element: an opening token, or one that stands alone (code, image, formula, raw tag)
      for (const child of block.children)
        if (child.nesting === 1 || (child.nesting === 0 && child.type !== 'text' && child.type !== 'softbreak'))
          elements++;
      if (elements <= MAX_INLINE_ELEMENTS) continue;
      const text = new state.Token('text', '', 0);
      text.content = block.content;
      block.children = [text];
    }
  });
}
