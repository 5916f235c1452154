// What a person sees from the launch on, in the real window started by hand
// (not by the driver): with a document named on the command line, no frame
// shows the start screen, however briefly; without one, the start screen is
// what comes up.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BINARY } from './harness.js';
import { buildGrabber, startScreenInk, startScreenShare, watchLaunch } from './support/screen.js';

const LAUNCHES = 5;
// A frame showing at least this share of the start screen's own pixels is
// the start screen (it shows nearly all; a blank page or the toolbar alone
// almost none).
const START_SCREEN = 0.5;

test('a launch with a document never paints the start screen; one without shows it', { timeout: 300_000 }, async () => {
  const grabber = buildGrabber();
  const folder = mkdtempSync(join(tmpdir(), 'tessary-first-frame-'));
  try {
    const empty = await watchLaunch({ grabber, command: BINARY });
    assert.ok(empty.settled, 'the start screen came to rest');
    const startScreenFrame = empty.frames.at(-1).pixels;
    assert.ok(startScreenInk(startScreenFrame, empty.width).ink.length > 500, 'the start screen has text of its own');

    const cases = [
      { name: 'a note', file: 'note.md', text: '# Shopping\n\n- bread\n- milk\n\nCall the plumber on *Tuesday*.\n' },
      { name: 'an unreadable path', file: 'missing.md', text: null },
    ];
    for (const { name, file, text } of cases) {
      const path = join(folder, file);
      if (text !== null) writeFileSync(path, text);
      for (let launch = 0; launch < LAUNCHES; launch++) {
        const seen = await watchLaunch({ grabber, command: BINARY, args: [path] });
        assert.ok(seen.settled, `${name}, launch ${launch}: the window came to rest`);
        // the start screen's text where the document's own does not cover it
        const startScreen = startScreenInk(startScreenFrame, seen.width, seen.frames.at(-1).pixels);
        assert.ok(
          startScreen.ink.length > 300,
          `${name}, launch ${launch}: the document covers the start screen's place`,
        );
        const shares = seen.frames
          .filter((frame) => frame.pixels)
          .map((frame) => startScreenShare(frame.pixels, startScreen));
        const worst = Math.max(...shares);
        assert.ok(
          worst < START_SCREEN,
          `${name}, launch ${launch}: a frame ${Math.round(worst * 100)}% like the start screen (frames: ${shares.map((s) => s.toFixed(2)).join(' ')})`,
        );
        assert.ok(seen.frames.at(-1).inked, `${name}, launch ${launch}: the last frame shows the page's text`);
      }
    }
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
