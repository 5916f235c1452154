// What the benchmarks that run the real window share: the bare GTK +
// WebKitGTK program they measure the app against, and the memory of a
// launched program's process tree.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, statSync } from 'node:fs';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { BINARY } from '../e2e/harness.js';

export const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '..');
// The build folder of the binary measured: the bare program is built there,
// and the page's build is read from there.
export const BUILD = resolve(process.env.TESSARY_BUILD_DIR || dirname(BINARY));

// bench/startup_bare.cpp built into BUILD/bench, again only when the source
// is newer than the program.
export function buildBare() {
  const source = join(REPO, 'bench', 'startup_bare.cpp');
  const out = join(BUILD, 'bench', 'startup_bare');
  if (existsSync(out) && statSync(out).mtimeMs > statSync(source).mtimeMs) return out;
  mkdirSync(dirname(out), { recursive: true });
  const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'gtk+-3.0', 'webkit2gtk-4.1'], { encoding: 'utf8' })
    .trim()
    .split(/\s+/);
  execFileSync('g++', ['-std=c++20', '-O2', source, '-o', out, ...flags], { stdio: 'inherit' });
  return out;
}

// ---- memory of a process tree ------------------------------------------------------

// The smaps_rollup fields read, in kB.
export const KINDS = ['Pss', 'Pss_Anon', 'Pss_File', 'Pss_Shmem', 'Private_Clean', 'Private_Dirty'];
export const ROLES = ['ui', 'web', 'network', 'other'];

// ps truncates a command name to 15 characters.
export function roleOf(comm, uiName) {
  if (comm.startsWith('WebKitWebProces')) return 'web';
  if (comm.startsWith('WebKitNetworkPr')) return 'network';
  if (uiName.startsWith(comm) || comm.startsWith(uiName.slice(0, 15))) return 'ui';
  return 'other';
}

// Every process under `rootPid` (the WebDriver that launched the program),
// neither the root itself nor a WebDriver.
export function processesUnder(rootPid) {
  const table = execFileSync('ps', ['-eo', 'pid=,ppid=,comm='], { encoding: 'utf8' })
    .trim()
    .split('\n')
    .map((line) => line.trim().split(/\s+/))
    .map(([pid, ppid, comm]) => ({ pid: Number(pid), ppid: Number(ppid), comm }));
  const under = new Set([rootPid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const row of table)
      if (under.has(row.ppid) && !under.has(row.pid)) {
        under.add(row.pid);
        grew = true;
      }
  }
  return table.filter((row) => under.has(row.pid) && row.pid !== rootPid && !row.comm.startsWith('WebKitWebDriver'));
}

// { total, roles: { ui, web, network, other: { Pss, Pss_Anon, ... } } } in kB
// for the tree of `binary` launched under `rootPid`.
export function treeMemory(rootPid, binary = BINARY) {
  const roles = Object.fromEntries(ROLES.map((role) => [role, Object.fromEntries(KINDS.map((kind) => [kind, 0]))]));
  let total = 0;
  for (const row of processesUnder(rootPid)) {
    let rollup;
    try {
      rollup = readFileSync(`/proc/${row.pid}/smaps_rollup`, 'utf8');
    } catch {
      continue; // gone meanwhile
    }
    const role = roles[roleOf(row.comm, basename(binary))];
    for (const kind of KINDS) role[kind] += Number(new RegExp(`^${kind}:\\s+(\\d+)`, 'm').exec(rollup)?.[1] ?? 0);
    total += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
  }
  return { total, roles };
}

// The PSS in kB of the whole tree.
export const treePss = (rootPid, binary = BINARY) => treeMemory(rootPid, binary).total;

// Where the keys go with --type-at=F: the end of the first line of prose at
// or after the fraction F of the text (a line starting with a letter, with a
// blank line after it), the typing a reader does in the middle of a document.
// Without it (at = null): where the editor puts the caret, given as fallback.
export function typingPlace(text, at, fallback) {
  if (at === null) return fallback;
  const line = /\n[A-Za-z][^\n]*(?=\n\n)/g;
  line.lastIndex = Math.floor(Number(at) * text.length);
  const found = line.exec(text);
  return found ? found.index + found[0].length : fallback;
}

// `text` with `count` small, distinct mermaid diagrams put in front of
// paragraphs spread over it: at blank-line boundaries outside code fences,
// where a letter starts the next top-level paragraph.
export function withDiagrams(text, count) {
  const lines = text.split('\n');
  const places = [];
  let fence = null;
  for (let index = 1; index < lines.length; index++) {
    const opener = /^ {0,3}(`{3,}|~{3,})/.exec(lines[index]);
    if (opener) {
      if (fence === null) fence = opener[1][0];
      else if (opener[1][0] === fence) fence = null;
      continue;
    }
    if (fence === null && lines[index - 1] === '' && /^[A-Za-z]/.test(lines[index])) places.push(index);
  }
  const chosen = new Set(
    Array.from({ length: count }, (_, i) => places[Math.floor(((i + 0.5) * places.length) / count)]),
  );
  const result = [];
  lines.forEach((line, index) => {
    if (chosen.has(index)) {
      const n = result.length;
      result.push(
        '```mermaid',
        'graph TD',
        `  A${n}[Start ${n}] --> B${n}{Check ${n}}`,
        `  B${n} -->|yes| C${n}[Done ${n}]`,
        `  B${n} -->|no| A${n}`,
        '```',
        '',
      );
    }
    result.push(line);
  });
  return result.join('\n');
}
