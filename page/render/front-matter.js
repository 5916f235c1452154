// The card that shows a document's YAML front matter above the text.
import { renderElements } from './context.js';
import { t } from '../app/i18n.js';
import { lazyImport } from '../lib/lazy-import.js';

// js-yaml shares aliased nodes, so a few hundred bytes of nested aliases parse
// instantly but expand to hundreds of megabytes as text. Every text the card
// shows is produced under a budget: one value is cut after MAX_VALUE_CHARS (with
// "…" appended), and once the card holds MAX_CARD_CHARS the remaining chips and
// keys are left out.
export const MAX_VALUE_CHARS = 10_000;
export const MAX_CARD_CHARS = 200_000;
const CUT_MARK = '…';

const TAKEN_KEYS = ['title', 'description', 'pubDate', 'date', 'published', 'tags', 'draft'];
const DATE_KEYS = ['pubDate', 'date', 'published'];

const loadYaml = lazyImport(() => import('js-yaml'));

let yamlModule = null;
// The card of the latest front matter, by its text: a render whose front
// matter did not change puts a copy back without parsing it again.
let lastCard = { text: null, card: null };

function cardFor(yaml, text) {
  if (lastCard.text !== text) {
    const data = yaml.load(text);
    const card = data === null || typeof data !== 'object' ? null : buildFrontMatterCard(data);
    lastCard = { text, card };
  }
  return lastCard.card?.cloneNode(true) ?? null;
}

function placeCard(yaml, text, render) {
  try {
    const card = cardFor(yaml, text);
    if (!card) return;
    // A render that started while this one waited has replaced the content
    // and places the card for its own front matter.
    if (render?.isCurrent?.() === false) return;
    const { content } = renderElements();
    if (content.firstElementChild?.classList.contains('fm-card')) return;
    content.prepend(card);
  } catch (error) {
    console.error('front matter parse failed', error);
  }
}

// `render.frontMatter`: the raw front matter of the parse this render showed.
// Once the YAML loader is in, the card is placed at once (nothing to wait
// for); the first time it waits for the loader.
export async function renderFrontMatterCard(render) {
  const text = render?.frontMatter ?? '';
  if (!text.trim()) return;
  if (yamlModule) {
    placeCard(yamlModule, text, render);
    return;
  }
  try {
    yamlModule = await loadYaml();
  } catch (error) {
    console.error('front matter parse failed', error);
    return;
  }
  placeCard(yamlModule, text, render);
}

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function isShowableString(value) {
  return typeof value === 'string' && value.trim() !== '';
}

function isLeftOut(value) {
  return value === null || value === undefined || value === ''
    || (Array.isArray(value) && value.length === 0);
}

export function buildFrontMatterCard(data) {
  const card = element('div', 'fm-card');
  let budget = MAX_CARD_CHARS;
  // Formats within what is left of the card's budget; null once it is spent.
  const format = (value) => {
    if (budget <= 0) return null;
    const text = formatFrontMatterValue(value, Math.min(MAX_VALUE_CHARS, budget));
    budget -= text.length;
    return text;
  };

  if (isShowableString(data.title)) {
    card.append(element('div', 'fm-title', data.title));
    budget -= data.title.length;
  }
  if (isShowableString(data.description)) {
    card.append(element('div', 'fm-desc', data.description));
    budget -= data.description.length;
  }

  const meta = element('div', 'fm-meta');
  const dateKey = DATE_KEYS.find((key) => data[key] !== null && data[key] !== undefined);
  if (dateKey !== undefined && data[dateKey]) {
    const text = format(data[dateKey]);
    if (text !== null) meta.append(element('span', 'fm-chip fm-date', '📅 ' + text));
  }
  if (Array.isArray(data.tags)) {
    for (const tag of data.tags) {
      const text = format([tag]);
      if (text === null) break;
      meta.append(element('span', 'fm-chip fm-tag', '#' + text));
    }
  }
  if (data.draft === true) meta.append(element('span', 'fm-chip fm-badge', t('fm.draft')));
  if (meta.childElementCount > 0) card.append(meta);

  const list = element('dl', 'fm-dl');
  for (const key of Object.keys(data)) {
    if (TAKEN_KEYS.includes(key) || isLeftOut(data[key])) continue;
    const text = format(data[key]);
    if (text === null) break;
    list.append(element('dt', null, key), element('dd', null, text));
  }
  if (list.childElementCount > 0) card.append(list);

  return card.childElementCount > 0 ? card : null;
}

// Text of one front-matter value: a list's elements as text joined by ", ", a
// date in ISO form, another object as JSON text, anything else as text. Longer
// results than `limit` characters are cut and end in "…"; within the limit the
// text is exactly what String / JSON.stringify would give.
export function formatFrontMatterValue(value, limit = MAX_VALUE_CHARS) {
  if (value instanceof Date) return value.toISOString();
  if (value === null || typeof value !== 'object') return String(value);
  const out = new BoundedText(limit);
  try {
    if (Array.isArray(value)) {
      value.forEach((item, index) => {
        if (index > 0) out.push(', ');
        writeText(item, out, new Set([value]));
      });
    } else {
      writeJson(value, out, new Set());
    }
  } catch (error) {
    if (error !== BoundedText.FULL) throw error;
    return out.text() + CUT_MARK;
  }
  return out.text();
}

class BoundedText {
  static FULL = Symbol('text budget spent');

  constructor(limit) {
    this.parts = [];
    this.length = 0;
    this.limit = limit;
  }

  push(text) {
    if (this.length + text.length > this.limit) {
      this.parts.push(text.slice(0, this.limit - this.length));
      this.length = this.limit;
      throw BoundedText.FULL;
    }
    this.parts.push(text);
    this.length += text.length;
  }

  text() {
    return this.parts.join('');
  }
}

// String(value), written piecewise so nested lists stop at the budget. Like the
// engines' own join, a list met again inside itself (YAML aliases can build
// cycles) contributes nothing.
function writeText(value, out, ancestors = new Set()) {
  if (!Array.isArray(value)) {
    out.push(String(value));
    return;
  }
  if (ancestors.has(value)) return;
  ancestors.add(value);
  value.forEach((item, index) => {
    if (index > 0) out.push(',');
    if (item !== null && item !== undefined) writeText(item, out, ancestors);
  });
  ancestors.delete(value);
}

// JSON.stringify(value), written piecewise. Answers false for values JSON leaves
// out (undefined, functions, symbols) so the caller can skip or write null.
function writeJson(value, out, ancestors, key = '') {
  if (value !== null && typeof value === 'object' && typeof value.toJSON === 'function') {
    value = value.toJSON(key);
  }
  switch (typeof value) {
    case 'string':
      out.push(JSON.stringify(value));
      return true;
    case 'number':
      out.push(Number.isFinite(value) ? String(value) : 'null');
      return true;
    case 'boolean':
      out.push(String(value));
      return true;
    case 'bigint':
      throw new TypeError('Do not know how to serialize a BigInt');
    case 'object':
      break;
    default:
      return false;
  }
  if (value === null) {
    out.push('null');
    return true;
  }
  if (ancestors.has(value)) throw new TypeError('Converting circular structure to JSON');
  ancestors.add(value);
  if (Array.isArray(value)) {
    out.push('[');
    value.forEach((item, index) => {
      if (index > 0) out.push(',');
      if (!writeJson(item, out, ancestors, String(index))) out.push('null');
    });
    out.push(']');
  } else {
    out.push('{');
    let first = true;
    for (const name of Object.keys(value)) {
      const item = value[name];
      if (item === undefined || typeof item === 'function' || typeof item === 'symbol') continue;
      if (!first) out.push(',');
      first = false;
      out.push(JSON.stringify(name) + ':');
      writeJson(item, out, ancestors, name);
    }
    out.push('}');
  }
  ancestors.delete(value);
  return true;
}
