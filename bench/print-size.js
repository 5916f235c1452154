// The PDF a print makes, against the same text printed from the bare page:
// the document's rendered markup alone, without the app's style sheet,
// printed by the same engine. Prints the sizes, their ratio, the pages and
// what the PDF holds (embedded fonts and whether they are subsets, images).
//
//   node bench/print-size.js [--doc=docs/welcome.md] [--runs=1] [--fonts] [--keep] [--css='…']
//
// --css adds a style sheet to the app's page before it prints (to find what
// costs), --keep leaves the PDFs, --fonts lists the fonts of both.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { launchApp, waitFor } from '../e2e/harness.js';

const options = Object.fromEntries(process.argv.slice(2).map((arg) => arg.replace(/^--/, '').split('=')));
const docPath = resolve(options.doc || 'docs/welcome.md');
const runs = Number(options.runs || 1);
const name = basename(docPath);

// Leaves the rendered document alone in the page: no style sheet, no style
// element, every app element hidden (the page's own print path still finds
// them and sends the page to paper).
const BARE = `
  for (const sheet of document.querySelectorAll('link[rel="stylesheet"], style')) sheet.remove();
  for (const element of [...document.body.children, ...document.getElementById('layout').children]) {
    if (element.id !== 'layout' && element.id !== 'content') element.hidden = true;
  }
  for (const extra of document.querySelectorAll('.copy-btn, .heading-anchor, .col-resizer')) extra.remove();`;

async function printOnce(folder, label, bare) {
  const output = join(folder, `${label}.pdf`);
  const app = await launchApp({
    args: [`@/${name}`],
    files: { [name]: readFileSync(docPath, 'utf8') },
    env: { TESSARY_PRINT_TO_FILE: output },
  });
  try {
    await waitFor(() => app.execute('return !!document.querySelector("#content h1, #content h2")'), {
      what: 'the document',
    });
    await waitFor(
      () =>
        app.execute(
          'return [...document.querySelectorAll("#content pre.mermaid")].every((b) => b.querySelector("svg"))',
        ),
      { what: 'the diagrams', timeoutMs: 20000 },
    );
    if (bare) await app.execute(BARE);
    else if (options.css)
      await app.execute(
        'const s = document.createElement("style"); s.textContent = arguments[0]; document.head.append(s);',
        options.css,
      );
    await app.execute('document.getElementById("print-btn").click()');
    await waitFor(
      () => {
        if (!existsSync(output) || statSync(output).size === 0) return false;
        try {
          execFileSync('pdfinfo', [output], { stdio: 'ignore' });
          return true;
        } catch {
          return false;
        }
      },
      { what: `the PDF (${label})`, timeoutMs: 30000 },
    ).catch((error) => {
      console.error(app.stdout().slice(-3000));
      throw error;
    });
  } finally {
    await app.close();
  }
  const info = execFileSync('pdfinfo', [output], { encoding: 'utf8' });
  const fonts = execFileSync('pdffonts', [output], { encoding: 'utf8' }).split('\n').slice(2).filter(Boolean);
  const images = execFileSync('pdfimages', ['-list', output], { encoding: 'utf8' })
    .split('\n')
    .slice(2)
    .filter(Boolean);
  return {
    bytes: statSync(output).size,
    pages: Number(/^Pages:\s+(\d+)/m.exec(info)?.[1]),
    paper: /^Page size:\s+(.*)$/m.exec(info)?.[1],
    fonts: fonts.length,
    subsetFonts: fonts.filter((line) => /^[A-Z]{6}\+/.test(line)).length,
    images: images.length,
    fontList: fonts,
  };
}

const folder = mkdtempSync(join(tmpdir(), 'print-size-'));
try {
  for (let run = 0; run < runs; run++) {
    const app = await printOnce(folder, `app-${run}`, false);
    const bare = await printOnce(folder, `bare-${run}`, true);
    console.log(
      `${name}: app ${(app.bytes / 1024).toFixed(1)} KiB, ${app.pages} pages, ${app.fonts} fonts (${app.subsetFonts} subset), ${app.images} images; `
        + `bare ${(bare.bytes / 1024).toFixed(1)} KiB, ${bare.pages} pages, ${bare.fonts} fonts (${bare.subsetFonts} subset), ${bare.images} images; `
        + `size ratio ${(app.bytes / bare.bytes).toFixed(2)}; paper ${app.paper}`,
    );
    if ('fonts' in options)
      console.log(`app fonts:\n${app.fontList.join('\n')}\nbare fonts:\n${bare.fontList.join('\n')}`);
  }
} finally {
  if ('keep' in options) console.log(`PDFs kept in ${folder}`);
  else rmSync(folder, { recursive: true, force: true });
}
