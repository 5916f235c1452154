// Runs in the engine: renderMarkdown against bare markdown-it + innerHTML on the
// documents the runner serves, and publishes the figures on window.benchResult.
import MarkdownIt from 'markdown-it';
import taskLists from 'markdown-it-task-lists';
import frontMatter from 'markdown-it-front-matter';
import hljs from 'highlight.js';
import { renderMarkdown, initRenderer, markdownParser, sanitizeDocument } from '../../page/render/pipeline.js';
import { clearHighlightCache, highlightFence } from '../../page/render/highlight.js';
import { forgetContentBlocks } from '../../page/render/content-blocks.js';
import { resolveLocalImages, addCopyButtons, makeTablesResizable } from '../../page/render/decorations.js';
import { buildOutline } from '../../page/render/outline.js';
import { lockUnplacedTasks } from '../../page/render/task-lines.js';
import { addHeadingAnchors } from '../../page/render/heading-links.js';
import { PATHOLOGICAL_INPUTS } from '../../page/tests/fixtures/render/pathological.js';

const params = new URLSearchParams(location.search);
const RUNS = Number(params.get('runs') || 10);

// The same settings as the renderer's parser, highlighting every block afresh.
const bare = new MarkdownIt('default', {
  html: true,
  linkify: true,
  typographer: true,
  highlight(code, language) {
    const escape = bare.utils.escapeHtml;
    if (language === 'mermaid') return `<pre class="mermaid">${escape(code)}</pre>`;
    if (language && hljs.getLanguage(language)) {
      try {
        return `<pre class="hljs"><code>${hljs.highlight(code, { language, ignoreIllegals: true }).value}</code></pre>`;
      } catch {
        /* plain below */
      }
    }
    return `<pre class="hljs"><code>${escape(code)}</code></pre>`;
  },
})
  .use(taskLists, { enabled: true, label: true })
  .use(frontMatter, () => {})
  .disable('lheading');

// The page's parser as it was before the Markdown extensions, with the page's
// own fence callback, so the "parse" columns differ by the plugins alone.
const beforeExtensions = new MarkdownIt('default', {
  html: true,
  linkify: true,
  typographer: true,
  highlight: highlightFence,
})
  .use(taskLists, { enabled: true, label: true })
  .use(frontMatter, () => {})
  .disable('lheading');

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// Every timed part ends with the new document laid out (reading offsetHeight):
// renderMarkdown lays it out itself when it sets the scroll offset, while bare
// innerHTML would leave that work to the next frame. The previous run's layout
// is flushed outside the timed part.
const settle = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));

async function measure(name, text) {
  const bareTarget = document.getElementById('bare');
  const content = document.getElementById('content');
  const times = { bare: [], bareScript: [], cold: [], warm: [], parseBare: [], parsePage: [] };
  for (let run = 0; run < RUNS; run++) {
    // parser alone, with and without the extensions, both highlighting afresh
    await settle();
    clearHighlightCache();
    let parseStart = performance.now();
    beforeExtensions.render(text);
    times.parseBare.push(performance.now() - parseStart);
    clearHighlightCache();
    parseStart = performance.now();
    markdownParser.render(text);
    times.parsePage.push(performance.now() - parseStart);

    bareTarget.textContent = '';
    void bareTarget.offsetHeight;
    await settle();
    let start = performance.now();
    bareTarget.innerHTML = bare.render(text);
    times.bareScript.push(performance.now() - start);
    void bareTarget.offsetHeight;
    times.bare.push(performance.now() - start);
    bareTarget.textContent = '';

    // Cold: nothing highlighted, sanitized or kept from an earlier render.
    clearHighlightCache();
    forgetContentBlocks();
    content.textContent = '';
    void content.offsetHeight;
    await settle();
    start = performance.now();
    await renderMarkdown(text);
    void content.offsetHeight;
    times.cold.push(performance.now() - start);

    // a live-preview render of the same text: every block is kept as it is
    void content.offsetHeight;
    await settle();
    start = performance.now();
    await renderMarkdown(text, true);
    void content.offsetHeight;
    times.warm.push(performance.now() - start);
  }
  const bareMs = median(times.bare);
  return {
    name,
    chars: text.length,
    bareMs,
    bareScriptMs: median(times.bareScript),
    coldMs: median(times.cold),
    warmMs: median(times.warm),
    coldRatio: median(times.cold) / bareMs,
    warmRatio: median(times.warm) / bareMs,
    parseBareMs: median(times.parseBare),
    parsePageMs: median(times.parsePage),
  };
}

// Where a cold render's time goes, piece by piece (?profile=1).
async function profile(text) {
  const content = document.getElementById('content');
  const rows = {};
  const time = (name, fn) => {
    const t = performance.now();
    const result = fn();
    (rows[name] ??= []).push(performance.now() - t);
    return result;
  };
  for (let run = 0; run < RUNS; run++) {
    // Cold: nothing highlighted, sanitized or kept from an earlier render.
    clearHighlightCache();
    forgetContentBlocks();
    content.textContent = '';
    void content.offsetHeight;
    await settle();
    const html = time('parse + highlight', () => markdownParser.render(text));
    const clean = time('sanitize', () => sanitizeDocument(html));
    time('innerHTML', () => {
      content.innerHTML = clean;
    });
    time('resolveLocalImages', resolveLocalImages);
    time('addCopyButtons', addCopyButtons);
    time('makeTablesResizable', makeTablesResizable);
    time('lockUnplacedTasks', lockUnplacedTasks);
    time('addHeadingAnchors', addHeadingAnchors);
    time('buildOutline', buildOutline);
    time('layout', () => content.offsetHeight);
  }
  return Object.entries(rows).map(([name, values]) => [name, median(values)]);
}

async function main() {
  initRenderer();
  if (params.get('profile')) {
    const documents = await (await fetch('/documents.json')).json();
    const text = await (await fetch(documents.at(-1).url)).text();
    window.benchResult = { runs: RUNS, engine: navigator.userAgent, results: [], profile: await profile(text) };
    return;
  }
  const documents = await (await fetch('/documents.json')).json();
  const results = [];
  for (const { name, url } of documents) {
    const text = await (await fetch(url)).text();
    results.push(await measure(name, text));
  }
  // hostile inputs: one render each (three, median), to show they stay prompt
  const pathological = [];
  for (const { name, text } of PATHOLOGICAL_INPUTS) {
    const times = [];
    for (let run = 0; run < 3; run++) {
      document.getElementById('content').textContent = '';
      await settle();
      const start = performance.now();
      await renderMarkdown(text);
      void document.getElementById('content').offsetHeight;
      times.push(performance.now() - start);
    }
    pathological.push([name, median(times)]);
  }
  window.benchResult = { runs: RUNS, engine: navigator.userAgent, results, pathological };
}

main().catch((error) => {
  window.benchResult = { error: String(error?.stack ?? error) };
});
