// Ticking a task box in the view, through the real renderer and the real
// open-document code, against a fake host's disk: the tick writes exactly the
// line of its item, its undo writes the text back, and a tick that cannot be
// written says why in words that are true.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { loadSkeleton } from './support/page-skeleton.js';
import { installLayoutFakes } from './fixtures/render/support.js';

vi.mock('../shell/index.js', async () => await import('./support/fake-shell.js'));

const PATH = '/notes/todo.md';
const identityOf = (text) => `id:${text}`;

let fake;
let doc;
let tasks;
let disk;
let i18n;

const byId = (id) => document.getElementById(id);
const boxes = () => [...byId('content').querySelectorAll('input[type="checkbox"]')];

async function settle() {
  await tasks.tasksSettled();
  const { renderSettled } = await import('../render/pipeline.js');
  await renderSettled();
}

// Clicks the box of the item whose text is `label`, as the reader does.
async function tick(label) {
  // the box's own label: an item's text includes its sub-items'
  const box = boxes().find((each) => each.closest('label').textContent.trim() === label);
  box.click();
  await settle();
}

beforeEach(async () => {
  vi.resetModules();
  localStorage.clear();
  loadSkeleton();
  installLayoutFakes();
  ({ fake } = await import('../shell/index.js'));
  fake.reset();
  disk = new Map();
  fake.commands.read_md = ({ path, identity }) => {
    if (!disk.has(path)) throw `Failed to read ${path}: No such file or directory`;
    return identity ? { content: disk.get(path), identity: identityOf(disk.get(path)) } : disk.get(path);
  };
  fake.commands.write_md = ({ path, content, expected_identity: expected, identity }) => {
    if (expected !== undefined && identityOf(disk.get(path)) !== expected) {
      throw `Failed to write ${path}: the file changed on disk since it was read`;
    }
    disk.set(path, content);
    return identity ? identityOf(content) : null;
  };
  for (const command of ['save_draft', 'discard_draft', 'watch_file']) fake.commands[command] = () => null;
  fake.commands.read_draft = () => null;
  const { configureRenderContext } = await import('../render/context.js');
  const { initRenderer } = await import('../render/pipeline.js');
  doc = await import('../app/document.js');
  tasks = await import('../app/tasks.js');
  i18n = await import('../app/i18n.js');
  configureRenderContext({ currentPath: doc.getCurrentPath });
  doc.initDocument();
  // The page loads it when idle; here it is in from the start.
  await (await import('../app/editor.js')).loadEditorView();
  initRenderer();
  tasks.initTasks();
});

afterEach(() => {
  vi.restoreAllMocks();
});

// Items on lines of every kind: after front matter, nested, in a quote, in
// an ordered list, with a blank line between.
const FILE = [
  '---',
  'title: Week',
  '---',
  '',
  '# Week',
  '',
  '- [ ] alpha',
  '  - [x] bravo',
  '',
  '> 1. [ ] charlie',
  '',
  '* [X] delta',
  '',
].join('\n');

// `text` with the marker of the item `label` set to `mark`.
const marked = (text, label, mark) => text.replace(new RegExp(`\\[[ xX]\\] ${label}`), `[${mark}] ${label}`);

describe('a tick in the view', () => {
  test.each([
    { label: 'alpha', mark: 'x' },
    { label: 'bravo', mark: ' ' },
    { label: 'charlie', mark: 'x' },
    { label: 'delta', mark: ' ' },
  ])('ticking $label writes its line alone, and the undo writes the text back', async ({ label, mark }) => {
    disk.set(PATH, FILE);
    await doc.openDocument(PATH);
    await tick(label);
    expect(disk.get(PATH)).toBe(marked(FILE, label, mark));
    expect(doc.isDirty()).toBe(false);
    expect(tasks.canUndoTaskTick()).toBe(true);
    await tasks.undoTaskTick();
    await settle();
    expect(disk.get(PATH)).toBe(FILE);
    expect(boxes().map((box) => box.checked)).toEqual([false, true, false, true]);
  });

  test.each([
    { name: 'CRLF', breaks: '\r\n' },
    { name: 'lone CR', breaks: '\r' },
  ])('with $name line breaks the tick lands on its own line', async ({ breaks }) => {
    const text = FILE.replaceAll('\n', breaks);
    disk.set(PATH, text);
    await doc.openDocument(PATH);
    await tick('bravo');
    expect(disk.get(PATH)).toBe(marked(text, 'bravo', ' '));
  });

  test('two ticks, then two undos, step back one tick at a time', async () => {
    disk.set(PATH, FILE);
    await doc.openDocument(PATH);
    await tick('alpha');
    await tick('charlie');
    const both = marked(marked(FILE, 'alpha', 'x'), 'charlie', 'x');
    expect(disk.get(PATH)).toBe(both);
    await tasks.undoTaskTick();
    await settle();
    expect(disk.get(PATH)).toBe(marked(FILE, 'alpha', 'x'));
    await tasks.undoTaskTick();
    await settle();
    expect(disk.get(PATH)).toBe(FILE);
  });

  test('in edit mode the tick goes to the editor as one step its undo takes back, and the file stays', async () => {
    disk.set(PATH, FILE);
    await doc.openDocument(PATH);
    doc.setEditMode(true);
    await tick('alpha');
    expect(doc.getEditor().value).toBe(marked(FILE, 'alpha', 'x'));
    expect(doc.isDirty()).toBe(true);
    expect(disk.get(PATH)).toBe(FILE);
    doc.getEditor().undo();
    expect(doc.getEditor().value).toBe(FILE);
  });
});

describe('a refused tick', () => {
  test("the file changed on disk: nothing written, the view shows the disk's text, and the toast says so", async () => {
    disk.set(PATH, FILE);
    await doc.openDocument(PATH);
    const elsewhere = `${FILE}- [ ] echo\n`;
    disk.set(PATH, elsewhere);
    await tick('alpha');
    expect(disk.get(PATH)).toBe(elsewhere);
    expect(byId('toast').textContent).toBe(i18n.t('toast.taskChangedOnDisk'));
    // nothing is unsaved, so nothing may say there are unsaved edits
    expect(byId('alert-bar').hidden).toBe(true);
    expect(doc.isDirty()).toBe(false);
    expect(byId('content').textContent).toContain('echo');
    expect(boxes()[0].checked).toBe(false);
  });

  test('the line no longer holds the item shown: nothing written, the toast says the text changed', async () => {
    disk.set(PATH, FILE);
    await doc.openDocument(PATH);
    doc.setEditMode(true);
    // typed, its preview not drawn yet: the view still shows the old lines
    doc.getEditor().value = `intro\n${FILE}`;
    const box = boxes()[0];
    box.click();
    await tasks.tasksSettled();
    expect(doc.getEditor().value).toBe(`intro\n${FILE}`);
    expect(byId('toast').textContent).toBe(i18n.t('toast.taskChanged'));
    expect(box.checked).toBe(false);
  });

  test('a box the document wrote in raw HTML does not tick, whatever its attributes', async () => {
    const text = '---\ntitle: x\n---\n\n<input type="checkbox" data-task-line="1"> I agree\n\n- [ ] real\n';
    disk.set(PATH, text);
    await doc.openDocument(PATH);
    const forged = boxes()[0];
    expect(forged.disabled).toBe(true);
    forged.dispatchEvent(new Event('change', { bubbles: true }));
    await tasks.tasksSettled();
    expect(fake.calls.filter((call) => call.command === 'write_md')).toEqual([]);
    expect(disk.get(PATH)).toBe(text);
  });
});
