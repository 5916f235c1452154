import { beforeEach, describe, expect, test, vi } from 'vitest';
import { loadSkeleton } from './support/page-skeleton.js';

// Every action the handler can reach, recorded by name.
const acted = vi.hoisted(() => []);
const open = vi.hoisted(() => ({ viewer: false, settings: false, find: false, about: false, replace: false }));
const record =
  (name) =>
  (...args) => {
    acted.push(args.length ? `${name}(${args.join(',')})` : name);
  };

vi.mock('../shell/index.js', async () => await import('./support/fake-shell.js'));
vi.mock('../app/appearance.js', () => ({
  toggleWideContent: record('toggleWideContent'),
  changeFontScale: record('changeFontScale'),
  resetFontScale: record('resetFontScale'),
  closeSettings: () => {
    acted.push('closeSettings');
    open.settings = false;
  },
  isSettingsOpen: () => open.settings,
}));
vi.mock('../app/document.js', () => ({
  toggleEditMode: record('toggleEditMode'),
  saveDocument: record('saveDocument'),
  saveDocumentAs: record('saveDocumentAs'),
  openWithDialog: record('openWithDialog'),
  newDocument: record('newDocument'),
  requestDocumentClose: record('requestDocumentClose'),
}));
vi.mock('../app/export.js', () => ({
  answerReplaceDialog: (replace) => {
    acted.push(`answerReplaceDialog(${replace})`);
    open.replace = false;
  },
  isReplaceDialogOpen: () => open.replace,
}));
vi.mock('../app/update.js', () => ({
  closeAbout: () => {
    acted.push('closeAbout');
    open.about = false;
  },
  isAboutOpen: () => open.about,
}));
vi.mock('../app/explorer.js', () => ({ toggleExplorer: record('toggleExplorer') }));
vi.mock('../app/find.js', () => ({
  openFindBar: record('openFindBar'),
  closeFindBar: () => {
    acted.push('closeFindBar');
    open.find = false;
  },
  isFindBarOpen: () => open.find,
}));
vi.mock('../app/startup.js', () => ({ toggleOutline: record('toggleOutline') }));
vi.mock('../app/print.js', () => ({
  printDocument: async () => {
    acted.push('printDocument');
  },
}));
const undoable = vi.hoisted(() => ({ tick: false }));
vi.mock('../app/tasks.js', () => ({
  canUndoTaskTick: () => undoable.tick,
  undoTaskTick: () => {
    acted.push('undoTaskTick');
  },
}));
vi.mock('../render/diagrams.js', () => ({
  closeDiagramViewer: () => {
    acted.push('closeDiagramViewer');
    open.viewer = false;
  },
  isDiagramViewerOpen: () => open.viewer,
}));

const { initShortcuts } = await import('../app/shortcuts.js');
loadSkeleton();
initShortcuts();

beforeEach(() => {
  acted.length = 0;
  Object.assign(open, { viewer: false, settings: false, find: false, about: false, replace: false });
  undoable.tick = false;
});

// Presses a key on `target` (the event bubbles to the window handler); answers
// whether the default action was suppressed.
function press(key, { ctrl = false, shift = false, alt = false, meta = false, target = document.body } = {}) {
  const event = new KeyboardEvent('keydown', {
    key,
    ctrlKey: ctrl,
    shiftKey: shift,
    altKey: alt,
    metaKey: meta,
    bubbles: true,
    cancelable: true,
  });
  target.dispatchEvent(event);
  return event.defaultPrevented;
}

describe('Ctrl rows', () => {
  test.each([
    { keys: 'Ctrl+Shift+\\', key: '\\', shift: true, action: 'toggleWideContent' },
    { keys: 'Ctrl+Shift+| (US layout)', key: '|', shift: true, action: 'toggleWideContent' },
    { keys: 'Ctrl+\\', key: '\\', action: 'toggleOutline' },
    { keys: 'Ctrl+|', key: '|', action: 'toggleOutline' },
    { keys: 'Ctrl+E', key: 'e', action: 'toggleEditMode' },
    { keys: 'Ctrl+Shift+E', key: 'E', shift: true, action: 'toggleEditMode' },
    { keys: 'Ctrl+S', key: 's', action: 'saveDocument' },
    { keys: 'Ctrl+S with Caps Lock', key: 'S', action: 'saveDocument' },
    { keys: 'Ctrl+Shift+S', key: 'S', shift: true, action: 'saveDocumentAs' },
    { keys: 'Ctrl+N', key: 'n', action: 'newDocument' },
    { keys: 'Ctrl+N with Caps Lock', key: 'N', action: 'newDocument' },
    { keys: 'Ctrl+=', key: '=', action: 'changeFontScale(0.1)' },
    { keys: 'Ctrl++', key: '+', shift: true, action: 'changeFontScale(0.1)' },
    { keys: 'Ctrl+-', key: '-', action: 'changeFontScale(-0.1)' },
    { keys: 'Ctrl+O', key: 'o', action: 'openWithDialog' },
    { keys: 'Ctrl+F', key: 'f', action: 'openFindBar' },
    { keys: 'Ctrl+B', key: 'b', action: 'toggleExplorer' },
    { keys: 'Ctrl+Alt+B (Alt ignored)', key: 'b', alt: true, action: 'toggleExplorer' },
    { keys: 'Ctrl+Meta+F (Meta ignored)', key: 'f', meta: true, action: 'openFindBar' },
    { keys: 'Ctrl+0', key: '0', action: 'resetFontScale' },
    { keys: 'Ctrl+W', key: 'w', action: 'requestDocumentClose' },
    { keys: 'Ctrl+P', key: 'p', action: 'printDocument' },
  ])('$keys', ({ key, shift = false, alt = false, meta = false, action }) => {
    expect(press(key, { ctrl: true, shift, alt, meta })).toBe(true);
    expect(acted).toEqual([action]);
  });

  test('Ctrl+Q asks the window to close, through its close request', async () => {
    const { fake } = await import('./support/fake-shell.js');
    fake.reset();
    expect(press('q', { ctrl: true })).toBe(true);
    await vi.waitFor(() => expect(fake.destroyed).toBe(true));
  });

  test('Ctrl+Z takes a task tick back only while there is one; otherwise it keeps its default', () => {
    expect(press('z', { ctrl: true })).toBe(false);
    expect(acted).toEqual([]);
    undoable.tick = true;
    expect(press('z', { ctrl: true })).toBe(true);
    expect(press('Z', { ctrl: true, shift: true })).toBe(false);
    expect(acted).toEqual(['undoTaskTick']);
  });

  test('Ctrl+S in the editor saves and its default is suppressed', () => {
    expect(press('s', { ctrl: true, target: document.getElementById('editor') })).toBe(true);
    expect(acted).toEqual(['saveDocument']);
  });

  test.each([
    { keys: 'Ctrl+Shift+- (underscore)', key: '_', ctrl: true, shift: true },
    { keys: 'Ctrl+A (no row)', key: 'a', ctrl: true },
    { keys: 'plain E', key: 'e' },
    { keys: 'plain \\', key: '\\' },
    { keys: 'Meta+S without Ctrl', key: 's', meta: true },
  ])('$keys does nothing and keeps its default', ({ key, ctrl = false, shift = false, meta = false }) => {
    expect(press(key, { ctrl, shift, meta })).toBe(false);
    expect(acted).toEqual([]);
  });
});

describe('Escape', () => {
  test.each([
    {
      name: 'viewer before settings and find',
      state: { viewer: true, settings: true, find: true },
      closes: 'closeDiagramViewer',
    },
    {
      name: 'About before settings and find',
      state: { about: true, settings: true, find: true },
      closes: 'closeAbout',
    },
    {
      name: 'the replace question is answered "no"',
      state: { replace: true, find: true },
      closes: 'answerReplaceDialog(false)',
    },
    { name: 'settings before find', state: { settings: true, find: true }, closes: 'closeSettings' },
    { name: 'find alone', state: { find: true }, closes: 'closeFindBar' },
  ])('$name', ({ state, closes }) => {
    Object.assign(open, state);
    expect(press('Escape')).toBe(false);
    expect(acted).toEqual([closes]);
  });

  test('viewer and find bar open: first Escape closes the viewer, the second the bar', () => {
    Object.assign(open, { viewer: true, find: true });
    press('Escape');
    press('Escape');
    press('Escape');
    expect(acted).toEqual(['closeDiagramViewer', 'closeFindBar']);
  });

  test('the unsaved-changes dialog stays open: its answer decides what happens to the edits', () => {
    document.getElementById('close-modal').hidden = false;
    press('Escape', { ctrl: true });
    expect(acted).toEqual([]);
    expect(document.getElementById('close-modal').hidden).toBe(false);
  });
});
