import { describe, test, expect, beforeEach, vi } from 'vitest';

vi.mock('../shell/index.js', async () => await import('./support/fake-shell.js'));

vi.mock('mermaid', () => {
  const fake = {
    initialize() {},
    async run({ nodes }) {
      for (const node of nodes) node.innerHTML = '<svg viewBox="0 0 10 10"></svg>';
    },
  };
  return { default: fake };
});

import { createDocumentSanitizer, sanitizeOptions } from '../render/sanitize.js';
import hljs from 'highlight.js/lib/core';
import {
  renderMarkdown,
  renderSettled,
  completeRender,
  markdownParser,
  sanitizeDocument,
  getFrontMatterText,
  initRenderer,
} from '../render/pipeline.js';
import { clearHighlightCache, highlightAll } from '../render/highlight.js';
import { readFixtures, buildSkeleton, installLayoutFakes } from './fixtures/render/support.js';

const content = () => document.getElementById('content');

// The sanitized view of `markdown` once its code is highlighted, as every
// block is by the time the reader reaches it.
async function view(markdown) {
  const holder = document.createElement('div');
  document.body.append(holder);
  try {
    holder.innerHTML = sanitizeDocument(markdownParser.render(markdown));
    await highlightAll([holder]);
    return holder.innerHTML;
  } finally {
    holder.remove();
  }
}

describe('view HTML after sanitizing', () => {
  describe.each([
    ['parser settings', 'parser-settings.txt'],
    ['highlightFence', 'highlight-fence.txt'],
    ['hostile input', 'hostile.txt'],
  ])('%s', (_, file) => {
    test.each(readFixtures(file))('$name', async ({ input, expected }) => {
      expect((await view(input)).trim()).toBe(expected);
    });
  });
});

test("the inserted view is exactly the sanitizer's text output", async () => {
  const { readFileSync, readdirSync, existsSync } = await import('node:fs');
  // the team's shared sample documents sit beside the repository when present
  const corpus = new URL('../../tests/corpus/', import.meta.url);
  const texts = [
    ...['parser-settings.txt', 'highlight-fence.txt', 'hostile.txt'].flatMap((f) =>
      readFixtures(f).map((c) => c.input),
    ),
    ...(existsSync(corpus)
      ? readdirSync(corpus)
          .filter((f) => f.endsWith('.md'))
          .map((f) => readFileSync(new URL(f, corpus), 'utf8'))
      : []),
  ];
  const probe = document.createElement('div');
  // the document profile's hooks, with the options given per call
  const purify = createDocumentSanitizer(window);
  purify.clearConfig();
  for (const text of texts) {
    const html = markdownParser.render(text);
    probe.replaceChildren(purify.sanitize(html, { ...sanitizeOptions, RETURN_DOM_FRAGMENT: true }));
    // the same DOM: the sanitizer hands back markup without "<" as it came
    const inserted = document.createElement('div');
    inserted.innerHTML = sanitizeDocument(html);
    expect(probe.innerHTML).toBe(inserted.innerHTML);
  }
});

describe('highlightFence', () => {
  beforeEach(() => clearHighlightCache());

  test('falls back to escaped plain code when highlight.js throws', async () => {
    const spy = vi.spyOn(hljs, 'highlight').mockImplementation(() => {
      throw new Error('boom');
    });
    try {
      expect(await view('```js\na < b\n```\n')).toBe('<pre class="hljs"><code>a &lt; b\n</code></pre>\n');
      expect(spy).toHaveBeenCalledTimes(1);
    } finally {
      spy.mockRestore();
    }
  });

  test('always names the language and never asks for automatic detection', async () => {
    const highlight = vi.spyOn(hljs, 'highlight');
    const auto = vi.spyOn(hljs, 'highlightAuto');
    try {
      await view('```ts extra words\nlet a: number;\n```\n\n```\nplain\n```\n');
      expect(auto).not.toHaveBeenCalled();
      expect(highlight).toHaveBeenCalledTimes(1);
      expect(highlight.mock.calls[0][1]).toEqual({ language: 'typescript', ignoreIllegals: true });
    } finally {
      highlight.mockRestore();
      auto.mockRestore();
    }
  });

  test('reused blocks are identical to fresh ones and follow edits of the code', async () => {
    installLayoutFakes();
    buildSkeleton();
    initRenderer();
    const first = '```js\nlet a = 1;\n```\n\n```css\nlet a = 1;\n```\n';
    await renderMarkdown(first);
    await completeRender();
    const fresh = content().innerHTML;
    expect(fresh).toContain('hljs-keyword');
    const highlight = vi.spyOn(hljs, 'highlight');
    try {
      await renderMarkdown(first, true);
      expect(content().innerHTML).toBe(fresh);
      expect(highlight).not.toHaveBeenCalled(); // the live-preview re-render highlighted nothing again

      await renderMarkdown('```js\nlet a = 2;\n```\n\n```css\nlet a = 1;\n```\n', true);
      await completeRender();
      expect(highlight).toHaveBeenCalledTimes(1);
      expect(content().querySelector('pre code').textContent).toBe('let a = 2;\n');
      // same code, other language: its own markup, not the js block's
      expect(content().querySelectorAll('pre code')[1].innerHTML).not.toContain('hljs-keyword');
    } finally {
      highlight.mockRestore();
    }
  });
});

describe('renderMarkdown', () => {
  beforeEach(() => {
    installLayoutFakes();
    buildSkeleton();
    initRenderer();
  });

  test('empty text gives an empty view, no card and no outline', async () => {
    document.getElementById('layout').classList.add('has-toc');
    content().innerHTML = '<h1>old</h1>';
    await renderMarkdown('');
    expect(content().innerHTML).toBe('');
    expect(document.getElementById('layout').classList.contains('has-toc')).toBe(false);
  });

  test('runs every decoration over the new content, card first', async () => {
    await renderMarkdown(
      [
        '---',
        'title: Card',
        '---',
        '# One',
        '```js',
        'x()',
        '```',
        '',
        '```Mermaid',
        'graph',
        '```',
        '',
        '    indented',
        '',
        '## Two',
        '',
        '| a |',
        '|---|',
        '| 1 |',
        '',
        '```mermaid',
        'graph TD; A-->B',
        '```',
        '',
      ].join('\n'),
    );
    const root = content();
    expect(root.firstElementChild.className).toBe('fm-card');
    expect(root.querySelectorAll('pre.hljs.has-copy > .copy-btn')).toHaveLength(2); // js and "Mermaid"
    expect(root.querySelector('pre:not(.hljs) .copy-btn')).toBeNull(); // indented block and diagram
    expect(root.querySelector('.md-table-wrap > table th.has-resizer > .col-resizer')).not.toBeNull();
    expect([...document.querySelectorAll('#toc a')].map((a) => a.textContent)).toEqual(['One', 'Two']);
    // the diagram waits for the reader to come near it
    await completeRender();
    expect(root.querySelector('pre.mermaid.mermaid-zoomable svg')).not.toBeNull();
  });

  test("keepScroll keeps the reader's position; without it the view starts at the top", async () => {
    let scrollTop = 0;
    Object.defineProperty(content(), 'scrollTop', {
      get: () => scrollTop,
      set: (v) => {
        scrollTop = v;
      },
    });
    scrollTop = 420;
    await renderMarkdown('# a\n\ntext', true);
    expect(scrollTop).toBe(420);
    await renderMarkdown('# a\n\ntext');
    expect(scrollTop).toBe(0);
  });

  test('frontMatterText describes the latest parse', async () => {
    await renderMarkdown('---\na: 1\n---\ntext');
    expect(getFrontMatterText()).toBe('a: 1');
    await renderMarkdown('text');
    expect(getFrontMatterText()).toBe('');
  });

  // A block put in between two keystrokes is laid out in the second one's
  // task: while text is being typed, the blocks still to come wait.
  test('the blocks still to come wait while text is typed, then go in as the whole render', async () => {
    const text = Array.from(
      { length: 400 },
      (_, i) => `Paragraph ${i} of a long document, ${'words '.repeat(30)}`,
    ).join('\n\n');
    const editor = document.getElementById('editor');
    const type = () => editor.dispatchEvent(new Event('input', { bubbles: true }));
    const tasks = async (count) => {
      for (let done = 0; done < count; done++)
        await new Promise((resolve) => {
          setTimeout(resolve, 0);
        });
    };
    await renderMarkdown(text);
    type();
    expect(content().hasAttribute('data-filling')).toBe(true);
    const shown = content().childElementCount;
    for (let key = 0; key < 8; key++) {
      await tasks(5);
      expect(content().childElementCount).toBe(shown);
      type();
    }
    await renderSettled();
    expect(content().hasAttribute('data-filling')).toBe(false);
    expect(content().innerHTML).toBe(await view(text));
  }, 30_000);

  test('the task boxes can be ticked; nothing else reacts', async () => {
    await renderMarkdown('- [ ] task\n');
    const box = content().querySelector('input.task-list-item-checkbox');
    expect(box.disabled).toBe(false);
    box.click();
    expect(box.checked).toBe(true);
  });
});
