// Finds text a Chinese interface shows in English only. A text with any Han
// character counts as Chinese (the paired texts, "設定 / Settings", keep their
// English half). Otherwise, once the names that stay as they are in Chinese
// too (the product, formats, key names, fonts) and placeholders are taken out,
// any Latin letter left means an English-only text.
const HAN = /[\u3400-\u9fff\uf900-\ufaff]/;
const KEPT_NAMES = [
  /\bv\{\w+\}/g,
  /\{\w+\}/g,
  /\bv?\d+(\.\d+)*\b/g,
  /\bTessary\b/g,
  /\bGitHub\b/g,
  /\bHTML\b/g,
  /\bPDF\b/g,
  /\bMarkdown\b/g,
  /\bCtrl\b/g,
  /\bShift\b/g,
  /\bEnter\b/g,
  /\bEsc\b/g,
  /\bDejaVu Sans\b/g,
  /\.md\b/g,
  /\bDOCX\b/g,
  /\bODT\b/g,
  /\bEPUB\b/g,
  // the find options' glyphs (match case, whole word), named in both languages by their titles
  /^Aa$/g,
  /^W$/g,
];

export function isEnglishOnly(text) {
  if (typeof text !== 'string' || HAN.test(text)) return false;
  let rest = text;
  for (const name of KEPT_NAMES) rest = rest.replace(name, '');
  return /[A-Za-z]/.test(rest);
}

// Every text a user can meet on the elements under `root`: each element's own
// text (its direct text nodes), title, aria-label, placeholder and alt.
// Elements marked with a non-Chinese `lang` (the language list's "English")
// are left out, and so is what `skip` answers true for (a document's own text).
export function englishOnlyTexts(root, skip = () => false) {
  const found = [];
  const visit = (element) => {
    if (skip(element)) return;
    const lang = element.getAttribute('lang');
    if (lang && !lang.startsWith('zh')) return;
    const own = [...element.childNodes]
      .filter((node) => node.nodeType === 3)
      .map((node) => node.data)
      .join('')
      .trim();
    const where = element.id
      ? `#${element.id}`
      : element.tagName.toLowerCase()
        + (element.className && typeof element.className === 'string' ? `.${element.className.split(' ')[0]}` : '');
    if (isEnglishOnly(own)) found.push(`${where} text: ${own}`);
    for (const attribute of ['title', 'aria-label', 'placeholder', 'alt']) {
      const value = element.getAttribute(attribute);
      if (isEnglishOnly(value)) found.push(`${where} ${attribute}: ${value}`);
    }
    for (const child of element.children) visit(child);
  };
  visit(root);
  return found;
}
