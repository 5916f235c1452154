// The layout at the widths people use: a phone-sized 400 px, half of a 1366
// screen, the default 900 px and a full HD screen, reading and editing.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp, waitFor } from './harness.js';

// Narrower than this, a line holds too few words to read comfortably.
const READABLE_MIN_PX = 280;

const DOC = [
  '# A first heading that is long enough to wrap at narrow widths',
  '',
  ...Array.from({ length: 12 }, (_, i) =>
    [
      `## Section ${i + 1}`,
      '',
      `Paragraph ${i + 1}: words to fill a line and more, so that wrapping and the text column can be measured. 中文也一起換行。`,
      '',
    ].join('\n'),
  ),
].join('\n');

// Everything measured in one go in the page: the toolbar's box, each shown
// text column, the widest right edge of anything laid out, and where the first
// heading and a heading jumped to land relative to the toolbar.
const MEASURE = `
  const rect = (el) => el.getBoundingClientRect();
  const toolbar = rect(document.getElementById('toolbar'));
  const column = (el) => {
    if (!el || el.getClientRects().length === 0) return null;
    const style = getComputedStyle(el);
    return el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  };
  const content = document.getElementById('content');
  content.scrollTop = 0;
  const first = rect(content.querySelector('h1'));
  const target = content.querySelectorAll('h2')[5];
  target.scrollIntoView({ block: 'start' });
  const jumped = rect(target);
  let widest = 0;
  for (const el of document.querySelectorAll('#toolbar button, #layout > *, #layout h1, #layout p')) {
    if (el.getClientRects().length === 0) continue;
    widest = Math.max(widest, rect(el).right);
  }
  const shownButtons = [...document.querySelectorAll('#toolbar button')].filter((b) => b.getClientRects().length > 0);
  return {
    viewport: innerWidth,
    pageScrollWidth: document.documentElement.scrollWidth,
    widest,
    toolbarBottom: toolbar.bottom,
    firstHeadingTop: first.top,
    jumpedTop: jumped.top,
    contentColumn: column(content),
    editorColumn: column(document.getElementById('editor')),
    buttonsOutside: shownButtons.filter((b) => rect(b).left < 0 || rect(b).right > innerWidth).map((b) => b.id),
  };`;

describe('layout at each width', () => {
  let app;
  before(async () => {
    app = await launchApp({ args: ['@/doc.md'], files: { 'doc.md': DOC } });
    await waitFor(() => app.execute('return document.querySelectorAll("#content h2").length === 12'), {
      what: 'the document',
    });
  });
  after(async () => {
    await app?.close();
  });

  for (const width of [400, 683, 900, 1920]) {
    for (const mode of ['reading', 'edit']) {
      test(`${width} px, ${mode}`, async () => {
        await app.setWindowRect({ width, height: 700 });
        await waitFor(async () => (await app.execute('return innerWidth')) === width, { what: `a ${width} px window` });
        const editing = await app.execute('return document.getElementById("layout").classList.contains("mode-edit")');
        if ((mode === 'edit') !== editing) {
          await app.click('#edit-toggle');
          // the first switch to editing may wait for the editor's code
          await waitFor(
            async () =>
              (await app.execute('return document.getElementById("layout").classList.contains("mode-edit")'))
              === (mode === 'edit'),
            { what: `${mode} mode` },
          );
        }
        const seen = await app.execute(MEASURE);
        const where = `${width} px ${mode}: ${JSON.stringify(seen)}`;
        assert.ok(seen.pageScrollWidth <= seen.viewport, `the page scrolls sideways: ${where}`);
        assert.ok(seen.widest <= seen.viewport + 0.5, `something lies outside the window: ${where}`);
        assert.deepEqual(seen.buttonsOutside, [], where);
        assert.ok(seen.contentColumn >= READABLE_MIN_PX, `the text column is too narrow: ${where}`);
        if (mode === 'edit') assert.ok(seen.editorColumn >= READABLE_MIN_PX, `the editor is too narrow: ${where}`);
        assert.ok(seen.firstHeadingTop >= seen.toolbarBottom, `the toolbar covers the first heading: ${where}`);
        assert.ok(seen.jumpedTop >= seen.toolbarBottom, `a heading jumped to lands under the toolbar: ${where}`);
      });
    }
  }

  test('a narrow window folds the less-used buttons into the menu, and the menu fits', async () => {
    await app.setWindowRect({ width: 400, height: 700 });
    await waitFor(async () => (await app.execute('return innerWidth')) === 400, { what: 'a 400 px window' });
    const shown = () =>
      app.execute(`return ['font-inc', 'settings-btn', 'export-btn', 'more-btn']
      .map((id) => document.getElementById(id).getClientRects().length > 0)`);
    assert.deepEqual(await shown(), [false, false, false, true]);
    await app.click('#more-btn');
    assert.deepEqual(await shown(), [true, true, true, true]);
    assert.equal(await app.execute('return document.getElementById("more-btn").getAttribute("aria-expanded")'), 'true');
    const outside = await app.execute(`return [...document.querySelectorAll('#toolbar-extra button')]
      .filter((b) => { const r = b.getBoundingClientRect(); return r.left < 0 || r.right > innerWidth; }).map((b) => b.id)`);
    assert.deepEqual(outside, []);
    await app.click('#settings-btn');
    assert.equal(await app.execute('return document.getElementById("settings-modal").hidden'), false);
    assert.deepEqual(await shown(), [false, false, false, true]);
    await app.click('#settings-close');
  });

  test('in a narrow window the outline floats on request and closes once a heading is picked', async () => {
    const tocShown = () => app.execute('return document.getElementById("toc").getClientRects().length > 0');
    if (await app.execute('return document.getElementById("layout").classList.contains("mode-edit")')) {
      await app.click('#edit-toggle');
    }
    await app.setWindowRect({ width: 1400, height: 700 });
    await waitFor(() => tocShown(), { what: 'the outline docked in a wide window' });
    await app.setWindowRect({ width: 683, height: 700 });
    await waitFor(async () => (await app.execute('return innerWidth')) === 683, { what: 'a 683 px window' });
    await waitFor(async () => !(await tocShown()), { what: 'the outline put away in a narrow window' });
    await app.click('#toc-toggle');
    assert.equal(await tocShown(), true);
    assert.equal(await app.execute('return getComputedStyle(document.getElementById("toc")).position'), 'fixed');
    await app.click('#toc a:nth-child(3)');
    await waitFor(async () => !(await tocShown()), { what: 'the outline to close' });
    await app.setWindowRect({ width: 1400, height: 700 });
    await waitFor(async () => await tocShown(), { what: 'the outline docked again in a wide window' });
  });
});
