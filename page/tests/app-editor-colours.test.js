import { describe, expect, test } from 'vitest';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { SYNTAX_COLOURS } from '../app/editor-markdown.js';

const css = readFileSync(join(__dirname, '..', 'style.css'), 'utf8');

// The custom properties of each rule whose selector is `selector`, merged in
// stylesheet order.
function properties(selector) {
  const found = {};
  const rule = /([^{}]+)\{([^{}]*)\}/g;
  for (let match = rule.exec(css); match; match = rule.exec(css)) {
    // Quotes in attribute selectors are the formatter's choice, not meaning.
    const selectors = match[1].split(',').map((part) =>
      part
        .replace(/\/\*[\s\S]*?\*\//g, '')
        .trim()
        .replaceAll("'", '"'),
    );
    if (!selectors.includes(selector)) continue;
    for (const [, name, value] of match[2].matchAll(/(--[\w-]+):\s*([^;]+);/g)) found[name] = value.trim();
  }
  return found;
}

function luminance(hex) {
  const channels = hex
    .replace('#', '')
    .match(/../g)
    .map((pair) => parseInt(pair, 16) / 255);
  const [r, g, b] = channels.map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

const contrast = (a, b) => {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
};

describe('source colours', () => {
  const sets = {
    light: properties(':root[data-theme="light"]'),
    dark: properties(':root[data-theme="dark"]'),
    'dark by the system': properties(':root:not([data-theme="light"])'),
  };
  const background = { light: sets.light['--bg'], dark: sets.dark['--bg'], 'dark by the system': sets.dark['--bg'] };

  test.each(Object.keys(sets))('every colour of the %s set reads at 4.5:1 on its background', (name) => {
    const weak = SYNTAX_COLOURS.map((colour) => [colour, sets[name][`--syntax-${colour}`]]).filter(
      ([, value]) => !value || contrast(value, background[name]) < 4.5,
    );
    expect(weak).toEqual([]);
  });

  test("the system's dark set is the same as the chosen one", () => {
    for (const colour of SYNTAX_COLOURS) {
      expect(sets['dark by the system'][`--syntax-${colour}`]).toBe(sets.dark[`--syntax-${colour}`]);
    }
  });
});
