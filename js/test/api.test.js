// The package's own behaviour: argument errors, the kinds a mask may come
// as, progress, bands against whole calls, a 100 MP picture in bands under
// 128 MB, and the kernel table's vector rows against its plain rows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import * as tinctModule from '../src/index.js';
import { load, MaskMismatch, NoPicture } from '../src/index.js';
import { booleanMask, booleanMaskPixels, picture } from './cases.js';
import { firstDifference } from './support.js';

const tinct = await load();
const photo = picture(37, 23, 1);
// What the methods give for masks they will not apply, without the warnings.
const quiet = { maskMismatch: 'keep', onWarning: () => {} };

test('argument faults throw TypeError and RangeError naming the argument', () => {
  const faults = [
    [() => tinct.brightness(photo, { value: '10' }), TypeError, /value: expected an integer/],
    [() => tinct.brightness(photo, { value: 1.5 }), TypeError, /value: expected an integer/],
    [() => tinct.brightness(photo, {}), TypeError, /value \(Integer\) is required/],
    [() => tinct.brightness(photo, { value: 2 ** 31 }), RangeError, /outside the 32-bit integer range/],
    [() => tinct.brightness(photo, { value: 1, vaule: 2 }), TypeError, /no option vaule/],
    [() => tinct.brightness(photo, { value: 1, depth: 12 }), RangeError, /12 bits is not a depth the host makes/],
    [() => tinct.brightness(photo, { value: 1, mask: 'mask.png' }), TypeError, /mask: expected ImageData/],
    [() => tinct.brightness({ data: new Uint8Array(10), width: 2, height: 2 }, { value: 1 }), RangeError, /10 bytes for 2x2/],
    [() => tinct.brightness({ data: new Uint8Array(0), width: 0, height: 0 }, { value: 1 }), RangeError, /width/],
    [() => tinct.blend(photo, { fillPicture: photo, opacity: 'half' }), TypeError, /opacity: expected a number/],
    [() => tinct.blend(photo, { fillPicture: photo, opacity: 1, location: [1] }), TypeError, /location: expected a point/],
    [() => tinct.blend(photo, { fillPicture: photo, opacity: 1, fillAlpha: 'no' }), RangeError, /fillAlpha/],
    [() => tinct.sepia(photo, { value: 20, progress: 3 }), TypeError, /progress: expected a function/],
    [() => tinct.invertPicture(photo, { mask: [[true], [1]] }), TypeError, /row 1, pixel 0 is number/],
    [() => tinct.invertPicture(photo, { mask: [[true], [true, false]] }), RangeError, /row 1 has 2 pixels/],
    [() => tinct.method('Sharpen'), TypeError, /no method Sharpen/],
  ];
  for (const [call, type, message] of faults) assert.throws(call, (e) => e instanceof type && message.test(e.message));
});

test('a nil picture for a required one is NoPicture with its reason', () => {
  assert.throws(() => tinct.sepia(null, { value: 20 }), (e) => e instanceof NoPicture && e.reason === 'source is not given');
});

test('a mask as ImageData-like bytes, boolean rows or booleans with a size gives the same result', () => {
  const rows = booleanMask(37, 23, 7);
  const flat = { data: rows.flat(), width: 37, height: 23 };
  // Booleans are a one-bit picture, as a black-and-white mask at one bit.
  const asBits = tinct.invertPicture(photo, { mask: booleanMaskPixels(rows), maskDepth: 1 });
  const unmasked = tinct.invertPicture(photo);
  for (const mask of [rows, flat]) {
    const got = tinct.invertPicture(photo, { mask });
    assert.equal(firstDifference(got.data, asBits.data), null);
  }
  assert.notEqual(firstDifference(asBits.data, unmasked.data), null, 'the mask changed nothing');
});

test('a mask the method will not apply fails the call, unless asked to keep its result', () => {
  const why = 'mask (5x5) is smaller than src (37x23): Brightness will not apply it';
  const small = picture(5, 5, 3);
  assert.throws(() => tinct.brightness(photo, { value: 10, mask: small }), (e) => {
    assert.ok(e instanceof MaskMismatch && e instanceof RangeError);
    assert.deepEqual(e.reasons, [`${why} (maskMismatch: "keep" returns what it gives)`]);
    return true;
  });
  // A one-bit mask is one Brightness takes no mask at.
  assert.throws(() => tinct.brightness(photo, { value: 10, mask: picture(37, 23, 3), maskDepth: 1 }), MaskMismatch);
  assert.throws(() => tinct.brightness(photo, { value: 10, mask: small, maskMismatch: 'maybe' }), RangeError);
  const lines = [];
  const kept = tinct.brightness(photo, {
    value: 10,
    mask: small,
    maskMismatch: 'keep',
    onWarning: (l) => lines.push(l),
  });
  assert.deepEqual(lines, [why]);
  assert.equal(kept.width, photo.width);
});

test('progress reaches the callback, and its exception comes after the call', () => {
  const seen = [];
  tinct.sepia(photo, { value: 30, progress: (value, total) => seen.push([value, total]) });
  assert.ok(seen.length >= 2);
  const total = seen[0][1];
  assert.ok(seen.every(([v, t], i) => t === total && (i === 0 || v >= seen[i - 1][0])));
  assert.equal(seen.at(-1)[0], total);

  let calls = 0;
  assert.throws(
    () => tinct.sepia(photo, { value: 30, progress: () => { calls += 1; throw new Error('stop'); } }),
    /stop/,
  );
  assert.equal(calls, 1);
  // The host is whole after it: the next call works and gives the same.
  assert.equal(firstDifference(tinct.sepia(photo, { value: 30 }).data, tinct.sepia(photo, { value: 30 }).data), null);
});

function bandsOf(p, rows) {
  const bands = [];
  for (let top = 0; top < p.height; top += rows) {
    const height = Math.min(rows, p.height - top);
    bands.push({ data: p.data.slice(top * p.width * 4, (top + height) * p.width * 4), width: p.width, height });
  }
  return bands;
}

async function joined(iterator, p) {
  const data = new Uint8ClampedArray(p.width * p.height * 4);
  for await (const band of iterator) data.set(band.data, band.top * p.width * 4);
  return data;
}

// Images in the module's memory go to the methods and come back without a
// copy; their results are the bytes, alpha included, of the same calls on
// ordinary pictures.
test('images in the module memory give the results of ordinary pictures', () => {
  const mask = picture(37, 23, 4, { alpha: false });
  const calls = [
    ['sepia', { value: 30 }],
    ['grayScale', { grayscaleTypeValue: 0 }],
    ['grayScale', { grayscaleTypeValue: 2, mask }],
    ['invertPicture', { mask: booleanMask(37, 23, 7) }],
    ['brightness', { value: 40 }],
    ['contrast', { value: 30, mask: picture(37, 20, 4) }], // not applied: the method's blank picture
    ['colorFilter', { red: 10, green: -20, blue: 30 }],
    ['blend', { fillPicture: picture(15, 11, 3), opacity: 0.5, location: [3, 9] }],
    ['ensurePictureBits', { depth: 8 }],
    ['brightness', { value: 40, depth: 24 }],
  ];
  const source = tinct.image(photo.width, photo.height, photo.data);
  const into = tinct.image(photo.width, photo.height);
  const before = Uint8Array.from(source.data);
  for (const [name, options] of calls) {
    const want = tinct[name](photo, { ...options, ...quiet });
    const got = tinct[name](source, { ...options, ...quiet });
    assert.equal(firstDifference(got.data, want.data), null, `${name} ${JSON.stringify(options)}`);
    assert.equal(got.depth, want.depth);
    assert.notEqual(got, source);
    got.free();
    into.data.fill(7);
    assert.equal(tinct[name](source, { ...options, ...quiet, into }), into);
    assert.equal(firstDifference(into.data, want.data), null, `${name} into an image`);
    // An ordinary picture written into an image.
    tinct[name](photo, { ...options, ...quiet, into });
    assert.equal(firstDifference(into.data, want.data), null, `${name} of a picture into an image`);
    // An image written into an ordinary picture.
    const plain = { data: new Uint8ClampedArray(photo.data.length), width: photo.width, height: photo.height };
    assert.equal(tinct[name](source, { ...options, ...quiet, into: plain }), plain);
    assert.equal(firstDifference(plain.data, want.data), null, `${name} of an image into a picture`);
    assert.equal(plain.depth, want.depth);
  }
  assert.deepEqual(Uint8Array.from(source.data), before, 'the source is never changed');

  // Its view follows the module's memory as it grows.
  const view = source.data;
  const large = tinct.image(2000, 2000);
  assert.equal(firstDifference(source.data, before), null);
  assert.ok(view.length === 0 || view.buffer === source.data.buffer);
  large.free();

  assert.throws(() => tinct.sepia(source, { value: 30, into: source }), (e) => e instanceof TypeError && /into: the picture itself/.test(e.message));
  const small = tinct.image(2, 2);
  assert.throws(() => tinct.sepia(source, { value: 30, into: small }), /into: 2x2, not the picture's 37x23/);
  small.free();
  assert.throws(() => tinct.sepia(source, { value: 30, into: { data: [0, 0, 0, 0], width: 1, height: 1 } }), /into: expected an image/);
  assert.throws(() => tinct.image(0, 5), RangeError);
  assert.throws(() => tinct.image(2, 2, new Uint8Array(3)), /3 bytes for a 2x2 image/);
  source.free();
  into.free();
  assert.throws(() => source.data, /freed/);
});

test('bands give the whole call\'s rows', async (t) => {
  const fill = picture(15, 11, 3);
  const calls = [
    ['brightness', { value: 40, mask: picture(37, 23, 4, { alpha: false }) }],
    ['invertPicture', { mask: booleanMask(37, 23, 7) }],
    ['contrast', { value: 30, mask: picture(37, 20, 4) }], // shorter than the picture: not applied
    ['blend', { fillPicture: fill, opacity: 0.5, location: [3, 9] }],
    ['ensurePictureBits', { depth: 8 }],
  ];
  for (const [name, options] of calls) {
    await t.test(name, async () => {
      const whole = tinct[name](photo, { ...options, ...quiet });
      for (const rows of [2, 5, 23]) {
        const got = await joined(tinct[name].strips({ width: 37, height: 23, bands: bandsOf(photo, rows) }, { ...options, ...quiet }), photo);
        assert.equal(firstDifference(got, whole.data), null, `bands of ${rows} rows`);
      }
    });
  }
  // The host draws in rectangles of 16-bit sides: such a method needs the whole picture past them.
  await assert.rejects(tinct.ensurePictureBits.strips({ width: 40000, height: 2, bands: [] }, { depth: 8 }).next(), /longer than 32767/);
  const drain = async (it) => {
    for await (const band of it) void band;
  };
  await assert.rejects(drain(tinct.brightness.strips({ width: 37, height: 23, bands: bandsOf(photo, 5).slice(1) }, { value: 1 })), /gave 18 rows of the picture's 23/);
});

// 10000 x 10000 RGBA is 400 MB: in bands of 100 rows the module's memory
// stays under the 128 MB of an edge worker.
test('a 100 MP picture in bands fits a 128 MB heap', async () => {
  const fresh = await load();
  const width = 10000, height = 10000, rows = 100;
  const band = picture(width, rows, 11, { alpha: false });
  async function* bands() {
    for (let top = 0; top < height; top += rows) yield band;
  }
  let count = 0, checked = false;
  const want = fresh.sepia(band, { value: 30 });
  for await (const out of fresh.sepia.strips({ width, height, bands: bands() }, { value: 30 })) {
    if (!checked) checked = firstDifference(out.data, want.data) === null;
    count += out.height;
  }
  assert.equal(count, height);
  assert.ok(checked);
  assert.ok(fresh.heapBytes() <= 128 * 1024 * 1024, `the heap grew to ${fresh.heapBytes()} bytes`);
});

test('the named exports are one per method, once init() has loaded', async () => {
  assert.throws(() => tinctModule.invertPicture(photo), /init\(\)/);
  await tinctModule.init();
  for (const m of tinct.methods) {
    const fn = tinctModule[m.name.charAt(0).toLowerCase() + m.name.slice(1)];
    assert.equal(typeof fn, 'function', m.name);
  }
  assert.equal(firstDifference(tinctModule.grayScale(photo, { grayscaleTypeValue: 2 }).data, tinct.grayScale(photo, { grayscaleTypeValue: 2 }).data), null);
});

test('the kernel table\'s vector rows match its plain rows on WebAssembly SIMD', () => {
  const program = fileURLToPath(new URL('../build/wasm/tinct_vector_kernels.cjs', import.meta.url));
  const ran = spawnSync(process.execPath, [program], { encoding: 'utf8' });
  assert.equal(ran.status, 0, ran.stdout + ran.stderr);
  assert.match(ran.stdout, /vector rows: WASM, 16 byte lanes/);
  const [, passed, failed] = ran.stdout.match(/(\d+) passed, (\d+) failed/);
  assert.equal(Number(failed), 0);
  assert.ok(Number(passed) > 1000);
});
