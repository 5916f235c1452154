import { describe, expect, test } from 'vitest';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { SYNTAX_COLOURS } from '../app/editor-markdown.js';

const css = readFileSync(join(__dirname, '..', 'style.css'), 'utf8');

// The root's custom properties, each written once as light-dark(light, dark):
// the light and the dark set.
function colourSets() {
  const sets = { light: {}, dark: {} };
  const root = /(?:^|\}|\*\/)\s*:root\s*\{([^{}]*)\}/g;
  for (const [, body] of css.matchAll(root)) {
    for (const [, name, light, dark] of body.matchAll(
      /(--[\w-]+):\s*light-dark\(\s*([^,\s]+)\s*,\s*([^)\s]+)\s*\);/g,
    )) {
      sets.light[name] = light;
      sets.dark[name] = dark;
    }
  }
  return sets;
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
  const sets = colourSets();

  test.each(Object.keys(sets))('every colour of the %s set reads at 4.5:1 on its background', (name) => {
    const weak = SYNTAX_COLOURS.map((colour) => [colour, sets[name][`--syntax-${colour}`]]).filter(
      ([, value]) => !value || contrast(value, sets[name]['--bg']) < 4.5,
    );
    expect(weak).toEqual([]);
  });
});
