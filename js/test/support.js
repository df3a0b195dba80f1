// What the Node tests share: where the C++ command is, and a comparison
// of bytes that says where two pictures first differ.
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export function command() {
  const path = process.env.TINCT_COMMAND ?? fileURLToPath(new URL('../../build/tinct', import.meta.url));
  if (!existsSync(path)) throw new Error(`no C++ command at ${path}: build it (npm run build) or set TINCT_COMMAND`);
  return path;
}

// null when equal, else the first differing byte as pixel and channel.
export function firstDifference(a, b) {
  if (a.length !== b.length) return `lengths ${a.length} and ${b.length}`;
  for (let i = 0; i < a.length; ++i)
    if (a[i] !== b[i]) return `pixel ${i >> 2} channel ${'RGBA'[i & 3]}: ${a[i]} against ${b[i]}`;
  return null;
}
