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

// A gap with no anchor is matched by a longest common subsequence while it
// has at most this many line pairs (about 16 MB of table).
const MATCH_LIMIT = 4_000_000;

// Indices of the longest run of `pairs` ([oldIndex, newIndex], sorted by
// newIndex) whose oldIndex also rises: patience sorting, O(n log n).
function risingRun(pairs) {
  const tails = [];
  const previous = new Int32Array(pairs.length);
  for (let k = 0; k < pairs.length; k += 1) {
    const old = pairs[k][0];
    let low = 0;
    let high = tails.length;
    while (low < high) {
      const mid = (low + high) >> 1;
      if (pairs[tails[mid]][0] < old) low = mid + 1;
      else high = mid;
    }
    previous[k] = low > 0 ? tails[low - 1] : -1;
    tails[low] = k;
  }
  const run = [];
  for (let k = tails.length ? tails[tails.length - 1] : -1; k >= 0; k = previous[k]) run.push(pairs[k]);
  return run.reverse();
}

// Pairs of lines that can only match each other: text that occurs once in
// old[oldStart..oldEnd) and once in new[newStart..newEnd).
function anchorPairs(oldLines, newLines, oldStart, oldEnd, newStart, newEnd) {
  const counts = new Map();
  for (let i = oldStart; i < oldEnd; i += 1) {
    const entry = counts.get(oldLines[i]);
    if (entry) entry.olds += 1;
    else counts.set(oldLines[i], { olds: 1, at: i, news: 0 });
  }
  for (let j = newStart; j < newEnd; j += 1) {
    const entry = counts.get(newLines[j]);
    if (entry) entry.news += 1;
  }
  const pairs = [];
  for (let j = newStart; j < newEnd; j += 1) {
    const entry = counts.get(newLines[j]);
    if (entry && entry.olds === 1 && entry.news === 1) pairs.push([entry.at, j]);
  }
  return pairs;
}

// Longest common subsequence of a small gap, by table.
function matchByTable(oldLines, newLines, oldStart, oldEnd, newStart, newEnd, match) {
  const oldCount = oldEnd - oldStart;
  const newCount = newEnd - newStart;
  // lengths[i][j]: longest common run of old[i..] and new[j..].
  const width = newCount + 1;
  const lengths = new Uint32Array((oldCount + 1) * width);
  for (let i = oldCount - 1; i >= 0; i -= 1) {
    for (let j = newCount - 1; j >= 0; j -= 1) {
      lengths[i * width + j] =
        oldLines[oldStart + i] === newLines[newStart + j]
          ? lengths[(i + 1) * width + j + 1] + 1
          : Math.max(lengths[(i + 1) * width + j], lengths[i * width + j + 1]);
    }
  }
  let i = 0;
  let j = 0;
  while (i < oldCount && j < newCount) {
    if (oldLines[oldStart + i] === newLines[newStart + j]) {
      match[newStart + j] = oldStart + i;
      i += 1;
      j += 1;
    } else if (lengths[(i + 1) * width + j] >= lengths[i * width + j + 1]) {
      i += 1;
    } else {
      j += 1;
    }
  }
}

// The fewest edits that turn a gap of old lines into its new lines (Myers'
// diff: time and memory grow with the edits, not with the gap), when there are
// at most `maxEdits`; false when there are more.
function matchByEdits(oldLines, newLines, oldStart, oldEnd, newStart, newEnd, match, maxEdits) {
  const oldCount = oldEnd - oldStart;
  const newCount = newEnd - newStart;
  const offset = maxEdits + 1;
  // furthest[offset + k]: how far into the old lines the best path on diagonal
  // k (old index - new index) got; one copy kept per edit count to walk back.
  let furthest = new Int32Array(2 * maxEdits + 3);
  const trace = [];
  for (let edits = 0; edits <= maxEdits; edits += 1) {
    trace.push(furthest);
    furthest = furthest.slice();
    for (let k = -edits; k <= edits; k += 2) {
      const down = k === -edits || (k !== edits && furthest[offset + k - 1] < furthest[offset + k + 1]);
      let x = down ? furthest[offset + k + 1] : furthest[offset + k - 1] + 1;
      let y = x - k;
      while (x < oldCount && y < newCount && oldLines[oldStart + x] === newLines[newStart + y]) {
        x += 1;
        y += 1;
      }
      furthest[offset + k] = x;
      if (x >= oldCount && y >= newCount) {
        walkBack(trace, offset, oldCount, newCount, (i, j) => {
          match[newStart + j] = oldStart + i;
        });
        return true;
      }
    }
  }
  return false;
}

// Walks the path found by matchByEdits back from its end, calling `keep(i, j)`
// for every old line i kept as new line j.
function walkBack(trace, offset, oldCount, newCount, keep) {
  let x = oldCount;
  let y = newCount;
  for (let edits = trace.length - 1; edits >= 0; edits -= 1) {
    const furthest = trace[edits];
    const k = x - y;
    const down = k === -edits || (k !== edits && furthest[offset + k - 1] < furthest[offset + k + 1]);
    const previousK = down ? k + 1 : k - 1;
    const previousX = furthest[offset + previousK];
    const previousY = previousX - previousK;
    while (x > previousX && y > previousY) {
      x -= 1;
      y -= 1;
      keep(x, y);
    }
    if (edits > 0) {
      x = previousX;
      y = previousY;
    }
  }
}

// A gap without anchors that is too large for the table is matched by edits
// while they are at most this many (about 8 MB of paths kept).
const EDIT_LIMIT = 1000;

// For every new line, the old index it is kept from, or -1 for a line the user
// wrote. Equal ends are peeled off, then lines that occur once on each side
// cut the rest into gaps matched the same way, so the work follows the size of the
// file and not its square. A gap left without anchors is matched exactly: by
// table when small, else by its fewest edits; only one that is both large and
// changed in more than a thousand places is matched by position.
function matchLines(oldLines, newLines) {
  const match = new Int32Array(newLines.length).fill(-1);
  const gaps = [[0, oldLines.length, 0, newLines.length]];
  while (gaps.length) {
    let [oldStart, oldEnd, newStart, newEnd] = gaps.pop();
    while (oldStart < oldEnd && newStart < newEnd && oldLines[oldStart] === newLines[newStart]) {
      match[newStart] = oldStart;
      oldStart += 1;
      newStart += 1;
    }
    while (oldStart < oldEnd && newStart < newEnd && oldLines[oldEnd - 1] === newLines[newEnd - 1]) {
      oldEnd -= 1;
      newEnd -= 1;
      match[newEnd] = oldEnd;
    }
    if (oldStart === oldEnd || newStart === newEnd) continue;
    const anchors = risingRun(anchorPairs(oldLines, newLines, oldStart, oldEnd, newStart, newEnd));
    if (anchors.length) {
      let [oldFrom, newFrom] = [oldStart, newStart];
      for (const [oldIndex, newIndex] of anchors) {
        match[newIndex] = oldIndex;
        gaps.push([oldFrom, oldIndex, newFrom, newIndex]);
        [oldFrom, newFrom] = [oldIndex + 1, newIndex + 1];
      }
      gaps.push([oldFrom, oldEnd, newFrom, newEnd]);
    } else if ((oldEnd - oldStart) * (newEnd - newStart) <= MATCH_LIMIT) {
      matchByTable(oldLines, newLines, oldStart, oldEnd, newStart, newEnd, match);
    } else if (!matchByEdits(oldLines, newLines, oldStart, oldEnd, newStart, newEnd, match, EDIT_LIMIT)) {
      for (let i = 0; newStart + i < newEnd && oldStart + i < oldEnd; i += 1) {
        if (newLines[newStart + i] === oldLines[oldStart + i]) match[newStart + i] = oldStart + i;
      }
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
  const source = matchLines(oldLines, newLines);
  let out = '';
  const last = newLines.length - 1;
  for (let j = 0; j <= last; j += 1) {
    out += newLines[j];
    if (j === last) break;
    const from = source[j];
    out += from >= 0 && oldEndings[from] ? oldEndings[from] : fallback;
  }
  return out;
}
