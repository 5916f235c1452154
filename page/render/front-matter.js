// The card that shows a document's YAML front matter above the text.
import { renderContext, renderElements } from './context.js';
import { lazyImport } from '../lib/lazy-import.js';
import {
  MAX_VALUE_CHARS,
  cardParts,
  loadFrontMatter,
  formatDate as formatDateIn,
  formatFrontMatterValue as formatValueIn,
} from './front-matter-card.js';

export {
  MAX_VALUE_CHARS,
  MAX_CARD_CHARS,
  MAX_CARD_ENTRIES,
  CalendarDate,
  frontMatterSchema,
  loadFrontMatter,
} from './front-matter-card.js';

// Front matter from this size on is parsed in a worker: js-yaml takes about
// half a second per megabyte, which on the page's thread would hold the
// editor at every pause in typing.
export const WORKER_MIN_CHARS = 64 * 1024;

const loadYaml = lazyImport(() => import('js-yaml'));

// A date as the reader of the interface language writes it: a calendar date
// alone, in no time zone (so never a day off); an instant in the local zone.
// Example (zh): 2026年12月20日; (en, in Taipei) December 20, 2026 at 6:00 PM.
export function formatDate(value, lang = renderContext.language()) {
  return formatDateIn(value, lang);
}

// Text of one front-matter value: a list's elements as text joined by ", ", a
// date as formatDate writes it, another object as JSON text (dates inside in
// ISO form), anything else as text. Longer results than `limit` characters
// are cut and end in "…"; within the limit the text is exactly what String /
// JSON.stringify would give.
export function formatFrontMatterValue(value, limit = MAX_VALUE_CHARS, lang = renderContext.language()) {
  return formatValueIn(value, limit, lang);
}

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// The card element for `parts` (what cardParts gives); null for none.
function cardElement(parts) {
  if (!parts) return null;
  const card = element('div', 'fm-card');
  if (parts.title !== null) card.append(element('div', 'fm-title', parts.title));
  if (parts.desc !== null) card.append(element('div', 'fm-desc', parts.desc));
  if (parts.chips.length > 0) {
    const meta = element('div', 'fm-meta');
    for (const [className, text] of parts.chips) meta.append(element('span', className, text));
    card.append(meta);
  }
  if (parts.keys.length > 0) {
    const list = element('dl', 'fm-dl');
    for (const [key, text] of parts.keys) list.append(element('dt', null, key), element('dd', null, text));
    card.append(list);
  }
  return card;
}

const partsOptions = () => ({ lang: renderContext.language(), draftLabel: renderContext.t('fm.draft') });

export function buildFrontMatterCard(data) {
  return cardElement(cardParts(data, partsOptions()));
}

// The worker that parses big front matter, and its one request in flight. A
// newer request stops the older one: its render was replaced meanwhile.
let worker = null;
let inFlight = null;
let requests = 0;
const SUPERSEDED = Symbol('superseded');

function stopWorker() {
  worker?.terminate();
  worker = null;
  inFlight?.reject(SUPERSEDED);
  inFlight = null;
}

// The card parts of `text`, worked out in the worker; rejects with the YAML
// error's message when the text does not parse (`yamlError` set), or with the
// worker's failure.
function partsInWorker(text, options) {
  if (inFlight) stopWorker();
  if (!worker) {
    worker = new Worker(new URL('./front-matter-worker.js', import.meta.url), { type: 'module' });
    worker.onmessage = ({ data }) => {
      if (!inFlight || data.id !== inFlight.id) return;
      const { resolve, reject } = inFlight;
      inFlight = null;
      if (data.error !== undefined) reject(Object.assign(new Error(data.error), { yamlError: true }));
      else resolve(data.parts);
    };
    worker.onerror = (event) => {
      event.preventDefault?.();
      const failed = inFlight;
      inFlight = null;
      worker?.terminate();
      worker = null;
      failed?.reject(new Error(event.message || 'the front matter worker failed'));
    };
  }
  return new Promise((resolve, reject) => {
    const id = ++requests;
    inFlight = { id, resolve, reject };
    worker.postMessage({ id, text, ...options });
  });
}

let yamlModule = null;
// The card of the latest front matter, by its text: a render whose front
// matter did not change puts a copy back without parsing it again. Front
// matter that does not parse is kept as no card, so it is neither parsed nor
// reported again until its text changes.
// The interface language is part of the key: the card's dates are written in it.
let lastCard = { text: null, lang: null, card: null };

const isLastCard = (text, lang) => lastCard.text === text && lastCard.lang === lang;

function cardFor(yaml, text) {
  const lang = renderContext.language();
  if (!isLastCard(text, lang)) {
    let card = null;
    try {
      const data = loadFrontMatter(yaml.default ?? yaml, text);
      card = data === null || typeof data !== 'object' ? null : buildFrontMatterCard(data);
    } catch (error) {
      console.error('front matter parse failed', error);
    }
    lastCard = { text, lang, card };
  }
  return lastCard.card?.cloneNode(true) ?? null;
}

function putCard(card, render) {
  if (!card) return;
  // A render that started while this one waited has replaced the content
  // and places the card for its own front matter.
  if (render?.isCurrent?.() === false) return;
  const { content } = renderElements();
  if (content.firstElementChild?.classList.contains('fm-card')) return;
  content.prepend(card);
}

// The worker's answer for `text`, made the kept card. Renders of the same text
// wait for the one parse in flight and its failure is reported once: live
// preview renders again while megabytes of front matter are still being
// parsed, and restarting the parse each time would never let it finish.
let pendingCard = null;

function bigCard(text, options) {
  if (pendingCard?.text === text && pendingCard.lang === options.lang) return pendingCard.done;
  const done = partsInWorker(text, options)
    .then(
      (parts) => {
        lastCard = { text, lang: options.lang, card: cardElement(parts) };
      },
      (error) => {
        if (error === SUPERSEDED) return;
        console.error('front matter parse failed', error);
        // a worker that failed may do better next time; the text will not
        if (error.yamlError) lastCard = { text, lang: options.lang, card: null };
      },
    )
    .finally(() => {
      if (pendingCard?.done === done) pendingCard = null;
    });
  pendingCard = { text, lang: options.lang, done };
  return done;
}

async function placeBigCard(text, render) {
  const options = partsOptions();
  if (!isLastCard(text, options.lang)) await bigCard(text, options);
  if (!isLastCard(text, options.lang)) return; // replaced by a newer request, or the worker failed
  putCard(lastCard.card?.cloneNode(true) ?? null, render);
}

function placeCard(yaml, text, render) {
  putCard(cardFor(yaml, text), render);
}

// `render.frontMatter`: the raw front matter of the parse this render showed.
// Once the YAML loader is in, the card is placed at once (nothing to wait
// for); the first time it waits for the loader. Big front matter is parsed in
// a worker, and the card placed when it answers.
export async function renderFrontMatterCard(render) {
  const text = render?.frontMatter ?? '';
  if (!text.trim()) return;
  if (text.length >= WORKER_MIN_CHARS && typeof Worker !== 'undefined') {
    await placeBigCard(text, render);
    return;
  }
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
