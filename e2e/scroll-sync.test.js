// Scroll sync in the real window, on a long real document whose rendered
// heights differ greatly from its source's: code, tables, tall images and
// diagrams. Whatever moved a pane (its scrollbar dragged, the wheel, keys),
// once both come to rest the source line at the top of the editor and the
// one at the top of the preview are at most three lines apart.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchApp, waitFor } from './harness.js';

const MAX_LINES_APART = 3;
const CORPUS = join(dirname(fileURLToPath(import.meta.url)), '..', 'tests', 'corpus');

// stream.md with a figure, a table and a diagram put in before a few of its
// headings, each figure of another height: one source line that
// is a screen or more tall in the preview, and a diagram drawn some time
// after the text around it.
function buildDocument() {
  const lines = readFileSync(join(CORPUS, 'stream.md'), 'utf8').split('\n');
  let fenced = false;
  const headings = lines.flatMap((line, index) => {
    if (line.startsWith('```')) fenced = !fenced;
    return !fenced && /^#{2,4} /.test(line) ? [index] : [];
  });
  const at = new Set([0.2, 0.45, 0.7, 0.9].map((share) => headings[Math.floor(share * headings.length)]));
  const files = {};
  const out = [];
  let figure = 0;
  for (const [index, line] of lines.entries()) {
    if (at.has(index)) {
      figure += 1;
      const height = [1800, 600, 2600, 900][figure - 1];
      files[`figure-${figure}.svg`] =
        `<svg xmlns="http://www.w3.org/2000/svg" width="480" height="${height}"><rect width="480" height="${height}" fill="#9ab"/></svg>`;
      out.push(
        `![figure ${figure}](figure-${figure}.svg)`,
        '',
        '| stage | reads | writes |',
        '|---|---|---|',
        ...Array.from({ length: 6 }, (_, row) => `| ${row} | chunk ${row} | chunk ${row + 1} |`),
        '',
        '```mermaid',
        'graph TD',
        ...Array.from({ length: 8 }, (_, step) => `  S${step}[step ${step}] --> S${step + 1}[step ${step + 1}]`),
        '```',
        '',
      );
    }
    out.push(line);
  }
  files['long.md'] = out.join('\n');
  return { files, figures: figure };
}

// The source line at the top edge of each pane, fractional. The editor's is
// read from the line element drawn there; the preview's from the renderer's
// block map, a line between two block starts being as far between them as
// the top edge is between their tops.
const TOP_LINES = `
  const editorEl = document.getElementById('editor');
  const view = editorEl.querySelector('.cm-content').cmTile.root.view;
  const box = editorEl.getBoundingClientRect();
  const top = box.top + editorEl.clientTop + 1;
  const x = view.contentDOM.getBoundingClientRect().left + 2;
  const element = document.elementFromPoint(x, top)?.closest('.cm-line');
  let editor;
  if (element) {
    const rect = element.getBoundingClientRect();
    editor = view.state.doc.lineAt(view.posAtDOM(element)).number + (top - rect.top) / rect.height;
  } else {
    editor = view.state.doc.lineAt(view.posAtCoords({ x, y: top }, false)).number;
  }
  const content = document.getElementById('content');
  const edge = content.getBoundingClientRect().top + content.clientTop;
  const blocks = content.blockSourceLines();
  let preview = blocks[0].line + 1;
  for (let i = 0; i < blocks.length; i++) {
    const start = blocks[i].element.getBoundingClientRect().top;
    const next = i + 1 < blocks.length ? blocks[i + 1].element.getBoundingClientRect().top : blocks[i].element.getBoundingClientRect().bottom;
    const nextLine = i + 1 < blocks.length ? blocks[i + 1].line + 1 : view.state.doc.lines + 1;
    if (start > edge) break;
    preview = blocks[i].line + 1 + (next > start ? Math.min(1, (edge - start) / (next - start)) : 0) * (nextLine - blocks[i].line - 1);
  }
  const last = view.lineBlockAt(view.state.doc.length);
  const editorShowsEnd = view.documentTop + last.bottom <= box.bottom;
  const lastBlock = blocks.at(-1);
  const inLastBlock = lastBlock.element.getBoundingClientRect().top <= edge;
  const atEnd = (e) => e.scrollTop >= e.scrollHeight - e.clientHeight - 3;
  return { editor, preview, editorAtEnd: atEnd(editorEl), editorShowsEnd, inLastBlock, lastBlockLine: lastBlock.line + 1, previewAtEnd: atEnd(content),
    editorShare: editorEl.scrollTop / (editorEl.scrollHeight - editorEl.clientHeight),
    previewShare: content.scrollTop / (content.scrollHeight - content.clientHeight) };`;

// Both panes unmoved for ten frames in a row.
async function atRest(app) {
  await app.execute(`if (!window.scrollsSeen) {
    window.scrollsSeen = 1;
    for (const id of ['editor', 'content'])
      document.getElementById(id).addEventListener('scroll', () => { window.scrollsSeen++; });
  }`);
  const scrollsOverFrames = () =>
    app.evaluate(`new Promise((done) => {
      const start = window.scrollsSeen;
      let left = 10;
      const tick = () => (--left > 0 ? requestAnimationFrame(tick) : done(window.scrollsSeen - start));
      requestAnimationFrame(tick);
    })`);
  await waitFor(async () => (await scrollsOverFrames()) === 0, { what: 'the panes to come to rest', timeoutMs: 8000 });
}

const PANES = { editor: '#editor', preview: '#content' };

function paneBox(app, pane) {
  return app.execute(`const e = document.querySelector(${JSON.stringify(PANES[pane])});
    const r = e.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: e.clientWidth,
      clientHeight: e.clientHeight, scrollTop: e.scrollTop, scrollHeight: e.scrollHeight };`);
}

// Drags the pane's scrollbar thumb with the mouse so that its top moves to
// `share` of the track.
async function dragScrollbar(app, pane, share) {
  const box = await paneBox(app, pane);
  const x = Math.round(box.left + box.width + (box.right - box.left - box.width) / 2);
  const thumbHeight = Math.max(24, (box.clientHeight * box.clientHeight) / box.scrollHeight);
  const track = box.clientHeight - thumbHeight;
  const thumbTop = box.top + (box.scrollTop / (box.scrollHeight - box.clientHeight)) * track;
  const grab = Math.round(thumbTop + thumbHeight / 2);
  const drop = Math.round(grab + box.top + share * track - thumbTop);
  const bottom = Math.round(box.bottom - 2);
  await app.painted();
  await app.wd('POST', '/actions', {
    actions: [
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', duration: 0, origin: 'viewport', x, y: grab },
          { type: 'pointerDown', button: 0 },
          // a quick hand: a move at every frame or faster, the last one
          // right before the button comes up
          ...[1, 2, 3, 4].map((step) => ({
            type: 'pointerMove',
            duration: 0,
            origin: 'viewport',
            x,
            y: Math.min(bottom, Math.round(grab + ((drop - grab) * step) / 4)),
          })),
          { type: 'pointerUp', button: 0 },
        ],
      },
    ],
  });
  await app.wd('DELETE', '/actions');
}

async function wheelOver(app, pane, deltaY) {
  const box = await paneBox(app, pane);
  await app.wheel(Math.round((box.left + box.right) / 2), Math.round((box.top + box.bottom) / 2), deltaY);
}

async function expectSameLine(app, what) {
  await atRest(app);
  const top = await app.execute(TOP_LINES);
  const apart = Math.abs(top.editor - top.preview);
  // A pane that cannot scroll far enough stops at its end, with its top line
  // above the other's.
  const stopped = (top.editorAtEnd && top.editor < top.preview) || (top.previewAtEnd && top.preview < top.editor);
  assert.ok(
    apart <= MAX_LINES_APART || stopped,
    `${what}: the editor shows line ${top.editor.toFixed(1)} at its top, the preview ${top.preview.toFixed(1)} `
      + `(${JSON.stringify(top)})`,
  );
  return top;
}

for (const width of [1280, 400]) {
  describe(`scroll sync at ${width} px`, () => {
    let app;
    before(async () => {
      const { files, figures } = buildDocument();
      app = await launchApp({ args: ['@/long.md'], files });
      await app.setWindowRect({ width, height: 800 });
      await waitFor(() => app.execute('return document.querySelectorAll("#content > *").length > 500'), {
        what: 'the document',
      });
      await app.pressKeys('Control', 'e');
      await waitFor(() => app.execute('return document.getElementById("layout").classList.contains("mode-edit")'), {
        what: 'edit mode',
      });
      await waitFor(
        () =>
          app.execute(`const images = [...document.querySelectorAll('#content img')];
          return images.length === ${figures} && images.every((image) => image.complete && image.naturalHeight > 0);`),
        { what: 'the figures' },
      );
    });
    after(async () => {
      await app?.close();
    });

    for (const pane of ['editor', 'preview']) {
      test(`dragging the ${pane}'s scrollbar`, async () => {
        // focus elsewhere, as after reading in the other pane
        await app.click(pane === 'editor' ? '#content p' : '#editor .cm-line');
        for (const share of [0.1, 0.5, 0.9, 1]) {
          await dragScrollbar(app, pane, share);
          await expectSameLine(app, `${pane} scrollbar dragged to ${share * 100} %`);
        }
        await dragScrollbar(app, pane, 0.3);
        await expectSameLine(app, `${pane} scrollbar dragged back to 30 %`);
      });

      test(`the wheel over the ${pane}`, async () => {
        await dragScrollbar(app, pane, 0.4);
        await atRest(app);
        for (const delta of [300, 1200, -700]) {
          await wheelOver(app, pane, delta);
          await expectSameLine(app, `a wheel turn of ${delta} over the ${pane}`);
        }
      });
    }

    test('keys in the preview after a click in it: PageDown, End, Home', async () => {
      await dragScrollbar(app, 'preview', 0.2);
      await atRest(app);
      await app.click('#content p');
      let before = await app.execute(TOP_LINES);
      for (let press = 1; press <= 3; press++) {
        await app.pressKeys('PageDown');
        const after = await expectSameLine(app, `PageDown ×${press} in the preview`);
        assert.ok(after.preview > before.preview, `PageDown ×${press} left the preview at line ${after.preview}`);
        before = after;
      }
      await app.pressKeys('End');
      const end = await expectSameLine(app, 'End in the preview');
      assert.ok(end.previewAtEnd, `End left the preview short of its end (${JSON.stringify(end)})`);
      await app.pressKeys('Home');
      const home = await expectSameLine(app, 'Home in the preview');
      assert.ok(home.preview < 2, `Home left the preview at line ${home.preview}`);
    });

    test('keys in the editor: PageDown, Ctrl+End, Ctrl+Home', async () => {
      await app.execute(`document.getElementById('editor').focus()`);
      await app.pressKeys('Control', 'Home');
      await expectSameLine(app, 'Ctrl+Home');
      for (let press = 1; press <= 3; press++) {
        await app.pressKeys('PageDown');
        await expectSameLine(app, `PageDown ×${press}`);
      }
      await app.pressKeys('Control', 'End');
      const end = await expectSameLine(app, 'Ctrl+End');
      assert.ok(end.editorShowsEnd, 'Ctrl+End left the last line out of sight');
      await app.pressKeys('PageUp');
      await expectSameLine(app, 'PageUp from the end');
    });
  });
}
