// Viewer features through the real window: file explorer and its file menu,
// appearance settings, find bar and the Escape order.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, spawnedWindows, waitFor } from './harness.js';
import { bridge } from './support/bridge.js';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

const DIAGRAM_DOC = [
  '# Alpha',
  '',
  'The quick Fox jumps.',
  '',
  'fox again',
  '',
  'last FOX',
  '',
  '```mermaid',
  'graph TD',
  '  A[Start] --> B[End]',
  '```',
  '',
  '```js',
  'const answer = 42;',
  '```',
  '',
].join('\n');

const FILES = {
  'docs/a.md': DIAGRAM_DOC,
  'docs/b.md': '# Beta\n',
  'docs/sub/c.md': '# Gamma\n',
  'docs/d.md': '# Delta\n',
  'docs/Zed.markdown': '# Zed\n',
};

const text = (app, css) => app.execute(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? null`);
const isHidden = (app, css) => app.execute(`return document.querySelector(${JSON.stringify(css)}).hidden`);
const waitForText = (app, css, expected) =>
  waitFor(async () => (await text(app, css)) === expected, { what: `${css} to read ${JSON.stringify(expected)}` });

// The explorer's rows as the page shows them.
const explorerRows = (app) =>
  app.execute(`return [...document.querySelectorAll('#files .file-item')].map((row) => ({
  name: row.querySelector('.fi-name').textContent, active: row.classList.contains('active') }))`);
const pathField = (app) => app.execute(`return document.querySelector('#files .files-path')?.value ?? null`);
const waitForListing = (app, dir) =>
  waitFor(async () => (await pathField(app)) === dir, { what: `the explorer to list ${dir}` });

async function rowElement(app, name) {
  const found = await app.execute(
    `return [...document.querySelectorAll('#files .file-item')]
    .find((row) => row.querySelector('.fi-name').textContent === arguments[0]) ?? null`,
    name,
  );
  if (!found) throw new Error(`no explorer row ${name}`);
  return found[ELEMENT];
}

// The harness's click takes CSS; explorer rows are found by their name.
const clickElement = (app, element) => app.wd('POST', `/element/${element}/click`, {});

// A right-click on `element` at its centre, or at `x` CSS pixels from the
// viewport's left edge. WebKitWebDriver releases a right button as a primary
// one (a mouseup with button 0 and a click follow the contextmenu), which no
// real right-click does, so the contextmenu event is dispatched from the page
// with the pointer position a real one would carry.
async function rightClick(app, element, { x } = {}) {
  return app.execute(
    `const rect = arguments[0].getBoundingClientRect();
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2,
      clientX: arguments[1] ?? rect.left + rect.width / 2, clientY: rect.top + rect.height / 2 });
    return !arguments[0].dispatchEvent(event)`,
    { [ELEMENT]: element },
    x ?? null,
  );
}

async function typeInto(app, css, keys) {
  const element = await app.find(css);
  await app.wd('POST', `/element/${element}/clear`, {});
  await app.wd('POST', `/element/${element}/value`, { text: keys });
}

function windowNames(display) {
  return execFileSync('xwininfo', ['-root', '-tree', '-display', display], { encoding: 'utf8' });
}

describe('file explorer', () => {
  let app;
  let docs;
  before(async () => {
    app = await launchApp({ args: ['@/docs/a.md'], files: FILES });
    docs = join(app.files, 'docs');
    await waitForText(app, '#content h1', 'Alpha');
  });
  after(async () => {
    await app?.close();
  });

  test('lists the document folder in the host order, the open file active', async () => {
    await app.pressKeys('Control', 'b');
    await waitForListing(app, docs);
    const host = await bridge(app, 'command', 'list_dir', { path: docs });
    assert.equal(host.ok, true);
    assert.deepEqual(await explorerRows(app), [
      { name: '..', active: false },
      ...host.value.entries.map((entry) => ({ name: entry.name, active: entry.path === join(docs, 'a.md') })),
    ]);
    assert.ok(host.value.entries.some((entry) => entry.name === 'sub'));
    assert.equal(await app.execute('return localStorage.getItem("filesOpen")'), 'true');
  });

  test('walks into a folder and up again', async () => {
    await clickElement(app, await rowElement(app, 'sub'));
    await waitForListing(app, join(docs, 'sub'));
    assert.deepEqual(
      (await explorerRows(app)).map((row) => row.name),
      ['..', 'c.md'],
    );
    await clickElement(app, await rowElement(app, '..'));
    await waitForListing(app, docs);
  });

  test('Enter on a typed path lists it; a bad path shows the host error in the toast', async () => {
    await typeInto(app, '#files .files-path', `  ${join(docs, 'sub')}  \uE007`);
    await waitForListing(app, join(docs, 'sub'));

    // A missing path lists its parent, so the parent is missing too.
    const missing = join(app.files, 'no-such-folder', 'deeper');
    const host = await bridge(app, 'command', 'list_dir', { path: missing });
    assert.equal(host.ok, false);
    await typeInto(app, '#files .files-path', `${missing}\uE007`);
    await waitFor(async () => !(await isHidden(app, '#toast')), { what: 'the toast' });
    assert.equal(await text(app, '#toast'), host.error);
    assert.equal(await pathField(app), missing, 'the panel keeps the typed path');
    assert.equal((await explorerRows(app)).length, 2);
  });

  test('clicking another file while dirty asks first, and discarding switches to it', async () => {
    await typeInto(app, '#files .files-path', `${docs}\uE007`);
    await waitForListing(app, docs);
    await app.pressKeys('Control', 'e');
    await waitFor(() => app.execute('return document.getElementById("layout").classList.contains("mode-edit")'), {
      what: 'edit mode',
    });
    await app.typeInEditor('more');
    await clickElement(app, await rowElement(app, 'b.md'));
    await waitFor(async () => !(await isHidden(app, '#close-modal')), { what: 'the unsaved-changes dialog' });
    assert.equal(await text(app, '#content h1'), 'Alpha', 'nothing switched before the answer');
    await app.click('#modal-discard');
    await waitForText(app, '#content h1', 'Beta');
    await waitForListing(app, docs);
    // The listing marks the open file after the document is drawn: polled.
    const activeRows = async () => (await explorerRows(app)).filter((row) => row.active).map((row) => row.name);
    await waitFor(async () => (await activeRows()).join() === 'b.md', { what: 'b.md marked as the open file' });
    assert.deepEqual(await activeRows(), ['b.md']);
    assert.equal(readFileSync(join(docs, 'a.md'), 'utf8'), DIAGRAM_DOC, 'discarded edits are not written');
  });

  test('"在新視窗開啟" starts a second process with the file as its one argument, showing it', async () => {
    await app.pressKeys('Control', 'e'); // leave edit mode (nothing is dirty after the switch)
    const target = join(docs, 'd.md');
    assert.equal(await rightClick(app, await rowElement(app, 'd.md')), true, 'the webview menu is suppressed');
    await waitFor(() => app.execute('return document.querySelectorAll(".ctx-menu").length === 1'), {
      what: 'the file menu',
    });
    assert.equal(await text(app, '.ctx-menu button'), '在新視窗開啟');
    await app.click('.ctx-menu button');
    assert.equal(await app.execute('return document.querySelector(".ctx-menu")'), null);
    let spawned = [];
    try {
      spawned = await waitFor(
        () => {
          const found = spawnedWindows(app.display, app.binary);
          return found.length ? found : null;
        },
        { what: 'the second process' },
      );
      assert.equal(spawned.length, 1);
      assert.deepEqual(spawned[0].args, [target]);
      await waitFor(() => windowNames(app.display).includes('"d.md — Tessary"'), {
        what: 'the second window to show the file',
        timeoutMs: 20000,
      });
    } finally {
      for (const { pid } of spawned) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          /* already gone */
        }
      }
    }
  });

  test('the file menu sits at the pointer, clamped 180px from the right edge, and closes on a click', async () => {
    const row = await rowElement(app, 'b.md');
    const menuBox = () =>
      app.execute(
        `const menus = document.querySelectorAll('.ctx-menu');
      const rect = menus[0]?.getBoundingClientRect();
      return { count: menus.length, left: rect?.left, top: rect?.top, rowTop: arguments[0].getBoundingClientRect().top,
        width: innerWidth, z: menus[0] && getComputedStyle(menus[0]).zIndex }`,
        { [ELEMENT]: row },
      );
    await rightClick(app, row, { x: 100 });
    const atPointer = await menuBox();
    assert.equal(atPointer.count, 1);
    assert.equal(atPointer.left, 100);
    assert.equal(atPointer.z, '200');
    await rightClick(app, row, { x: atPointer.width - 20 });
    const clamped = await menuBox();
    assert.equal(clamped.count, 1, 'the second menu replaced the first');
    assert.equal(clamped.left, clamped.width - 180);
    await app.click('#content');
    assert.equal((await menuBox()).count, 0);
  });
});

describe('appearance settings', () => {
  let app;
  before(async () => {
    app = await launchApp({ files: FILES });
  });
  after(async () => {
    await app?.close();
  });

  // a colour property as the engine resolves it on an element of the page
  const resolvedColour = (app, property) =>
    app.execute(`const probe = document.body.appendChild(document.createElement('span'));
      probe.style.color = 'var(${property})';
      const colour = getComputedStyle(probe).color;
      probe.remove();
      return colour`);
  const codeStyle = (app) =>
    app.execute(`const styles = [...document.head.querySelectorAll('style')]
    .filter((style) => style.textContent.includes('.hljs'));
    return styles.length === 1 ? (/Theme: GitHub Dark/.test(styles[0].textContent) ? 'dark' : 'light') : styles.length`);

  test('first start with empty storage stores exactly the seven appearance keys', async () => {
    const stored = await app.execute(`return Object.fromEntries(Object.keys(localStorage)
      .filter((key) => key !== 'winSize').map((key) => [key, localStorage.getItem(key)]))`);
    assert.deepEqual(stored, {
      theme: 'system',
      fontScale: '1',
      wideContent: 'true',
      fontLatin: 'system',
      fontCjk: 'system',
      fontLatinCustom: '',
      fontCjkCustom: '',
    });
  });

  test('theme clicks cycle the button and swap the colours and the code style', async () => {
    // the button's icon follows its data-setting in the stylesheet
    const icon = () => app.execute('return document.getElementById("theme-toggle").dataset.setting');
    const seen = [
      [
        await icon(),
        await app.execute('return document.documentElement.dataset.theme'),
        await resolvedColour(app, '--bg'),
        await codeStyle(app),
      ],
    ];
    for (let i = 0; i < 3; i += 1) {
      await app.click('#theme-toggle');
      seen.push([
        await icon(),
        await app.execute('return document.documentElement.dataset.theme'),
        await resolvedColour(app, '--bg'),
        await codeStyle(app),
      ]);
    }
    // Xvfb's session prefers light colours, so "system" shows the light set.
    assert.deepEqual(seen, [
      ['system', 'system', 'rgb(255, 255, 255)', 'light'],
      ['light', 'light', 'rgb(255, 255, 255)', 'light'],
      ['dark', 'dark', 'rgb(13, 17, 23)', 'dark'],
      ['system', 'system', 'rgb(255, 255, 255)', 'light'],
    ]);
    assert.equal(await app.execute('return getComputedStyle(document.body).backgroundColor'), 'rgb(255, 255, 255)');
    assert.equal(await app.execute('return localStorage.getItem("theme")'), 'system');
  });

  test('with a document open a theme change redraws its diagram in the other theme', async () => {
    await app.execute('localStorage.setItem("theme", "light")');
    await app.restart({ args: [join(app.files, 'docs', 'a.md')] });
    const diagram = () => app.execute('return document.querySelector("#content pre.mermaid svg")?.outerHTML ?? null');
    const light = await waitFor(diagram, { what: 'the diagram', timeoutMs: 20000 });
    await app.click('#theme-toggle'); // light → dark
    const dark = await waitFor(
      async () => {
        const now = await diagram();
        return now && now !== light ? now : null;
      },
      { what: 'the diagram to be redrawn', timeoutMs: 20000 },
    );
    assert.notEqual(dark, light);
    assert.equal(await codeStyle(app), 'dark');
    // A re-render keeps the nodes of unchanged blocks, so the redrawn diagram
    // is what shows that the document was rendered again.
    const scroll = await app.execute('return document.getElementById("content").scrollTop');
    assert.equal(typeof scroll, 'number');
  });

  test('text size and width change through the custom property and the class only', async () => {
    await app.execute('document.querySelector("#content h1").dataset.mark = "kept"');
    const size = () => app.execute('return getComputedStyle(document.getElementById("content")).fontSize');
    const before = await size();
    await app.click('#font-inc');
    assert.equal(await app.execute('return document.documentElement.style.getPropertyValue("--content-scale")'), '1.1');
    assert.equal(await size(), `${Math.round(parseFloat(before) * 1.1 * 100) / 100}px`);
    await app.pressKeys('Control', '-');
    assert.equal(await app.execute('return document.documentElement.style.getPropertyValue("--content-scale")'), '1');
    assert.equal(await app.execute('return innerWidth'), 900, 'the webview zoom is untouched');

    const maxWidth = () => app.execute('return getComputedStyle(document.getElementById("content")).maxWidth');
    assert.equal(await maxWidth(), 'none');
    await app.click('#wide-toggle');
    assert.equal(await maxWidth(), '860px');
    assert.equal(await app.execute('return document.getElementById("wide-toggle").classList.contains("on")'), false);
    await app.pressKeys('Control', 'Shift', '\\');
    assert.equal(await maxWidth(), 'none');
    assert.equal(
      await app.execute('return document.querySelector("#content h1").dataset.mark'),
      'kept',
      'no re-render',
    );
  });

  test('the settings dialog closes on its backdrop, not inside its box', async () => {
    await app.click('#settings-btn');
    assert.equal(await isHidden(app, '#settings-modal'), false);
    await app.click('#font-preview');
    assert.equal(await isHidden(app, '#settings-modal'), false);
    await app.wd('POST', '/actions', {
      actions: [
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [
            { type: 'pointerMove', origin: 'viewport', x: 5, y: 5 },
            { type: 'pointerDown', button: 0 },
            { type: 'pointerUp', button: 0 },
          ],
        },
      ],
    });
    await app.wd('DELETE', '/actions');
    assert.equal(await isHidden(app, '#settings-modal'), true);
  });
});

describe('find bar', () => {
  let app;
  before(async () => {
    app = await launchApp({ args: ['@/docs/a.md'], files: FILES });
    await waitForText(app, '#content h1', 'Alpha');
  });
  after(async () => {
    await app?.close();
  });

  // Which paragraph holds the current selection, and the selected text.
  const selection = (app) =>
    app.execute(`const s = getSelection();
    if (!s.rangeCount || s.isCollapsed) return null;
    return [s.toString(), s.anchorNode.parentElement.closest('p, h1, pre')?.textContent ?? null]`);

  test('a found word is selected; Enter and Shift+Enter wrap around both ways', async () => {
    await app.pressKeys('Control', 'f');
    assert.equal(await isHidden(app, '#find-bar'), false);
    assert.equal(await app.execute('return document.activeElement.id'), 'find-input');
    await app.sendKeys('#find-input', 'fox');
    await waitFor(async () => (await selection(app))?.[0] === 'Fox', { what: 'the first match' });
    assert.deepEqual(await selection(app), ['Fox', 'The quick Fox jumps.']);
    assert.equal(await text(app, '#find-count'), '1 / 3');

    const steps = [];
    for (let i = 0; i < 3; i += 1) {
      await app.sendKeys('#find-input', '\uE007');
      steps.push(await selection(app));
    }
    assert.deepEqual(steps, [
      ['fox', 'fox again'],
      ['FOX', 'last FOX'],
      ['Fox', 'The quick Fox jumps.'],
    ]);
    assert.equal(await text(app, '#find-count'), '1 / 3');

    await app.pressKeys('Shift', 'Enter');
    assert.deepEqual(await selection(app), ['FOX', 'last FOX'], 'backwards past the first match wraps to the last');
  });

  test('a missing word shows "無相符" and the next hit shows its count', async () => {
    await typeInto(app, '#find-input', 'zebra');
    await waitForText(app, '#find-count', '無相符');
    await typeInto(app, '#find-input', 'again');
    await waitForText(app, '#find-count', '1 / 1');
    assert.equal((await selection(app))?.[0], 'again');
  });

  test('in edit mode the bar searches the source; typed text stays in the bar', async () => {
    await app.pressKeys('Control', 'b');
    await app.pressKeys('Control', 'e');
    const source = await app.execute('return document.getElementById("editor").value');
    await app.pressKeys('Control', 'f');
    await app.pressKeys('Control', 'a');
    for (const key of 'again') await app.pressKeys(key);
    const state = () =>
      app.execute(`const editor = document.getElementById('editor');
      return [document.activeElement.id, document.getElementById('find-input').value, editor.value,
        editor.value.slice(editor.selectionStart, editor.selectionEnd)]`);
    await waitFor(async () => (await state())[3] === 'again', { what: 'the match selected in the source' });
    const [active, typed, editorText] = await state();
    assert.deepEqual([active, typed, editorText === source], ['find-input', 'again', true]);
    assert.equal(await text(app, '#find-count'), '1 / 1');
    await app.pressKeys('Enter');
    assert.deepEqual((await state()).slice(0, 2), ['find-input', 'again']);
    // "files" occurs only in the explorer's path field, not in the source
    await app.pressKeys('Control', 'a');
    for (const key of 'files') await app.pressKeys(key);
    await waitForText(app, '#find-count', '無相符');
    assert.equal((await state())[0], 'find-input');
    assert.equal((await state())[2], source, 'nothing was typed into the editor');
    await app.pressKeys('Escape');
    await app.pressKeys('Control', 'e');
    await app.pressKeys('Control', 'b');
  });

  test('Escape closes the diagram viewer first, then the find bar', async () => {
    await app.pressKeys('Control', 'f');
    // the viewer opens from a drawn diagram, and drawing waits for the first layout
    await waitFor(() => app.execute('return !!document.querySelector("#content pre.mermaid svg")'), {
      what: 'the drawn diagram',
    });
    await app.click('#content pre.mermaid');
    await waitFor(async () => !(await isHidden(app, '#diagram-modal')), { what: 'the diagram viewer' });
    assert.equal(await isHidden(app, '#find-bar'), false);
    await app.pressKeys('Escape');
    assert.equal(await isHidden(app, '#diagram-modal'), true);
    assert.equal(await isHidden(app, '#find-bar'), false);
    await app.pressKeys('Escape');
    assert.equal(await isHidden(app, '#find-bar'), true);
    assert.equal(await text(app, '#find-count'), '');
    assert.equal(await selection(app), null, 'the last match is no longer highlighted');
  });
});

describe('stylesheet in the real window', () => {
  let app;
  before(async () => {
    app = await launchApp({ args: ['@/docs/toc.md'], files: { 'docs/toc.md': '# One\n\ntext\n\n## Two\n\nmore\n' } });
    await waitForText(app, '#content h1', 'One');
  });
  after(async () => {
    await app?.close();
  });

  const widths = () =>
    app.execute(`const width = (id) => Math.round(document.getElementById(id).getBoundingClientRect().width);
    const shown = (id) => getComputedStyle(document.getElementById(id)).display !== 'none';
    return { files: shown('files') ? width('files') : 0, toc: shown('toc') ? width('toc') : 0,
      editor: shown('editor') ? width('editor') : 0, content: width('content') }`);

  test('panels: explorer 240, outline 264, editor and document split the rest in edit mode', async () => {
    // Wide enough for both panels to stay docked while editing.
    await app.setWindowRect({ width: 1400, height: 720 });
    await waitFor(async () => (await app.execute('return innerWidth')) === 1400, { what: 'a 1400 px window' });
    await waitFor(() => app.execute('return document.getElementById("layout").classList.contains("has-toc")'), {
      what: 'the outline',
    });
    await app.pressKeys('Control', 'b');
    await app.pressKeys('Control', 'e');
    // The first switch to editing waits for the editor's code.
    await waitFor(() => app.execute('return document.getElementById("layout").classList.contains("mode-edit")'), {
      what: 'edit mode',
    });
    const split = await widths();
    assert.deepEqual(split, { files: 240, toc: 264, editor: 448, content: 448 });
    await app.click('#wide-toggle');
    assert.deepEqual(await widths(), split, 'wide or not, edit mode splits the same');
    await app.pressKeys('Control', 'e');
    assert.deepEqual(await widths(), { files: 240, toc: 264, editor: 0, content: 860 }, 'narrow: at most 860px');
    await app.pressKeys('Control', 'b');
    await app.pressKeys('Control', '\\');
    assert.deepEqual(await widths(), { files: 0, toc: 0, editor: 0, content: 860 }, 'narrow: at most 860px');
    await app.click('#wide-toggle');
    assert.deepEqual(await widths(), { files: 0, toc: 0, editor: 0, content: 1400 }, 'wide: the whole row');
    await app.pressKeys('Control', 'e');
    assert.deepEqual(await widths(), { files: 0, toc: 0, editor: 700, content: 700 });
    await app.pressKeys('Control', 'e');
    await app.pressKeys('Control', '\\');
    await app.setWindowRect({ width: 900, height: 720 });
    await waitFor(async () => (await app.execute('return innerWidth')) === 900, { what: 'the 900 px window again' });
  });

  test('the hidden attribute wins over every flex display', async () => {
    const displays =
      await app.execute(`return ['find-bar', 'settings-modal', 'about-modal', 'close-modal', 'update-status', 'diagram-modal', 'toast']
      .map((id) => [id, document.getElementById(id).hidden, getComputedStyle(document.getElementById(id)).display])`);
    for (const [id, hidden, display] of displays) {
      assert.equal(hidden, true, id);
      assert.equal(display, 'none', id);
    }
  });

  test('colour sets follow data-theme; the settings box is 460px wide', async () => {
    // each colour as the engine resolves it on an element, and the root's scheme
    const colours = await app.execute(`const root = document.documentElement; const answer = {};
      const probe = document.body.appendChild(document.createElement('span'));
      for (const theme of ['light', 'dark', 'system']) {
        root.dataset.theme = theme;
        const resolved = ['--bg', '--fg', '--muted', '--border', '--code-bg', '--accent', '--table-stripe'].map((name) => {
          probe.style.color = 'var(' + name + ')';
          return getComputedStyle(probe).color;
        });
        answer[theme] = [...resolved, getComputedStyle(root).colorScheme].join(' ');
      }
      probe.remove();
      return answer`);
    const light =
      'rgb(255, 255, 255) rgb(31, 35, 40) rgb(89, 99, 110) rgb(209, 217, 224) rgb(246, 248, 250) rgb(9, 105, 218) rgb(246, 248, 250)';
    assert.deepEqual(colours, {
      light: `${light} light`,
      dark: 'rgb(13, 17, 23) rgb(230, 237, 243) rgb(145, 152, 161) rgb(48, 54, 61) rgb(22, 27, 34) rgb(68, 147, 248) rgb(22, 27, 34) dark',
      // the test display has no dark preference
      system: `${light} light dark`,
    });
    await app.click('#settings-btn');
    assert.equal(
      await app.execute('return document.querySelector(".settings-box").getBoundingClientRect().width'),
      460,
    );
    await app.click('#settings-close');
  });

  test('a toast shows above a dialog and below the diagram viewer', async () => {
    const topAtToast = (show) =>
      app.execute(
        `document.getElementById(arguments[0]).hidden = false;
      const toast = document.getElementById('toast');
      toast.textContent = 'message'; toast.hidden = false;
      const rect = toast.getBoundingClientRect();
      const top = document.elementFromPoint(rect.left + rect.width / 2, rect.top + rect.height / 2);
      document.getElementById(arguments[0]).hidden = true; toast.hidden = true;
      return top === toast || toast.contains(top) ? 'toast' : top.closest('[id]')?.id`,
        show,
      );
    assert.equal(await topAtToast('about-modal'), 'toast');
    assert.equal(await topAtToast('close-modal'), 'toast');
    assert.notEqual(await topAtToast('diagram-modal'), 'toast');
  });
});
