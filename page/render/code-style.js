// The colours of highlighted code: highlight.js's own github / github-dark
// styles, with the light style's faintest colours (below 4.5:1 on the code
// background) darkened to GitHub's current values. The view and the HTML
// export use the same text.
import githubStyle from 'highlight.js/styles/github.min.css?raw';
import githubDarkStyle from 'highlight.js/styles/github-dark.min.css?raw';

export const LIGHT_CODE_FIXES =
  '\n.hljs-doctag,.hljs-keyword,.hljs-template-tag,.hljs-template-variable,.hljs-type,.hljs-variable.language_{color:#cf222e}'
  + '.hljs-built_in,.hljs-symbol{color:#953800}.hljs-comment,.hljs-code,.hljs-formula{color:#57606a}'
  + '.hljs-name,.hljs-quote,.hljs-selector-tag,.hljs-selector-pseudo,.hljs-addition{color:#116329}\n';

export function codeStyleText(dark) {
  return dark ? githubDarkStyle : githubStyle + LIGHT_CODE_FIXES;
}
