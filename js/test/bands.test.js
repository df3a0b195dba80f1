// Ordinary pictures go to the module a band of rows at a time: every
// method, mask kind, depth and Blend placement gives the whole call's
// bytes, on bands of one row, of a few, and with a few rows past the last
// full band, with masks and fill pictures given as images in the module's
// memory too; progress, errors and warnings are the whole call's.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load, MaskMismatch, NoPicture } from '../src/index.js';
import { cases, caseName, functionName, optionsOf, picture, pictures } from './cases.js';
import { firstDifference } from './support.js';

const whole = await load();
whole.bandRows = 0;
const banded = await load();
// The bands each call goes through: a call of the module each, or each
// band that one call of the module copies in and walks itself; one when
// it goes whole. A call the module gives back unwalked, to be made in
// bands of a call each, is not counted.
let moduleCalls = 0;
let bandsCopied = 0;
// Calls of the module that an exception unwound through.
let unwound = 0;
const call = banded.session.call.bind(banded.session);
banded.session.call = (...args) => {
  const before = bandsCopied;
  let got;
  try {
    got = call(...args);
  } catch (e) {
    unwound += 1;
    throw e;
  }
  if (got.kind !== 'unbanded') moduleCalls += Math.max(1, bandsCopied - before);
  return got;
};
const copyIn = banded.bandCopies.copyIn.bind(banded.bandCopies);
banded.bandCopies.copyIn = (...args) => {
  bandsCopied += 1;
  return copyIn(...args);
};

const all = pictures();
const quiet = { maskMismatch: 'keep', onWarning: () => {} };
// A picture one pixel wide, beside the cases' 37 x 23 and 29 x 17.
all.column = picture(1, 23, 12);

test('bands give the bytes of the whole call for every case', async (t) => {
  const runs = [...cases, { method: 'Blend', main: 'column', options: { fillPicture: 'fill', opacity: 0.7, location: [0, 4] } }];
  for (const c of runs) {
    await t.test(caseName(c), () => {
      const fn = functionName(c.method);
      const options = { ...optionsOf(c, all), ...quiet };
      const source = all[c.main];
      const warnings = [];
      const want = whole[fn](source, { ...options, onWarning: (line) => warnings.push(line) });
      for (const rows of [1, 2, 5, 20]) {
        banded.bandRows = rows;
        const bands = Math.ceil(source.height / rows);
        moduleCalls = 0;
        const got = banded[fn](source, options);
        // A mask the method will not apply is told of by the whole call, once
        // the first band has shown it.
        assert.equal(moduleCalls, bands === 1 ? 1 : warnings.length ? 2 : bands, `${rows} rows: calls of the module`);
        assert.equal(firstDifference(got.data, want.data), null, `bands of ${rows} rows`);
        assert.equal(got.depth, want.depth);

        const into = { data: new Uint8ClampedArray(source.data.length).fill(9), width: source.width, height: source.height };
        assert.equal(banded[fn](source, { ...options, into }), into);
        assert.equal(firstDifference(into.data, want.data), null, `bands of ${rows} rows into a picture`);
        assert.equal(into.depth, want.depth);

        const image = banded.image(source.width, source.height);
        assert.equal(banded[fn](source, { ...options, into: image }), image);
        assert.equal(firstDifference(image.data, want.data), null, `bands of ${rows} rows into an image`);

        // Its RGBA masks and fill picture as images in the module's memory:
        // taken where they lie, band by band.
        const made = [];
        const inModule = (p) => {
          if (!(p?.data instanceof Uint8ClampedArray)) return p;
          made.push(banded.image(p.width, p.height, p.data));
          return made.at(-1);
        };
        const imageOptions = Object.fromEntries(Object.entries(options).map(([k, v]) => [k, inModule(v)]));
        moduleCalls = 0;
        const fresh = banded[fn](source, imageOptions);
        assert.equal(moduleCalls, bands === 1 ? 1 : warnings.length ? 2 : bands, `${rows} rows, images as options: calls of the module`);
        assert.equal(firstDifference(fresh.data, want.data), null, `bands of ${rows} rows, images as options`);
        for (const m of [image, ...made]) m.free();
      }
    });
  }
});

test('images stay readable while a call grows the module\'s memory', async () => {
  // A fresh module whose memory is mostly taken by images: the copy of an
  // ordinary picture, whole or a band of it, grows the memory mid-call,
  // which empties every view on it taken before.
  const source = picture(1000, 2000, 15);
  const mask = picture(1000, 2000, 16, { alpha: false });
  const fill = picture(300, 300, 17);
  const calls = [
    ['grayScale', { grayscaleTypeValue: 2, mask }],
    ['blend', { fillPicture: fill, opacity: 0.5, location: [40, 1500] }],
  ];
  for (const bandRows of [1000, 0]) {
    for (const [fn, o] of calls) {
      const fresh = await load();
      fresh.bandRows = bandRows;
      const want = whole[fn](source, o);
      fresh.image(1000, 2000); // taking the room the band buffers would have had
      const inModule = (p) => (p?.data ? fresh.image(p.width, p.height, p.data) : p);
      const options = Object.fromEntries(Object.entries(o).map(([k, v]) => [k, inModule(v)]));
      const before = fresh.heapBytes();
      const got = fresh[fn](source, options);
      assert.ok(fresh.heapBytes() > before, `${fn}, bands of ${bandRows}: the memory did not grow during the call`);
      assert.equal(firstDifference(got.data, want.data), null, `${fn}, bands of ${bandRows}`);
    }
  }
});

test('progress in bands is the whole call\'s, and its exception comes after the call', () => {
  const tall = picture(37, 45, 13); // bands of 20, 20 and 5 rows
  const fill = picture(15, 45, 3);
  const calls = [
    ['invertPicture', {}],
    ['invertPicture', { mask: picture(40, 50, 4, { alpha: false }) }],
    ['sepia', { value: 30 }],
    ['grayScale', { grayscaleTypeValue: 1, mask: picture(37, 45, 5, { alpha: false }) }],
    ['brightness', { value: 40 }],
    ['contrast', { value: 30 }],
    ['colorFilter', { red: 10, green: -20, blue: 30 }],
    ['blend', { fillPicture: fill, opacity: 0.5, location: [3, 2] }], // made whole: its reports follow the fill picture
  ];
  banded.bandRows = 20;
  for (const [fn, options] of calls) {
    const seen = (tinct) => {
      const reports = [];
      tinct[fn](tall, { ...options, progress: (value, total) => reports.push([value, total]) });
      return reports;
    };
    const want = seen(whole);
    assert.ok(want.length > 2, fn);
    moduleCalls = 0;
    assert.deepEqual(seen(banded), want, fn);
    assert.equal(moduleCalls, fn === 'blend' ? 1 : 3, `${fn}: calls of the module`);

    let reports = 0;
    const failing = () => {
      reports += 1;
      throw new Error('stop');
    };
    assert.throws(() => banded[fn](tall, { ...options, progress: failing }), /stop/);
    assert.equal(reports, 1, fn);
  }
});

test('errors and warnings in bands are the whole call\'s', () => {
  const photo = all.photo;
  banded.bandRows = 5;
  const failures = [
    ['brightness', { value: 300 }, NoPicture],
    ['brightness', { value: 10, mask: picture(37, 20, 4) }, MaskMismatch], // shorter than the picture
    ['brightness', { value: 10, mask: all.colourMask, maskDepth: 1 }, MaskMismatch], // a depth it takes no mask at
    ['sepia', { value: 30, into: { data: photo.data, width: 37, height: 23 } }, TypeError], // the picture itself
    ['sepia', { value: 30, into: { data: new Uint8Array(10), width: 37, height: 23 } }, RangeError],
  ];
  banded.bandRows = 2.5;
  assert.throws(() => banded.sepia(photo, { value: 30 }), (e) => e instanceof RangeError && /bandRows/.test(e.message));
  banded.bandRows = 5;
  for (const [fn, options, type] of failures) {
    let want;
    assert.throws(() => whole[fn](photo, options), (e) => (want = e) instanceof type);
    assert.throws(() => banded[fn](photo, options), (e) => {
      assert.ok(e instanceof type);
      assert.equal(e.message, want.message);
      return true;
    });
    const warned = (tinct) => {
      const lines = [];
      const out = tinct[fn](photo, { ...options, maskMismatch: 'keep', onWarning: (l) => lines.push(l) });
      return { lines, data: out.data };
    };
    if (type === MaskMismatch) assert.deepEqual(warned(banded), warned(whole), `${fn} kept`);
  }
});

test('a method that fails in a band the module walks has the call made in bands of its own', () => {
  const photo = all.photo; // 37 x 23: bands of 5 rows, the last of 3
  banded.bandRows = 5;
  const calls = [
    ['invertPicture', {}, 3],
    ['sepia', { value: 30 }, 5],
    ['grayScale', { grayscaleTypeValue: 2 }, 1],
  ];
  for (const [fn, options, failing] of calls) {
    const want = whole[fn](photo, options);
    const targets = [
      ['a new picture', () => undefined],
      ['a picture', () => ({ data: new Uint8ClampedArray(photo.data.length).fill(9), width: 37, height: 23 })],
      ['an image', () => banded.image(37, 23)],
    ];
    for (const [name, make] of targets) {
      const into = make();
      banded.session.failNewPicture(failing);
      moduleCalls = bandsCopied = 0;
      const got = banded[fn](photo, into ? { ...options, into } : options);
      assert.equal(bandsCopied, failing, `${fn} into ${name}: bands walked before the failing one`);
      assert.equal(moduleCalls, 5, `${fn} into ${name}: then a call a band`);
      assert.equal(firstDifference(got.data, want.data), null, `${fn} into ${name}`);
      into?.free?.();
    }
  }
});

test('an exception copying out a band the module walks reaches the caller, and the module walks on', () => {
  class Refusing extends Uint8ClampedArray {
    set() {
      throw new RangeError('refused');
    }
  }
  const photo = all.photo;
  banded.bandRows = 5;
  const refusing = { data: new Refusing(photo.data.length), width: 37, height: 23 };
  unwound = 0;
  assert.throws(() => banded.sepia(photo, { value: 30, into: refusing }), (e) => e instanceof RangeError && e.message === 'refused');
  assert.equal(unwound, 0, 'the exception went through the module');
  const want = whole.sepia(photo, { value: 30 });
  const into = { data: new Uint8ClampedArray(photo.data.length), width: 37, height: 23 };
  moduleCalls = bandsCopied = 0;
  banded.sepia(photo, { value: 30, into });
  assert.equal(bandsCopied, 5);
  assert.equal(firstDifference(into.data, want.data), null);
});

test('a picture in bands needs no room for it in the module', async () => {
  const fresh = await load();
  const large = picture(3000, 3000, 14, { alpha: false }); // 36 MB
  const want = whole.sepia(large, { value: 30 });
  assert.equal(firstDifference(fresh.sepia(large, { value: 30 }).data, want.data), null);
  assert.ok(fresh.heapBytes() < large.data.length, `the heap grew to ${fresh.heapBytes()} bytes`);
});
