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
import { booleanMaskPixels, caseName, cases, functionName, optionsOf, picture, pictures } from './cases.js';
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

// A picture taller than the rows the module takes at a time where the main
// picture is a call's only one (64 rows of 1023 pixels, then 6, the last
// band's alpha not a whole number of vector steps), through every way a
// picture is passed, against the command.
test("a picture in the module's rows gives the command's bytes", async (t) => {
  const tall = picture(1023, 70, 18);
  const file = join(dir, 'tall.png');
  await writePicture(file, tall);
  const calls = [
    ['InvertPicture', {}, []],
    ['GrayScale', { grayscaleTypeValue: 0 }, ['--grayscaletypevalue', '0']],
    ['GrayScale', { grayscaleTypeValue: 3 }, ['--grayscaletypevalue', '3']],
    ['Brightness', { value: -70 }, ['--value', '-70']],
    ['Contrast', { value: 40 }, ['--value', '40']],
    ['ColorFilter', { red: 30, green: 0, blue: -90 }, ['--red', '30', '--green', '0', '--blue', '-90']],
    ['Sepia', { value: 20 }, ['--value', '20']],
  ];
  const source = tinct.image(tall.width, tall.height, tall.data);
  const into = tinct.image(tall.width, tall.height);
  for (const [method, options, words] of calls) {
    await t.test(method + JSON.stringify(options), async () => {
      const out = join(dir, 'tall-out.png');
      const ran = spawnSync(command(), [method, file, ...words, '-o', out, '--quiet'], { encoding: 'utf8' });
      assert.equal(ran.status, 0, ran.stderr);
      const want = (await readPicture(out)).data;
      const fn = tinct[functionName(method)];
      assert.equal(firstDifference(fn(tall, options).data, want), null, 'a picture');
      // An ordinary picture goes through the same rows, each band copied in
      // and its result out, or left in place in an image.
      const kept = { data: new Uint8ClampedArray(tall.data.length).fill(5), width: tall.width, height: tall.height };
      fn(tall, { ...options, into: kept });
      assert.equal(firstDifference(kept.data, want), null, 'a picture into a picture');
      into.data.fill(7);
      fn(tall, { ...options, into });
      assert.equal(firstDifference(into.data, want), null, 'a picture into an image');
      const fresh = fn(source, options);
      assert.equal(firstDifference(fresh.data, want), null, 'an image');
      fresh.free();
      // Into an image holding other alpha, then the same alpha, then some
      // of it: each step of sixteen pixels written or found as it is.
      into.data.fill(7);
      for (const pass of ['other alpha', 'its alpha', 'some of its alpha']) {
        if (pass === 'some of its alpha') for (let i = 3; i < into.data.length; i += 4 * 37) into.data[i] ^= 0x5a;
        assert.equal(fn(source, { ...options, into }), into);
        assert.equal(firstDifference(into.data, want), null, `an image into an image holding ${pass}`);
      }
      const plain = { data: new Uint8ClampedArray(tall.data.length).fill(3), width: tall.width, height: tall.height };
      fn(source, { ...options, into: plain });
      assert.equal(firstDifference(plain.data, want), null, 'an image into a picture');
    });
  }
  assert.throws(() => tinct.brightness(source, { value: 300, into }), NoPicture);
  source.free();
  into.free();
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
