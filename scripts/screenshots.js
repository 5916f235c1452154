// Screenshots of the real window: a document at several widths, in each
// language and theme, for looking at the interface and for the software
// centre's metadata.
//
//   node scripts/screenshots.js --out=DIR [--doc=docs/welcome.md]
//        [--widths=400,683,1280,1920] [--height=800] [--langs=zh,en]
//        [--themes=light,dark] [--state=document|start|edit|menu|settings|about|unsaved]
//
// Files are named <state>-<lang>-<theme>-<width>.png.
import { mkdirSync, readFileSync } from 'node:fs';
import { basename, join, resolve } from 'node:path';
import { launchApp, waitFor } from '../e2e/harness.js';

const options = Object.fromEntries(
  process.argv.slice(2).map((arg) => {
    const [key, ...rest] = arg.replace(/^--/, '').split('=');
    return [key, rest.join('=')];
  }),
);
const out = resolve(options.out || 'screenshots');
const docPath = resolve(options.doc || 'docs/welcome.md');
const widths = (options.widths || '400,683,1280,1920').split(',').map(Number);
const height = Number(options.height || 800);
const langs = (options.langs || 'zh,en').split(',');
const themes = (options.themes || 'light,dark').split(',');
const states = (options.state || 'document').split(',');
const LOCALES = { zh: 'zh_TW.UTF-8', en: 'en_US.UTF-8' };

mkdirSync(out, { recursive: true });
const name = basename(docPath);
const files = { [name]: readFileSync(docPath, 'utf8') };

async function prepare(app, state) {
  if (state === 'start') return;
  await waitFor(
    () =>
      app.execute(
        'return document.querySelector("#content h1, #content h2") !== null && !document.querySelector("#content .empty-state")',
      ),
    { what: 'the document' },
  );
  // diagrams drawn before the picture
  await waitFor(
    () =>
      app.execute('return [...document.querySelectorAll("#content pre.mermaid")].every((b) => b.querySelector("svg"))'),
    { what: 'the diagrams', timeoutMs: 20000 },
  );
  if (state === 'edit' || state === 'unsaved') await app.execute('document.getElementById("edit-toggle").click()');
  if (state === 'unsaved') {
    await app.pressKeys('End');
    await app.pressKeys(' ');
    await app.execute('document.getElementById("close-doc-btn").click()');
  }
  if (state === 'menu') await app.execute('document.getElementById("more-btn").click()');
  if (state === 'settings') await app.execute('document.getElementById("settings-btn").click()');
  if (state === 'about') await app.execute('document.getElementById("about-btn").click()');
}

for (const lang of langs) {
  for (const theme of themes) {
    for (const state of states) {
      const app = await launchApp({
        args: state === 'start' ? [] : [`@/${name}`],
        files,
        env: { LANG: LOCALES[lang] },
      });
      try {
        await app.execute(
          'localStorage.setItem("theme", arguments[0]); localStorage.setItem("wideContent", "false")',
          theme,
        );
        const docArgs = state === 'start' ? [] : [join(app.files, name)];
        await app.restart({ args: docArgs });
        for (const width of widths) {
          await app.setWindowRect({ width, height });
          await waitFor(async () => (await app.execute('return window.innerWidth')) <= width, { what: 'the width' });
          await prepare(app, state);
          await app.settle();
          const file = join(out, `${state}-${lang}-${theme}-${width}.png`);
          await app.screenshot(file);
          console.log(file);
          if (state !== 'document' && state !== 'start') {
            await app.restart({ args: docArgs });
          }
        }
      } finally {
        await app.close();
      }
    }
  }
}
