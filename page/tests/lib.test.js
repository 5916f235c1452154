import { describe, test, expect, beforeEach } from 'vitest';
import { lazyImport } from '../lib/lazy-import.js';
import { readStoredJson } from '../lib/stored-json.js';

describe('lazyImport', () => {
  test('callers share one load', async () => {
    let loads = 0;
    const load = lazyImport(async () => ({ n: ++loads }));
    const [a, b] = await Promise.all([load(), load()]);
    expect(a).toBe(b);
    expect(await load()).toBe(a);
    expect(loads).toBe(1);
  });

  test('a failed load is tried again by the next call, and only then', async () => {
    let loads = 0;
    const load = lazyImport(async () => {
      loads += 1;
      if (loads === 1) throw new Error('offline');
      return 'module';
    });
    await expect(load()).rejects.toThrow('offline');
    expect(loads).toBe(1);
    expect(await load()).toBe('module');
    expect(await load()).toBe('module');
    expect(loads).toBe(2);
  });
});

describe('readStoredJson', () => {
  beforeEach(() => localStorage.clear());

  test.each([
    { name: 'absent', stored: null, expected: undefined },
    { name: 'not JSON', stored: '{width:', expected: undefined },
    { name: 'an object', stored: '{"width":900}', expected: { width: 900 } },
    { name: 'an array', stored: '["/a.md"]', expected: ['/a.md'] },
    { name: 'JSON null', stored: 'null', expected: null },
  ])('$name', ({ stored, expected }) => {
    if (stored !== null) localStorage.setItem('key', stored);
    expect(readStoredJson('key')).toEqual(expected);
  });
});
