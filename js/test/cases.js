// The pictures and calls that the tests run in Node, in Chromium and
// through the C++ command: seeded, so that every run and every place makes
// the same bytes. No Node or browser API here, so that a page can import it.

// mulberry32: a small seeded generator, enough for test pictures.
export function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// RGBA pixels: colour at random with runs of black, white and grey, and
// alpha opaque, clear or between (`alpha` false: opaque throughout).
export function picture(width, height, seed, { alpha = true, grey = false } = {}) {
  const next = random(seed);
  const data = new Uint8ClampedArray(width * height * 4);
  for (let i = 0; i < width * height; ++i) {
    const kind = next();
    const pick = () => Math.floor(next() * 256);
    let rgb = [pick(), pick(), pick()];
    if (kind < 0.15) rgb = [0, 0, 0];
    else if (kind < 0.3) rgb = [255, 255, 255];
    else if (kind < 0.4 || grey) rgb = [rgb[0], rgb[0], rgb[0]];
    data.set(rgb, i * 4);
    const a = next();
    data[i * 4 + 3] = !alpha || a < 0.6 ? 255 : a < 0.7 ? 0 : pick();
  }
  return { data, width, height };
}

// Booleans a pixel, true (black: the full effect) in blocks and at random.
export function booleanMask(width, height, seed) {
  const next = random(seed);
  return Array.from({ length: height }, (_, y) =>
    Array.from({ length: width }, (_, x) => ((x >> 2) + (y >> 1)) % 3 === 0 || next() < 0.3),
  );
}

// A boolean mask as the RGBA file the command reads: black where true.
export function booleanMaskPixels(rows) {
  const height = rows.length, width = rows[0].length;
  const data = new Uint8ClampedArray(width * height * 4).fill(255);
  rows.forEach((row, y) => row.forEach((v, x) => v && data.fill(0, (y * width + x) * 4, (y * width + x) * 4 + 3)));
  return { data, width, height };
}

export function pictures() {
  return {
    photo: picture(37, 23, 1),
    opaque: picture(29, 17, 2, { alpha: false }),
    fill: picture(15, 11, 3),
    colourMask: picture(37, 23, 4, { alpha: false }),
    greyMask: picture(37, 23, 5, { alpha: false, grey: true }),
    smallMask: picture(20, 10, 6, { alpha: false }),
    boolMask: booleanMask(37, 23, 7),
    fillColourMask: picture(15, 11, 8, { alpha: false, grey: true }),
    fillBoolMask: booleanMask(15, 11, 9),
  };
}

// Each call: the method, its main picture and options (a string naming one
// of pictures() stands for that picture), and the same call's words for the
// command (a picture's name stands for its file).
export const cases = [
  ['InvertPicture', 'photo', {}, []],
  ['InvertPicture', 'photo', { mask: 'boolMask' }, ['--mask', 'boolMask', '--mask-bits', '1']],
  ['InvertPicture', 'photo', { mask: 'colourMask', maskDepth: 1 }, ['--mask', 'colourMask', '--mask-bits', '1']],
  ['InvertPicture', 'photo', { depth: 24 }, ['--bits', '24']],
  ['InvertPicture', 'photo', { depth: 1 }, ['--bits', '1']],
  ['InvertPicture', 'photo', { depth: 1, mask: 'boolMask' }, ['--bits', '1', '--mask', 'boolMask']],
  ['GrayScale', 'photo', { grayscaleTypeValue: 0 }, ['--grayscaletypevalue', '0']],
  ['GrayScale', 'photo', { grayscaleTypeValue: 2, mask: 'colourMask' }, ['--grayscaletypevalue', '2', '--mask', 'colourMask']],
  ['GrayScale', 'opaque', { grayscaleTypeValue: 3, depth: 24 }, ['--grayscaletypevalue', '3', '--bits', '24']],
  ['GrayScale', 'photo', { grayscaleTypeValue: 1, mask: 'greyMask', maskDepth: 24 }, ['--grayscaletypevalue', '1', '--mask', 'greyMask', '--mask-bits', '24']],
  ['Brightness', 'photo', { value: 40 }, ['--value', '40']],
  ['Brightness', 'photo', { value: -100, mask: 'colourMask' }, ['--value', '-100', '--mask', 'colourMask']],
  ['Brightness', 'photo', { value: 60, mask: 'boolMask' }, ['--value', '60', '--mask', 'boolMask']],
  ['Brightness', 'opaque', { value: 255, depth: 24 }, ['--value', '255', '--bits', '24']],
  ['Contrast', 'photo', { value: 50 }, ['--value', '50']],
  ['Contrast', 'photo', { value: -30, mask: 'greyMask' }, ['--value', '-30', '--mask', 'greyMask']],
  ['Contrast', 'opaque', { value: 100, depth: 24, mask: 'colourMask' }, ['--value', '100', '--bits', '24', '--mask', 'colourMask']],
  ['ColorFilter', 'photo', { red: 10, green: -20, blue: 30 }, ['--red', '10', '--green', '-20', '--blue', '30']],
  ['ColorFilter', 'photo', { red: -255, green: 255, blue: 0, mask: 'colourMask' }, ['--red', '-255', '--green', '255', '--blue', '0', '--mask', 'colourMask']],
  ['Sepia', 'photo', { value: 30 }, ['--value', '30']],
  ['Sepia', 'photo', { value: 55, mask: 'colourMask', maskDepth: 24 }, ['--value', '55', '--mask', 'colourMask', '--mask-bits', '24']],
  ['Sepia', 'opaque', { value: 10, depth: 24 }, ['--value', '10', '--bits', '24']],
  ['Blend', 'photo', { fillPicture: 'fill', opacity: 0.6, location: [5, 3] }, ['--fillpicture', 'fill', '--opacity', '0.6', '--location', '5,3']],
  ['Blend', 'photo', { fillPicture: 'fill', opacity: 0.6, location: [5, 3], fillAlpha: 'ignore' }, ['--fillpicture', 'fill', '--opacity', '0.6', '--location', '5,3', '--fill-alpha', 'ignore']],
  ['Blend', 'photo', { fillPicture: 'fill', opacity: 1, fillMask: 'fillBoolMask', location: [-4, -2] }, ['--fillpicture', 'fill', '--opacity', '1', '--fillmask', 'fillBoolMask', '--fillmask-bits', '1', '--location', '-4,-2']],
  ['Blend', 'photo', { fillPicture: 'fill', opacity: 0.35, fillMask: 'fillColourMask', size: [8, 6], location: [30, 18] }, ['--fillpicture', 'fill', '--opacity', '0.35', '--fillmask', 'fillColourMask', '--size', '8,6', '--location', '30,18']],
  ['Blend', 'opaque', { fillPicture: 'fill', opacity: 0.5, depth: 24 }, ['--fillpicture', 'fill', '--opacity', '0.5', '--bits', '24']],
  ...[1, 8, 16, 24, 32].map((depth) => ['EnsurePictureBits', 'photo', { depth }, ['--depth', String(depth)]]),
  ['EnsurePictureBits', 'photo', { depth: 8, srcDepth: 16 }, ['--depth', '8', '--src-bits', '16']],
  ...[1, 8, 16, 24].map((depth) => ['EnsurePictureCompatible', 'photo', { depth }, ['--bits', String(depth)]]),
  ['EnsurePictureCompatible', 'photo', {}, []],
].map(([method, main, options, words]) => ({ method, main, options, words }));

export function caseName(c) {
  return `${c.method} ${c.main} ${JSON.stringify(c.options)}`;
}

// The options of a case with its pictures in place of their names.
export function optionsOf(c, all) {
  return Object.fromEntries(Object.entries(c.options).map(([k, v]) => [k, typeof v === 'string' && v in all ? all[v] : v]));
}

// "InvertPicture" -> "invertPicture".
export function functionName(method) {
  return method.charAt(0).toLowerCase() + method.slice(1);
}
