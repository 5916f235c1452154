// The front-matter card's content, apart from the page: the YAML schema, the
// texts of the values and what the card shows. Nothing here touches the
// document or the interface settings, so a worker can run it too.
// js-yaml shares aliased nodes, so a few hundred bytes of nested aliases parse
// instantly but expand to hundreds of megabytes as text. Every text the card
// shows is produced under a budget: one value is cut after MAX_VALUE_CHARS (with
// "…" appended), and once the card holds MAX_CARD_CHARS the remaining chips and
// keys are left out. So are those past MAX_CARD_ENTRIES chips and keys: every
// render puts the card in anew, and laying out thousands of rows (5 MB of
// front matter gives some 6,000) held the window for most of a second at
// every pause in typing.
export const MAX_VALUE_CHARS = 10_000;
export const MAX_CARD_CHARS = 200_000;
export const MAX_CARD_ENTRIES = 500;
const CUT_MARK = '…';

const TAKEN_KEYS = ['title', 'description', 'pubDate', 'date', 'published', 'tags', 'draft'];
const DATE_KEYS = ['pubDate', 'date', 'published'];

// A YAML date without a time ("date: 2026-12-20") is a day on the calendar,
// not an instant: it is shown as that day wherever the reader is.
export class CalendarDate extends Date {}

const DATE_ONLY = /^(\d{4})-(\d\d)-(\d\d)$/;

// Whether year-month-day names a real day (js-yaml would roll 2026-02-30 over
// into March).
function isRealDay(year, month, day) {
  const date = new Date(Date.UTC(year, month - 1, day));
  return date.getUTCFullYear() === year && date.getUTCMonth() === month - 1 && date.getUTCDate() === day;
}

const schemas = new WeakMap();

// js-yaml's default schema with its timestamp type replaced: date-only values
// become CalendarDate, a date that does not exist stays the text as written
// instead of becoming some other day.
export function frontMatterSchema(yaml) {
  let schema = schemas.get(yaml);
  if (schema) return schema;
  const base = yaml.types.timestamp;
  const timestamp = new yaml.Type('tag:yaml.org,2002:timestamp', {
    kind: 'scalar',
    resolve: (data) => base.resolve(data),
    construct(data) {
      const parts = /^(\d{4})-(\d\d?)-(\d\d?)/.exec(data);
      if (parts && !isRealDay(Number(parts[1]), Number(parts[2]), Number(parts[3]))) return data;
      const value = base.construct(data);
      if (Number.isNaN(value.getTime())) return data;
      return DATE_ONLY.test(data) ? new CalendarDate(value.getTime()) : value;
    },
    instanceOf: Date,
    represent: base.represent,
  });
  schema = yaml.DEFAULT_SCHEMA.extend({ implicit: [timestamp] });
  schemas.set(yaml, schema);
  return schema;
}

export function loadFrontMatter(yaml, text) {
  return yaml.load(text, { schema: frontMatterSchema(yaml) });
}

const DATE_LOCALES = { zh: 'zh-TW', en: 'en-US' };

// A date as the reader of the interface language writes it: a calendar date
// alone, in no time zone (so never a day off); an instant in the local zone.
// Example (zh): 2026年12月20日; (en, in Taipei) December 20, 2026 at 6:00 PM.
export function formatDate(value, lang) {
  if (Number.isNaN(value.getTime())) return String(value);
  const locale = DATE_LOCALES[lang] ?? 'en-US';
  const options =
    value instanceof CalendarDate ? { dateStyle: 'long', timeZone: 'UTC' } : { dateStyle: 'long', timeStyle: 'short' };
  return new Intl.DateTimeFormat(locale, options).format(value);
}

function isShowableString(value) {
  return typeof value === 'string' && value.trim() !== '';
}

function isLeftOut(value) {
  return value === null || value === undefined || value === '' || (Array.isArray(value) && value.length === 0);
}

// The answer to one card request { id, text, lang, draftLabel }: the card's
// parts, or the YAML error's message. What the front-matter worker runs.
export function answerCardRequest(yaml, { id, text, lang, draftLabel }) {
  try {
    const data = loadFrontMatter(yaml, text);
    return { id, parts: data === null || typeof data !== 'object' ? null : cardParts(data, { lang, draftLabel }) };
  } catch (error) {
    return { id, error: String(error?.message ?? error) };
  }
}

// What the card shows for `data` (the parsed front matter), as plain data
// that can cross to and from a worker: { title, desc, chips: [[class, text]],
// keys: [[key, text]] }, or null when nothing is showable. `lang` is the
// interface language the dates are written in, `draftLabel` the badge's text.
export function cardParts(data, { lang, draftLabel }) {
  const parts = { title: null, desc: null, chips: [], keys: [] };
  let budget = MAX_CARD_CHARS;
  // Formats within what is left of the card's budget; null once it is spent.
  const format = (value) => {
    if (budget <= 0 || parts.chips.length + parts.keys.length >= MAX_CARD_ENTRIES) return null;
    const text = formatFrontMatterValue(value, Math.min(MAX_VALUE_CHARS, budget), lang);
    budget -= text.length;
    return text;
  };

  if (isShowableString(data.title)) {
    parts.title = data.title;
    budget -= data.title.length;
  }
  if (isShowableString(data.description)) {
    parts.desc = data.description;
    budget -= data.description.length;
  }

  const dateKey = DATE_KEYS.find((key) => data[key] !== null && data[key] !== undefined);
  if (dateKey !== undefined && data[dateKey]) {
    const text = format(data[dateKey]);
    if (text !== null) parts.chips.push(['fm-chip fm-date', '📅 ' + text]);
  }
  if (Array.isArray(data.tags)) {
    for (const tag of data.tags) {
      const text = format([tag]);
      if (text === null) break;
      parts.chips.push(['fm-chip fm-tag', '#' + text]);
    }
  }
  if (data.draft === true && parts.chips.length < MAX_CARD_ENTRIES) parts.chips.push(['fm-chip fm-badge', draftLabel]);

  for (const key of Object.keys(data)) {
    if (TAKEN_KEYS.includes(key) || isLeftOut(data[key])) continue;
    const text = format(data[key]);
    if (text === null) break;
    parts.keys.push([key, text]);
  }
  const empty = parts.title === null && parts.desc === null && parts.chips.length === 0 && parts.keys.length === 0;
  return empty ? null : parts;
}

// Text of one front-matter value: a list's elements as text joined by ", ", a
// date as formatDate writes it, another object as JSON text (dates inside in
// ISO form), anything else as text. Longer
// results than `limit` characters are cut and end in "…"; within the limit the
// text is exactly what String / JSON.stringify would give.
export function formatFrontMatterValue(value, limit, lang) {
  if (value instanceof Date) return formatDate(value, lang);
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
