// The document renderer in the real window: what needs the engine's layout,
// clipboard, observers and the diagram library.
import { describe, test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, readdirSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchApp, waitFor } from './harness.js';
import { startEngine } from '../bench/render-bench/engine.js';

// A 1×1 PNG, for images whose file names need decoding.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==',
  'base64',
);

const filler = (n) =>
  Array.from(
    { length: n },
    (_, i) => `Filler paragraph ${i} with enough words to take a line or two of the view.`,
  ).join('\n\n');

const DOCUMENT = [
  '# Render check',
  '',
  '```js',
  'const a = "<b>";',
  'console.log(a);',
  '```',
  '',
  '| Name | Value | Note |',
  '|---|---|---|',
  '| alpha | 1 | first row |',
  '',
  '![space](<my pic.png>) ![umlaut](bild-ü.png)',
  '',
  ...[1, 2, 3, 4, 5].flatMap((n) => [`## Section ${n}`, '', filler(12), '']),
  '<details><summary>outer</summary>',
  '',
  '<details><summary>inner</summary>',
  '',
  '## Deep heading',
  '',
  'hidden text',
  '',
  '</details>',
  '',
  '</details>',
  '',
  filler(12),
  '',
].join('\n');

// Pointer actions in viewport coordinates.
async function pointer(app, steps) {
  const actions = steps.map(([type, x, y]) =>
    type === 'move'
      ? { type: 'pointerMove', duration: 0, origin: 'viewport', x: Math.round(x), y: Math.round(y) }
      : { type: type === 'down' ? 'pointerDown' : 'pointerUp', button: 0 },
  );
  await app.wd('POST', '/actions', {
    actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }],
  });
}

const rectOf = (app, css) =>
  app.execute(
    'const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height };',
    css,
  );

describe('a document in the real window', () => {
  let app;
  before(async () => {
    app = await launchApp({
      args: ['@/doc.md'],
      files: { 'doc.md': DOCUMENT, 'my pic.png': PNG, 'bild-ü.png': PNG },
    });
    await waitFor(() => app.execute('return document.querySelectorAll("#toc .toc-link").length > 0'), {
      what: 'the rendered document',
    });
  });
  after(async () => {
    await app?.close();
  });

  test('images with spaces and non-ASCII names load from the document folder', async () => {
    await waitFor(() => app.execute('return [...document.querySelectorAll("#content img")].every((i) => i.complete)'), {
      what: 'images',
    });
    const sizes = await app.execute(
      'return [...document.querySelectorAll("#content img")].map((i) => [i.alt, i.naturalWidth])',
    );
    assert.deepEqual(sizes, [
      ['space', 1],
      ['umlaut', 1],
    ]);
  });

  test('the copy button puts exactly the code text on the clipboard', async () => {
    await app.execute('document.querySelector("pre.hljs").scrollIntoView({ block: "center" })');
    await app.click('pre.hljs .copy-btn');
    await waitFor(() => app.execute('return document.querySelector("pre.hljs .copy-btn").textContent === "✓"'), {
      what: 'the ✓ mark',
    });
    // read the clipboard back by pasting it into a text area of our own
    await app.execute(`const area = document.createElement('textarea');
      area.id = 'paste-probe'; area.style.cssText = 'position:fixed;top:0;left:0;z-index:999';
      document.body.append(area); area.focus();`);
    await app.pressKeys('Control', 'v');
    const pasted = await waitFor(() => app.execute('return document.getElementById("paste-probe").value'), {
      what: 'the pasted text',
    });
    await app.execute('document.getElementById("paste-probe").remove()');
    assert.equal(pasted, 'const a = "<b>";\nconsole.log(a);\n');
  });

  test('a column drag stops at 40 px, keeps the table width the sum, and is stored', async () => {
    await app.execute('document.querySelector("table").scrollIntoView({ block: "center" })');
    const handle = await rectOf(app, 'thead th:first-child .col-resizer');
    const x = handle.x + handle.width / 2;
    const y = handle.y + handle.height / 2;
    await pointer(app, [['move', x, y], ['down'], ['move', x - 30, y], ['move', 1, y]]);
    const during = await app.execute(`const t = document.querySelector('table');
      const cols = [...t.querySelectorAll('col')].map((c) => parseFloat(c.style.width));
      return { cols, table: parseFloat(t.style.width), resizing: document.body.classList.contains('col-resizing') };`);
    await pointer(app, [['up']]);
    assert.equal(during.cols[0], 40);
    assert.equal(
      during.table,
      during.cols.reduce((a, b) => a + b, 0),
    );
    assert.equal(during.resizing, true);
    const th = await rectOf(app, 'thead th:first-child');
    assert.ok(Math.abs(th.width - 40) < 1.5, `rendered header width ${th.width}`);
    const stored = await app.execute(
      `return Object.keys(localStorage).filter((k) => k.startsWith('colw:')).map((k) => [k, localStorage.getItem(k)])`,
    );
    assert.equal(stored.length, 1);
    assert.match(stored[0][0], /^colw:\/.*\/doc\.md::0$/);
    assert.deepEqual(JSON.parse(stored[0][1]), during.cols.map(Math.round));
  });

  test('the outline marks the heading that scrolls into the top fifth', async () => {
    for (const n of [4, 2]) {
      // down, then up
      await app.execute(
        `const content = document.getElementById('content');
        const heading = [...content.querySelectorAll('h2')].find((h) => h.textContent === 'Section ' + arguments[0]);
        content.scrollTop += heading.getBoundingClientRect().top - content.getBoundingClientRect().top - content.clientHeight * 0.1;`,
        n,
      );
      await waitFor(
        () =>
          app.execute(
            'return document.querySelector("#toc .toc-link.active")?.textContent === arguments[0]',
            `Section ${n}`,
          ),
        { what: `Section ${n} to become active` },
      );
    }
  });

  test('a link to a heading inside two closed details opens both and scrolls to it', async () => {
    assert.equal(
      await app.execute('return [...document.querySelectorAll("#content details")].some((d) => d.open)'),
      false,
    );
    const link = (await app.findAll('#toc .toc-link')).at(-1);
    await app.execute('arguments[0].scrollIntoView()', { 'element-6066-11e4-a52e-4f735466cecf': link });
    await app.wd('POST', `/element/${link}/click`, {});
    assert.equal(
      await app.execute('return [...document.querySelectorAll("#content details")].every((d) => d.open)'),
      true,
    );
    await waitFor(
      () =>
        app.execute(`const h = [...document.querySelectorAll('#content h2')].at(-1);
      const c = document.getElementById('content');
      // it stops its scroll margin (16px) below the view's top edge
      return Math.abs(h.getBoundingClientRect().top - c.getBoundingClientRect().top - 16) < 4;`),
      { what: 'the smooth scroll to the heading' },
    );
    assert.equal(await app.execute('return location.hash'), '');
  });

  test('column widths come back after a restart', async () => {
    // stored rounded to whole pixels, and restored as stored
    const before = await app.execute(
      'return [...document.querySelectorAll("table col")].map((c) => Math.round(parseFloat(c.style.width)))',
    );
    await app.restart();
    await waitFor(() => app.execute('return !!document.querySelector("table col")'), { what: 'the re-rendered table' });
    assert.deepEqual(
      await app.execute('return [...document.querySelectorAll("table col")].map((c) => parseFloat(c.style.width))'),
      before,
    );
    assert.equal(await app.execute('return document.querySelector("table").classList.contains("resizable")'), true);
  });
});

// The team's shared sample documents, beside the repository when present.
const CORPUS = resolve(dirname(fileURLToPath(import.meta.url)), '../tests/corpus');
const corpusFiles = existsSync(CORPUS) ? readdirSync(CORPUS).filter((f) => f.endsWith('.md') && f !== 'README.md') : [];

describe('the sample documents', { skip: corpusFiles.length === 0 && 'no sample corpus in tests/corpus' }, () => {
  for (const name of corpusFiles) {
    test(`${name} renders with highlighted code, copy buttons, resizable tables and an outline`, async () => {
      const app = await launchApp({ args: [`@/${name}`], files: { [name]: readFileSync(join(CORPUS, name)) } });
      try {
        // a long document shows its outline before its last blocks are in
        await waitFor(
          () =>
            app.execute(
              'return document.querySelectorAll("#toc .toc-link").length >= 2 && !document.getElementById("content").hasAttribute("data-filling")',
            ),
          { what: 'the outline and every block', timeoutMs: 30000 },
        );
        // code is highlighted as the reader comes near it
        await waitFor(
          () =>
            app.execute(`const first = document.querySelector('#content pre.hljs');
          first?.scrollIntoView();
          return !first || Boolean(first.querySelector('code span[class^="hljs-"]'))`),
          { what: 'the first code block highlighted' },
        );
        const view = await app.execute(`const c = document.getElementById('content');
          return { code: c.querySelectorAll('pre.hljs').length, highlighted: c.querySelectorAll('pre.hljs code span[class^="hljs-"]').length,
            buttons: c.querySelectorAll('pre.hljs > .copy-btn').length, tables: c.querySelectorAll('table').length,
            wrapped: c.querySelectorAll('.md-table-wrap > table').length, resizers: c.querySelectorAll('thead th > .col-resizer').length,
            headers: c.querySelectorAll('thead th').length, outlineShown: getComputedStyle(document.getElementById('toc')).display !== 'none' };`);
        assert.ok(view.code > 0 && view.highlighted > 0, JSON.stringify(view));
        assert.equal(view.buttons, view.code);
        if (/^\|.*\|\s*$/m.test(readFileSync(join(CORPUS, name), 'utf8'))) assert.ok(view.tables > 0);
        assert.equal(view.wrapped, view.tables);
        assert.equal(view.resizers, view.headers);
        assert.equal(view.outlineShown, true);
      } finally {
        await app.close();
      }
    });
  }
});

const SMALL = 'graph TD; A-->B';
const LARGE =
  'graph LR; '
  + Array.from({ length: 40 }, (_, i) => `N${i}[Node number ${i} with a long label]-->N${i + 1}`).join('; ');
const DIAGRAMS = [
  '# Diagrams',
  '',
  '```mermaid',
  'this is not a diagram <b>',
  '```',
  '',
  '```mermaid',
  SMALL,
  '```',
  '',
  '```mermaid',
  LARGE,
  '```',
  '',
  '```mermaid',
  'graph TD; A["<img src=x onerror=window.__pwned=1>"]-->B',
  'click A call alert()',
  '```',
  '',
].join('\n');

describe('diagrams and the diagram viewer', () => {
  let app;
  before(async () => {
    app = await launchApp({ args: ['@/d.md'], files: { 'd.md': DIAGRAMS } });
    await waitFor(() => app.execute('return document.querySelectorAll("pre.mermaid-zoomable").length === 3'), {
      what: 'three drawn diagrams',
      timeoutMs: 30000,
    });
  });
  after(async () => {
    await app?.close();
  });
  // a failed test must not leave the viewer over the next one's clicks
  afterEach(async () => {
    if (app && !(await app.execute('return document.getElementById("diagram-modal").hidden')))
      await app.pressKeys('Escape');
  });

  const state = () =>
    app.execute(`const card = document.querySelector('#diagram-stage .dg-card');
    // the engine writes translate(x) alone when y is 0
    const m = card && /translate\\(([-\\d.e]+)px(?:, ([-\\d.e]+)px)?\\) scale\\(([-\\d.e]+)\\)/.exec(card.style.transform);
    return { label: document.getElementById('dg-zoom').textContent, panX: m ? +m[1] : null, panY: m ? +(m[2] ?? 0) : null,
      zoom: m ? +m[3] : null, w: card?.offsetWidth, h: card?.offsetHeight,
      stageW: document.getElementById('diagram-stage').clientWidth, stageH: document.getElementById('diagram-stage').clientHeight };`);
  const open = async (index) => {
    await app.execute(
      'document.querySelectorAll("pre.mermaid")[arguments[0]].scrollIntoView({ block: "center" })',
      index,
    );
    await app.wd('POST', `/element/${(await app.findAll('pre.mermaid'))[index]}/click`, {});
    await waitFor(() => app.execute('return !document.getElementById("diagram-modal").hidden'), { what: 'the viewer' });
    return state();
  };
  const close = () => app.click('#dg-close');

  test('the invalid first diagram keeps its source, one error is logged, the others are zoomable', async () => {
    const blocks = await app.execute(`return [...document.querySelectorAll('pre.mermaid')].map((p) =>
      [p.classList.contains('mermaid-zoomable'), !!p.querySelector('svg'), p.textContent.slice(0, 30)])`);
    assert.deepEqual(blocks[0], [false, false, 'this is not a diagram <b>\n']);
    assert.deepEqual(
      blocks.slice(1).map((b) => b.slice(0, 2)),
      [
        [true, true],
        [true, true],
        [true, true],
      ],
    );
    const errors = app
      .stdout()
      .split('\n')
      .filter((line) => line.includes('CONSOLE') && line.includes('mermaid render failed'));
    assert.equal(errors.length, 1);
  });

  test('a diagram cannot run script: no handler ran, no event attribute or script in the drawing', async () => {
    assert.equal(await app.execute('return window.__pwned ?? null'), null);
    const hostile = await app.execute(`const svg = document.querySelectorAll('pre.mermaid')[3].querySelector('svg');
      return [...svg.querySelectorAll('*')].filter((e) => e.tagName.toLowerCase() === 'script'
        || [...e.attributes].some((a) => /^on/i.test(a.name) || /javascript:/i.test(a.value))).length;`);
    assert.equal(hostile, 0);
  });

  test('a small diagram opens at 100 % centred, a large one scaled down to fit', async () => {
    const small = await open(1);
    assert.equal(small.label, '100%');
    assert.ok(Math.abs(small.panX - (small.stageW - small.w) / 2) < 1);
    assert.ok(Math.abs(small.panY - (small.stageH - small.h) / 2) < 1);
    await close();
    const large = await open(2);
    assert.ok(large.zoom < 1, `zoom ${large.zoom}`);
    assert.ok(large.w * large.zoom <= large.stageW + 1 && large.h * large.zoom <= large.stageH + 1);
    assert.equal(large.label, `${Math.round(large.zoom * 100)}%`);
    await close();
  });

  test('buttons stop at 800 % and 10 %; the fit button fills the stage with the drawing, centred', async () => {
    await open(1);
    for (let i = 0; i < 12; i++) await app.click('#dg-zoomin');
    assert.equal((await state()).label, '800%');
    for (let i = 0; i < 25; i++) await app.click('#dg-zoomout');
    assert.equal((await state()).label, '10%');
    await app.click('#dg-reset');
    const fitted = await state();
    // the small diagram opened at 100 %; fitted, it reaches two edges of the stage
    assert.ok(fitted.zoom > 1, `zoom ${fitted.zoom}`);
    const width = fitted.w * fitted.zoom;
    const height = fitted.h * fitted.zoom;
    assert.ok(Math.abs(width - fitted.stageW) < 1 || Math.abs(height - fitted.stageH) < 1, JSON.stringify(fitted));
    assert.ok(width <= fitted.stageW + 1 && height <= fitted.stageH + 1);
    assert.ok(
      Math.abs(fitted.panX - (fitted.stageW - width) / 2) < 1
        && Math.abs(fitted.panY - (fitted.stageH - height) / 2) < 1,
    );
    assert.equal(fitted.label, `${Math.round(fitted.zoom * 100)}%`);
    await close();
  });

  test('wheel zoom keeps the point under the pointer, step after step', async () => {
    const fitted = await open(1);
    const stage = await rectOf(app, '#diagram-stage');
    const px = Math.round(stage.x + stage.width * 0.4);
    const py = Math.round(stage.y + stage.height * 0.45);
    const point = (s) => [(px - stage.x - s.panX) / s.zoom, (py - stage.y - s.panY) / s.zoom];
    let before = fitted;
    for (const [deltaY, factor] of [
      [-120, 1.12],
      [-120, 1.12],
      [120, 1 / 1.12],
    ]) {
      await app.wheel(px, py, deltaY);
      const after = await waitFor(
        async () => {
          const s = await state();
          return s.zoom !== before.zoom && s;
        },
        { what: `a wheel zoom by ${deltaY} from ${before.zoom}` },
      );
      assert.ok(Math.abs(after.zoom / before.zoom - factor) < 1e-6, `zoom ${before.zoom} → ${after.zoom}`);
      assert.ok(
        Math.abs(point(after)[0] - point(before)[0]) < 0.5 && Math.abs(point(after)[1] - point(before)[1]) < 0.5,
      );
      before = after;
    }
    await close();
  });

  test('a theme change redraws the diagrams in the other theme', async () => {
    // the drawing's style with its per-render id taken out, and that id
    const drawn = () =>
      app.execute(`const svg = document.querySelectorAll('pre.mermaid')[1].querySelector('svg');
      return svg && { id: svg.id, style: svg.querySelector('style').textContent.replaceAll(svg.id, 'ID') };`);
    const redrawnAfter = (previous) =>
      waitFor(
        async () => {
          const now = await drawn();
          return now && now.id !== previous.id && now;
        },
        { what: 'the redrawn diagram', timeoutMs: 20000 },
      );
    const initial = await drawn();
    await app.click('#theme-toggle'); // system (light under Xvfb) → light: the same theme
    // the re-render (it runs within the click) puts back the drawing whose
    // theme and source did not change instead of drawing it again
    const light = await drawn();
    assert.deepEqual(light, initial);
    await app.click('#theme-toggle'); // → dark
    const dark = await redrawnAfter(light);
    assert.notEqual(dark.style, light.style);
    // drawn one per task: the last one follows shortly
    await waitFor(() => app.execute('return document.querySelectorAll("pre.mermaid-zoomable").length === 3'), {
      what: 'every diagram redrawn',
    });
  });

  test('a drag that leaves the stage keeps panning until the button is released', async () => {
    const fitted = await open(1);
    const stage = await rectOf(app, '#diagram-stage');
    const toolbar = await rectOf(app, '#diagram-toolbar');
    const x = stage.x + 100;
    const y = stage.y + stage.height - 100;
    // over the toolbar, which lies outside the stage's own events
    await pointer(app, [['move', x, y], ['down'], ['move', toolbar.x + 5, toolbar.y + 5]]);
    const dragged = await state();
    assert.equal(
      await app.execute('return document.getElementById("diagram-stage").classList.contains("grabbing")'),
      true,
    );
    await pointer(app, [['up'], ['move', x, y]]);
    const released = await state();
    assert.ok(Math.abs(dragged.panX - fitted.panX - (toolbar.x + 5 - x)) < 1.5);
    assert.ok(Math.abs(dragged.panY - fitted.panY - (toolbar.y + 5 - y)) < 1.5);
    assert.deepEqual([released.panX, released.panY], [dragged.panX, dragged.panY]);
    assert.equal(
      await app.execute('return document.getElementById("diagram-stage").classList.contains("grabbing")'),
      false,
    );
    await close();
  });
});

// The app serves its page from a custom scheme, for which the engine keeps no
// resource timing; so the built page is served here over HTTP instead, with a
// stand-in for the host's bridge, and the server records every request.
describe("the page's own requests", () => {
  const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '..');
  let out;
  let server;
  let engine;
  let documentText = '';
  const requests = [];

  const answers = {
    get_initial_path: () => '/docs/doc.md',
    read_md: () => documentText,
    start_in_edit: () => false,
    'window.inner_size': () => ({ width: 900, height: 720 }),
    'window.current_monitor': () => ({ width: 1600, height: 1200 }),
  };

  before(async () => {
    out = mkdtempSync(join(tmpdir(), 'render-page-'));
    const { build } = await import('vite');
    await build({
      configFile: join(REPO, 'vite.config.js'),
      logLevel: 'warn',
      build: { outDir: out, emptyOutDir: true },
    });
    server = createServer((request, response) => {
      requests.push(request.url);
      if (request.url === '/__bridge') {
        let body = '';
        request.on('data', (chunk) => {
          body += chunk;
        });
        request.on('end', () => {
          const { name } = JSON.parse(body);
          response.setHeader('Content-Type', 'application/json');
          response.end(JSON.stringify({ ok: true, value: answers[name]?.() ?? null }));
        });
        return;
      }
      const file = join(out, request.url === '/' ? 'index.html' : decodeURIComponent(request.url.split('?')[0]));
      if (!file.startsWith(out) || !existsSync(file)) {
        response.statusCode = 404;
        response.end();
        return;
      }
      response.setHeader(
        'Content-Type',
        file.endsWith('.js') ? 'text/javascript' : file.endsWith('.css') ? 'text/css' : 'text/html',
      );
      response.end(readFileSync(file));
    });
    await new Promise((done) => server.listen(0, '127.0.0.1', done));
    engine = await startEngine();
  });
  after(async () => {
    await engine?.close();
    server?.close();
    if (out) rmSync(out, { recursive: true, force: true });
  });

  // Opens the page on `text` and answers the script files it requested.
  async function requestedScripts(text, rendered) {
    documentText = text;
    requests.length = 0;
    await engine.open(`http://127.0.0.1:${server.address().port}/`);
    await waitFor(() => engine.execute(`return ${rendered}`), { what: 'the rendered document', timeoutMs: 30000 });
    // A request the page sends after two more frames reaches the server after
    // whatever the render asked for before it.
    await engine.execute('requestAnimationFrame(() => requestAnimationFrame(() => fetch("/__fence")))');
    await waitFor(() => requests.includes('/__fence'), { what: "the page's later request" });
    return requests.filter((url) => url.endsWith('.js'));
  }

  test('a document without front matter or diagrams never requests the YAML loader or the diagram library', async () => {
    const scripts = await requestedScripts(
      '# Plain\n\n```js\nx\n```\n\n```Mermaid\ngraph\n```\n\n---\n\ntext\n',
      '!!document.querySelector("#content pre.hljs .copy-btn")',
    );
    assert.ok(scripts.length >= 1, 'the page script itself');
    assert.deepEqual(
      scripts.filter((url) => /js-yaml|mermaid/.test(url)),
      [],
    );
    assert.deepEqual(
      requests.filter((url) => /katex/i.test(url)),
      [],
      'no math library, style sheet or font',
    );
  });

  test('a formula requests KaTeX, its style sheet and the fonts it uses, and nothing else lazy', async () => {
    const scripts = await requestedScripts(
      'Costs $5 and $6, but $x^2$ is math.\n',
      '!!document.querySelector("#content .math-inline .katex")',
    );
    assert.equal(scripts.filter((url) => /\/katex-[^/]*\.js$/.test(url)).length, 1);
    assert.deepEqual(
      scripts.filter((url) => /js-yaml|mermaid/.test(url)),
      [],
    );
    assert.ok(
      requests.some((url) => /katex[^/]*\.css$/.test(url)),
      requests.join(' '),
    );
    await waitFor(() => requests.some((url) => /KaTeX_Main-Regular[^/]*\.woff2$/.test(url)), {
      what: 'the main math font',
    });
  });

  test('front matter requests the YAML loader only', async () => {
    const scripts = await requestedScripts(
      '---\ntitle: Card\n---\ntext\n',
      '!!document.querySelector("#content .fm-card")',
    );
    assert.equal(scripts.filter((url) => /js-yaml/.test(url)).length, 1);
    assert.deepEqual(
      scripts.filter((url) => /mermaid/.test(url)),
      [],
    );
  });

  test('a diagram block requests the diagram library', async () => {
    const scripts = await requestedScripts(
      '```mermaid\ngraph TD; A-->B\n```\n',
      '!!document.querySelector("#content .mermaid-zoomable")',
    );
    assert.equal(scripts.filter((url) => /mermaid\.core/.test(url)).length, 1);
    assert.deepEqual(
      scripts.filter((url) => /js-yaml/.test(url)),
      [],
    );
  });
});
