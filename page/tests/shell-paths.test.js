import { describe, test, expect } from 'vitest';
import { fileNameOf, directoryOf, folderOf, localFileUrl } from '../shell/paths.js';

// One row per kind of path the page can be handed, with what each helper
// answers for it.
const PATHS = [
  { name: 'Linux', path: '/home/u/a.md', file: 'a.md', directory: '/home/u', folder: '/home/u' },
  { name: 'a file at the Linux root', path: '/a.md', file: 'a.md', directory: '', folder: '' },
  { name: 'a Windows drive', path: 'C:\\docs\\a.md', file: 'a.md', directory: 'C:\\docs', folder: 'C:\\docs' },
  { name: 'a file at a drive root', path: 'C:\\a.md', file: 'a.md', directory: 'C:', folder: 'C:' },
  { name: 'a drive written with "/"', path: 'd:/notes/a.md', file: 'a.md', directory: 'd:/notes', folder: 'd:/notes' },
  {
    name: 'UNC',
    path: '\\\\server\\share\\dir\\a.md',
    file: 'a.md',
    directory: '\\\\server\\share\\dir',
    folder: '\\\\server\\share\\dir',
  },
  {
    name: 'mixed separators, the last one wins',
    path: 'C:\\docs/sub\\a.md',
    file: 'a.md',
    directory: 'C:\\docs/sub',
    folder: 'C:\\docs/sub',
  },
  { name: 'a bare name', path: 'a.md', file: 'a.md', directory: 'a.md', folder: '' },
  { name: 'a trailing separator', path: '/docs/', file: '', directory: '/docs', folder: '/docs' },
  { name: 'the empty path', path: '', file: '', directory: '', folder: '' },
];

describe('path parts', () => {
  test.each(PATHS)('$name', ({ path, file, directory, folder }) => {
    expect(fileNameOf(path)).toBe(file);
    expect(directoryOf(path)).toBe(directory);
    expect(folderOf(path)).toBe(folder);
  });
});

describe('local file URL', () => {
  test.each([
    { name: 'a Linux path', path: '/a b/c.png', url: 'asset://localhost/a%20b/c.png' },
    { name: 'non-ASCII', path: '/tmp/圖.png', url: 'asset://localhost/tmp/%E5%9C%96.png' },
    { name: 'URL delimiters in names', path: '/x/50%#?.png', url: 'asset://localhost/x/50%25%23%3F.png' },
    {
      name: 'a drive: the colon is not read as a port',
      path: 'C:\\my docs\\a.png',
      url: 'asset://localhost/C%3A/my%20docs/a.png',
    },
    { name: 'a drive written with "/"', path: 'C:/docs/pics/a.png', url: 'asset://localhost/C%3A/docs/pics/a.png' },
    { name: 'UNC keeps its two slashes', path: '\\\\srv\\share\\a.png', url: 'asset://localhost//srv/share/a.png' },
  ])('$name', ({ path, url }) => {
    const answer = localFileUrl(path);
    expect(answer).toBe(url);
    expect(new URL(answer).host).toBe('localhost');
  });
});
