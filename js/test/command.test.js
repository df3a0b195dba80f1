// Every case of cases.js through the package and through the C++ command
// (build/tinct, or TINCT_COMMAND) on the same pictures: the RGBA bytes must
// be the same. Also the reasons for a nil against the command's message,
// and the methods against the command's list.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { load, NoPicture } from '../src/index.js';
import { readPicture, writePicture } from '../src/codecs.js';
import { booleanMaskPixels, caseName, cases, functionName, optionsOf, pictures } from './cases.js';
import { command, firstDifference } from './support.js';

const tinct = await load();
const all = pictures();
const dir = mkdtempSync(join(tmpdir(), 'tinct-js-'));
test.after(() => rmSync(dir, { recursive: true, force: true }));

const files = {};
for (const [name, p] of Object.entries(all)) {
  files[name] = join(dir, `${name}.png`);
  await writePicture(files[name], Array.isArray(p) ? booleanMaskPixels(p) : p);
}

// Some cases hand a mask the method will not apply: both front ends are
// asked to keep what the method gives, so that its bytes are compared too.
function runCommand(c, out) {
  const words = c.words.map((w) => files[w] ?? w);
  const args = [c.method, files[c.main], ...words, '-o', out, '--quiet', '--mask-mismatch', 'keep'];
  return spawnSync(command(), args, { encoding: 'utf8' });
}

test("every case gives the command's bytes", async (t) => {
  for (const [index, c] of cases.entries()) {
    await t.test(caseName(c), async () => {
      const out = join(dir, `out-${index}.png`);
      const ran = runCommand(c, out);
      assert.equal(ran.status, 0, ran.stderr);
      const want = await readPicture(out);
      const got = tinct[functionName(c.method)](all[c.main], {
        ...optionsOf(c, all),
        maskMismatch: 'keep',
        onWarning: () => {},
      });
      assert.equal(got.width, want.width);
      assert.equal(got.height, want.height);
      assert.equal(firstDifference(got.data, want.data), null);
    });
  }
});

test("the methods are the command's", () => {
  const listed = execFileSync(command(), ['list'], { encoding: 'utf8' });
  for (const m of tinct.methods) {
    assert.match(listed, new RegExp(`\\b${m.name}\\b`));
    assert.equal(typeof tinct[functionName(m.name)], 'function');
  }
  assert.equal(tinct.methods.length, 9);
});

// The reason of a nil is the command's in the package's names: the command
// says --value and "the picture" where the package says value and src.
test("a nil result throws NoPicture with the command's reason", async (t) => {
  const nils = [
    ['Brightness', 'photo', { value: 300 }, ['--value', '300']],
    ['Sepia', 'photo', { value: 5 }, ['--value', '5']],
    ['Brightness', 'photo', { value: 10, depth: 8 }, ['--value', '10', '--bits', '8']],
    ['EnsurePictureBits', 'photo', { depth: 12 }, ['--depth', '12']],
    ['Blend', 'photo', { fillPicture: 'fill', opacity: 0.5, fillPictureDepth: 24 }, ['--fillpicture', 'fill', '--opacity', '0.5', '--fillpicture-bits', '24']],
  ];
  for (const [method, main, options, words] of nils) {
    await t.test(`${method} ${JSON.stringify(options)}`, () => {
      const ran = runCommand({ method, main, words }, join(dir, 'nil.png'));
      assert.equal(ran.status, 1, ran.stderr);
      const said = ran.stderr.match(/returned no picture: (.*)/)[1];
      const described = tinct.method(method);
      const mainName = described.params[described.mainPicture].name;
      const theirs = said.replace(/--([\w-]+)/g, '$1').replace('the picture', mainName).toLowerCase();
      assert.throws(
        () => tinct[functionName(method)](all[main], optionsOf({ options }, all)),
        (e) => {
          assert.ok(e instanceof NoPicture);
          assert.equal(e.method, method);
          assert.ok(e.reason.length > 0);
          assert.equal(e.reason.toLowerCase(), theirs);
          return true;
        },
      );
    });
  }
});

// The Node command takes the C++ command's words and writes the same pixels.
test('the Node command writes what the C++ command writes', async (t) => {
  const bin = fileURLToPath(new URL('../bin/tinct.js', import.meta.url));
  for (const index of [11, 23, 26]) {
    const c = cases[index];
    await t.test(caseName(c), async () => {
      const theirs = join(dir, `c-${index}.png`), ours = join(dir, `node-${index}.png`);
      assert.equal(runCommand(c, theirs).status, 0);
      const words = c.words.map((w) => files[w] ?? w);
      const ran = spawnSync(process.execPath, [bin, c.method, files[c.main], ...words, '-o', ours], { encoding: 'utf8' });
      assert.equal(ran.status, 0, ran.stderr);
      assert.equal(firstDifference((await readPicture(ours)).data, (await readPicture(theirs)).data), null);
    });
  }
  const nil = spawnSync(process.execPath, [bin, 'Brightness', files.photo, '--value', '300', '-o', join(dir, 'x.png')], { encoding: 'utf8' });
  assert.equal(nil.status, 1);
  assert.match(nil.stderr, /^tinct: Brightness returned no picture: --value 300 is outside -255 to 255$/m);
  const usage = spawnSync(process.execPath, [bin, 'Brightness', files.photo, '-o', join(dir, 'x.png')], { encoding: 'utf8' });
  assert.equal(usage.status, 2);
  assert.match(usage.stderr, /needs --value \(Integer\)/);
  // A mask the method will not apply fails both commands alike, in the same
  // words, and neither writes a file.
  const args = ['Brightness', files.photo, '--value', '60', '--mask', files.colourMask, '--mask-bits', '1'];
  const theirs = spawnSync(command(), [...args, '-o', join(dir, 'mm-c.png')], { encoding: 'utf8' });
  const ours = spawnSync(process.execPath, [bin, ...args, '-o', join(dir, 'mm-node.png')], { encoding: 'utf8' });
  assert.equal(theirs.status, 1, theirs.stderr);
  assert.equal(ours.status, 1, ours.stderr);
  assert.match(ours.stderr, /Brightness will not apply it \(--mask-mismatch keep writes what it returns\)/);
  assert.equal(ours.stderr, theirs.stderr);
  assert.ok(!existsSync(join(dir, 'mm-node.png')));
});
