// The line comparison of the editor's text against the disk's, the view that
// shows it and the three-way merge. Loaded on first use: it brings
// CodeMirror's diff, which the first paint of a document never needs.
import { t } from './i18n.js';
import { Text } from '@codemirror/state';
import { Chunk } from '@codemirror/merge';

// The changed stretches between the editor's text (`mine`) and the disk's,
// line by line: each { mine, disk } holds the lines of that stretch on each
// side and where they are ({ from, to } in each text, `to` past a last line
// with no ending clamped to the text's end).
export function compareChunks(mine, disk) {
  const a = Text.of(mine.split('\n'));
  const b = Text.of(disk.split('\n'));
  return Chunk.build(a, b).map((chunk) => ({
    mine: { from: chunk.fromA, to: Math.min(chunk.toA, mine.length), text: mine.slice(chunk.fromA, chunk.endA) },
    disk: { from: chunk.fromB, to: Math.min(chunk.toB, disk.length), text: disk.slice(chunk.fromB, chunk.endB) },
    line: a.lineAt(chunk.fromA).number,
  }));
}

// `mine` with one changed stretch taken from the disk's text.
export function takeChunk(mine, disk, chunk) {
  return mine.slice(0, chunk.mine.from) + disk.slice(chunk.disk.from, chunk.disk.to) + mine.slice(chunk.mine.to);
}

// `mine` and `theirs` both edited from `base`: the text with both sets of
// changes, or null when they touch the same lines (or lines next to each
// other), where only the user can say what the result is.
export function mergeThree(base, mine, theirs) {
  const baseText = Text.of(base.split('\n'));
  const edits = (side) =>
    Chunk.build(baseText, Text.of(side.split('\n'))).map((chunk) => ({
      from: chunk.fromA,
      to: Math.min(chunk.toA, base.length),
      text: side.slice(chunk.fromB, Math.min(chunk.toB, side.length)),
      touches: [chunk.fromA, chunk.toA],
    }));
  const ours = edits(mine);
  const their = edits(theirs);
  const clash = ours.some((a) => their.some((b) => a.touches[0] <= b.touches[1] && b.touches[0] <= a.touches[1]));
  if (clash) return null;
  // Applied from the end, so the earlier positions still hold.
  return [...ours, ...their]
    .sort((a, b) => b.from - a.from)
    .reduce((text, edit) => text.slice(0, edit.from) + edit.text + text.slice(edit.to), base);
}

// The changed stretches side by side, the editor's on the left; each disk
// stretch has a button that takes it into the editor (`onTake(text)` with the
// editor's whole new text, one step its undo takes back). `labels` names the
// two sides when the right one is not the disk's text.
export function compareView(mine, disk, { onTake, labels = null } = {}) {
  const view = document.createElement('div');
  view.className = 'compare-view';
  const heading = (text) => {
    const element = document.createElement('h4');
    element.textContent = text;
    return element;
  };
  view.append(heading(labels?.mine ?? t('compare.mine')), heading(labels?.disk ?? t('compare.disk')));
  compareChunks(mine, disk).forEach((chunk, index) => {
    const cells = [chunk.mine.text, chunk.disk.text].map((text) => {
      const cell = document.createElement('div');
      cell.className = 'compare-chunk';
      const body = document.createElement('pre');
      body.textContent = text;
      cell.append(body);
      return cell;
    });
    cells[0].prepend(heading(t('compare.line', { line: chunk.line })));
    if (onTake) {
      const take = document.createElement('button');
      take.type = 'button';
      take.className = 'compare-take';
      take.id = `compare-take-${index}`;
      take.textContent = t('compare.take');
      take.addEventListener('click', () => onTake(takeChunk(mine, disk, chunk)));
      cells[1].prepend(take);
    }
    view.append(...cells);
  });
  return view;
}
