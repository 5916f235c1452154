// The editor holds lines joined by "\n"; a file may end its lines with "\r\n",
// "\r" or "\n", even mixed. These helpers compare the two like with like and
// give an edited text back the file's endings, so that saving rewrites no line
// the user did not touch.

// The text as the editor holds it.
export function normalizeEndings(text) {
  return text.replace(/\r\n?/g, '\n');
}

// Each line of `text` with the ending that follows it ("" after the last).
function splitWithEndings(text) {
  const lines = [];
  const endings = [];
  const pattern = /\r\n|\r|\n/g;
  let start = 0;
  for (let match = pattern.exec(text); match; match = pattern.exec(text)) {
    lines.push(text.slice(start, match.index));
    endings.push(match[0]);
    start = pattern.lastIndex;
  }
  lines.push(text.slice(start));
  endings.push('');
  return { lines, endings };
}

// The most used ending; on a tie, "\n", this platform's own.
function dominantEnding(endings) {
  const counts = new Map();
  for (const ending of endings) if (ending) counts.set(ending, (counts.get(ending) ?? 0) + 1);
  let best = '\n';
  let bestCount = counts.get('\n') ?? 0;
  for (const [ending, count] of counts) {
    if (count > bestCount) {
      best = ending;
      bestCount = count;
    }
  }
  return best;
}

// Above this many line pairs the middle of an edit is matched by position
// instead of by a longest common subsequence.
const MATCH_LIMIT = 4_000_000;

// For new[newStart..newEnd) and old[oldStart..oldEnd), the old index each new
// line is kept from, or -1 for a line the user wrote.
function matchMiddle(oldLines, newLines, oldStart, oldEnd, newStart, newEnd) {
  const oldCount = oldEnd - oldStart;
  const newCount = newEnd - newStart;
  const match = new Int32Array(newCount).fill(-1);
  if (oldCount === 0 || newCount === 0) return match;
  if (oldCount * newCount > MATCH_LIMIT) {
    for (let i = 0; i < newCount && i < oldCount; i += 1) {
      if (newLines[newStart + i] === oldLines[oldStart + i]) match[i] = oldStart + i;
    }
    return match;
  }
  // lengths[i][j]: longest common run of old[i..] and new[j..].
  const width = newCount + 1;
  const lengths = new Uint32Array((oldCount + 1) * width);
  for (let i = oldCount - 1; i >= 0; i -= 1) {
    for (let j = newCount - 1; j >= 0; j -= 1) {
      lengths[i * width + j] = oldLines[oldStart + i] === newLines[newStart + j]
        ? lengths[(i + 1) * width + j + 1] + 1
        : Math.max(lengths[(i + 1) * width + j], lengths[i * width + j + 1]);
    }
  }
  let i = 0;
  let j = 0;
  while (i < oldCount && j < newCount) {
    if (oldLines[oldStart + i] === newLines[newStart + j]) {
      match[j] = oldStart + i;
      i += 1;
      j += 1;
    } else if (lengths[(i + 1) * width + j] >= lengths[i * width + j + 1]) {
      i += 1;
    } else {
      j += 1;
    }
  }
  return match;
}

// `edited` (lines joined by "\n") with line endings for the disk, taken from
// `original` (the file's text): an unchanged line keeps its own ending, a new
// or changed line takes the ending the file uses most. A file that uses one
// kind of ending throughout gets it everywhere.
export function restoreEndings(edited, original) {
  const { lines: oldLines, endings: oldEndings } = splitWithEndings(original);
  const kinds = new Set(oldEndings.filter(Boolean));
  if (kinds.size <= 1) {
    const only = kinds.size === 1 ? [...kinds][0] : '\n';
    return only === '\n' ? edited : edited.replace(/\n/g, only);
  }
  const fallback = dominantEnding(oldEndings);
  const newLines = edited.split('\n');
  let prefix = 0;
  while (prefix < oldLines.length && prefix < newLines.length && oldLines[prefix] === newLines[prefix]) prefix += 1;
  let suffix = 0;
  while (suffix < oldLines.length - prefix && suffix < newLines.length - prefix
    && oldLines[oldLines.length - 1 - suffix] === newLines[newLines.length - 1 - suffix]) suffix += 1;
  const middle = matchMiddle(oldLines, newLines, prefix, oldLines.length - suffix, prefix, newLines.length - suffix);
  const source = (j) => {
    if (j < prefix) return j;
    if (j >= newLines.length - suffix) return oldLines.length - (newLines.length - j);
    return middle[j - prefix];
  };
  let out = '';
  const last = newLines.length - 1;
  for (let j = 0; j <= last; j += 1) {
    out += newLines[j];
    if (j === last) break;
    const from = source(j);
    out += from >= 0 && oldEndings[from] ? oldEndings[from] : fallback;
  }
  return out;
}
