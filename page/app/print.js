// Printing the document (and so a PDF, through the print dialog's "Print to
// File"). The print style sheet leaves only the document itself on paper.
import { webview } from '../shell/index.js';
import { renderMarkdown, completeRender } from '../render/pipeline.js';
import { getCurrentPath, getEditMode, getEditorText } from './document.js';
import { showToast } from './toast.js';
import { t } from './i18n.js';

// The tallest block a heading asks to keep with it, in CSS pixels: more
// than half a page would leave the page before it mostly empty.
export const KEEP_NEXT_LIMIT_PX = 520;
const HEADINGS = 'h1, h2, h3, h4, h5, h6';
let unmarkHeadings = () => {};

// The block after `heading` in reading order, within #content.
function blockAfter(heading, content) {
  for (let node = heading; node && node !== content; node = node.parentElement) {
    if (node.nextElementSibling) return node.nextElementSibling;
  }
  return null;
}

// Asks each heading to keep with the block after it on paper: the print
// style sheet reserves --keep-next below the heading, which a page break
// cannot split from it. Answers the function that takes the marks away.
export function keepHeadingsWithNext(content) {
  const marked = [];
  for (const heading of content.querySelectorAll(HEADINGS)) {
    const next = blockAfter(heading, content);
    if (!next) continue;
    const gap = next.getBoundingClientRect().top - heading.getBoundingClientRect().bottom;
    const height = Math.min(KEEP_NEXT_LIMIT_PX, Math.max(0, gap) + next.getBoundingClientRect().height);
    if (!(height > 0)) continue;
    heading.style.setProperty('--keep-next', `${Math.round(height)}px`);
    marked.push(heading);
  }
  return () => {
    for (const heading of marked) {
      heading.style.removeProperty('--keep-next');
      if (heading.getAttribute('style') === '') heading.removeAttribute('style');
    }
  };
}

// Prints the view of the open document; in edit mode the editor's text is
// rendered first, so the paper shows what the editor holds.
export async function printDocument() {
  if (getCurrentPath() === null && !getEditMode()) {
    showToast(t('toast.noFile'));
    return;
  }
  if (getEditMode()) await renderMarkdown(getEditorText(), true);
  try {
    // paper shows the whole document: the blocks still going in and the
    // diagrams that wait for the reader to come near
    await completeRender();
    // The shell answers before the pages are laid out, so the marks stay
    // until the next print measures again (the screen never reads them).
    unmarkHeadings();
    unmarkHeadings = keepHeadingsWithNext(document.getElementById('content'));
    await webview.print();
  } catch (error) {
    showToast(t('toast.printFailed', { error: String(error) }));
  }
}

export function initPrint() {
  document.getElementById('print-btn').addEventListener('click', () => {
    printDocument().catch((error) => console.error('print failed', error));
  });
}
