// GitHub's filter of raw HTML tags that would take over the rest of the
// page: their "<" is written as "&lt;", so the tag shows as text and what
// follows it renders. Left to the sanitizer, one unclosed <title> or
// <textarea> in prose took everything after it along when it was removed.
// GitHub filters title, textarea, style, xmp, iframe, noembed, noframes,
// script and plaintext; select and template are added because the
// sanitizer drops their whole content too.
const FILTERED =
  /<(\/?)(title|textarea|style|xmp|iframe|noembed|noframes|script|plaintext|select|template)(?=[\s/>]|$)/gi;

// The raw HTML `html` with the filtered tags shown as text.
// Example: filterTags('<b><title>x') → '<b>&lt;title>x'.
export function filterTags(html) {
  return html.replace(FILTERED, '&lt;$1$2');
}

// markdown-it plugin: filters every raw HTML block and inline tag.
export function githubTagFilter(md) {
  md.core.ruler.after('inline', 'github_tag_filter', (state) => {
    for (const token of state.tokens) {
      if (token.type === 'html_block') token.content = filterTags(token.content);
      else if (token.type === 'inline') {
        for (const child of token.children ?? []) {
          if (child.type === 'html_inline') child.content = filterTags(child.content);
        }
      }
    }
  });
}
