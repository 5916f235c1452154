import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { keepViewPlace, scrollViewTo } from '../render/view-scroll.js';

describe('the place a render keeps for the next frame', () => {
  let frames;
  beforeEach(() => {
    frames = [];
    vi.stubGlobal('requestAnimationFrame', (callback) => frames.push(callback));
  });
  afterEach(() => vi.unstubAllGlobals());
  const nextFrame = () => frames.splice(0).forEach((callback) => callback());

  // A view whose offset the test sets as the engine would, once its content
  // moved it (a shorter first screen clamps it).
  const view = () => ({ scrollTop: 0 });

  test.each([
    { name: 'the content moved the view: the place is put back', moved: 120, then: null, wanted: true, top: 500 },
    { name: 'the view is where it was kept: nothing is set', moved: 500, then: null, wanted: true, top: 500 },
    { name: 'scroll sync set a newer place first: it stays', moved: 120, then: 900, wanted: true, top: 900 },
    {
      name: 'a later render took over: the old place is not put back',
      moved: 120,
      then: null,
      wanted: false,
      top: 120,
    },
  ])('$name', ({ moved, then, wanted, top }) => {
    const shown = view();
    keepViewPlace(shown, 500, () => wanted);
    shown.scrollTop = moved;
    if (then !== null) scrollViewTo(shown, then);
    nextFrame();
    expect(shown.scrollTop).toBe(top);
  });

  test('of two renders before the frame, the later one keeps its place', () => {
    const shown = view();
    keepViewPlace(shown, 300, () => true);
    keepViewPlace(shown, 700, () => true);
    nextFrame();
    expect(shown.scrollTop).toBe(700);
  });
});
