// The Node command's files: standard input and output, outputs replaced
// whole or not at all, and the failures a user meets (a damaged input, a
// format it cannot tell, a folder that is not there), each with its exit
// status, in the file's terms, before any output is touched.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { decodePicture, readPicture, writePicture } from '../src/codecs.js';
import { picture } from './cases.js';
import { firstDifference } from './support.js';

const bin = fileURLToPath(new URL('../bin/tinct.js', import.meta.url));
const dir = mkdtempSync(join(tmpdir(), 'tinct-node-command-'));
test.after(() => rmSync(dir, { recursive: true, force: true }));

const source = join(dir, 'source.png');
await writePicture(source, picture(37, 23, 5));
const inverted = join(dir, 'inverted.png');
const run = (args, input) => spawnSync(process.execPath, [bin, ...args], { input, maxBuffer: 1 << 26 });
assert.equal(run(['InvertPicture', source, '-o', inverted]).status, 0);
const want = await readPicture(inverted);

test('standard input and output carry the pictures a file does', async () => {
  const piped = run(['InvertPicture', '-', '-o', '-', '--format', 'png'], readFileSync(source));
  assert.equal(piped.status, 0, piped.stderr.toString());
  assert.equal(firstDifference((await decodePicture(new Uint8Array(piped.stdout))).data, want.data), null);
  // --format names the format where the output's name does not.
  const named = join(dir, 'named.out');
  assert.equal(run(['InvertPicture', source, '-o', named, '--format', 'png']).status, 0);
  assert.equal(firstDifference((await readPicture(named)).data, want.data), null);
});

test('an existing output is replaced whole, through a link, with its permissions', async () => {
  const target = join(dir, 'kept-mode.png'), link = join(dir, 'link.png');
  writeFileSync(target, 'old');
  chmodSync(target, 0o640);
  symlinkSync(target, link);
  assert.equal(run(['InvertPicture', source, '-o', link]).status, 0);
  assert.ok(statSync(link, { throwIfNoEntry: true }).isFile());
  assert.equal(statSync(target).mode & 0o777, 0o640);
  assert.equal(firstDifference((await readPicture(target)).data, want.data), null);
  assert.deepEqual(readdirSync(dir).filter((n) => n.endsWith('.tinct')), []);
});

test('a failure names its file, gives its status and leaves the output as it was', () => {
  const damaged = join(dir, 'damaged.png');
  writeFileSync(damaged, readFileSync(source).subarray(0, 100));
  const existing = join(dir, 'existing.png');
  const cases = [
    { args: ['InvertPicture', damaged], status: 3, says: /damaged\.png: cannot decode this PNG: it is damaged or cut short/ },
    { args: ['InvertPicture', join(dir, 'absent.png')], status: 3, says: /absent\.png: no such file or directory/ },
    { args: ['InvertPicture', source, '--format', 'gif'], status: 2, says: /--format: 'gif' is not png, jpg or webp/ },
    { args: ['Brightness', source, '--value', '300'], status: 1, says: /Brightness returned no picture/ },
  ];
  for (const c of cases) {
    writeFileSync(existing, 'old');
    const ran = run([...c.args, '-o', existing]);
    const stderr = ran.stderr.toString();
    assert.equal(ran.status, c.status, stderr);
    assert.match(stderr, c.says);
    assert.doesNotMatch(stderr, /tinct: tinct:|at .*\.js:\d+/);
    assert.equal(readFileSync(existing, 'utf8'), 'old', c.args.join(' '));
  }
  const refused = [
    { output: join(dir, 'picture.xyz'), status: 2, says: /cannot tell the format of .*picture\.xyz/ },
    { output: '-', status: 2, says: /-o - writes to standard output, which needs --format/ },
    { output: join(dir, 'absent', 'x.png'), status: 3, says: /cannot create a file in .*absent: no such file or directory/ },
  ];
  for (const c of refused) {
    const ran = run(['InvertPicture', source, '-o', c.output]);
    assert.equal(ran.status, c.status, ran.stderr.toString());
    assert.match(ran.stderr.toString(), c.says);
    assert.equal(ran.stdout.length, 0);
    if (c.output !== '-') assert.ok(!existsSync(c.output));
  }
  assert.deepEqual(readdirSync(dir).filter((n) => n.endsWith('.tinct')), []);
});
