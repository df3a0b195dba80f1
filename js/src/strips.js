// A picture too large for memory, a band of rows at a time: each band is a
// call of its own, and every output row comes out as one call on the whole
// picture would give it. Which methods allow that, and which Point moves
// with the band, is the method rules' say, as for the command's strips.
import { camelCase, picture as checkedPicture } from './arguments.js';

function bandOfMask(mask, top, rows, totalHeight) {
  // A mask shorter than the picture would not be applied to it whole; each
  // band's is made one row short so that it is not applied there either.
  // A band of one row gets a mask one column short instead.
  const short = mask.height < totalHeight;
  const made = short ? Math.max(rows - 1, 1) : rows;
  const width = short && rows === 1 ? mask.width - 1 : mask.width;
  if (width < 1) throw new RangeError('a mask shorter than a one-pixel-wide picture needs bands of 2 rows or more');
  const copied = Math.max(0, Math.min(mask.height - top, made));
  const perPixel = mask.oneBit ? 1 : 4;
  const bytes = new Uint8Array(width * made * perPixel).fill(mask.oneBit ? 0 : 255);
  for (let y = 0; y < copied; ++y) {
    const from = ((top + y) * mask.width) * perPixel;
    bytes.set(mask.bytes.subarray(from, from + width * perPixel), y * width * perPixel);
  }
  return mask.oneBit ? { oneBitBytes: bytes, width, height: made } : { data: bytes, width, height: made };
}

function checkSource(method, source) {
  if (!source || typeof source !== 'object' || !Number.isInteger(source.width) || !Number.isInteger(source.height))
    throw new TypeError(`${camelCase(method.name)}.strips: expected {width, height, bands}`);
  const bands = source.bands;
  if (!bands || !(Symbol.asyncIterator in bands || Symbol.iterator in bands))
    throw new TypeError(`${camelCase(method.name)}.strips: bands must be an iterable or async iterable of {data, width, height}`);
  if (!method.strips.strips) throw new TypeError(`${method.name} is called on whole pictures: it cannot go in bands`);
  const longest = method.strips.longestSide;
  if (source.width > longest || source.height > longest)
    throw new RangeError(`${method.name} needs the whole picture when a side is longer than ${longest} pixels`);
  return bands;
}

// Yields {data, width, height, top, depth} for each band of `source`
// ({width, height, bands}), in order. Masks of the picture are given whole
// (cut here to each band) or as a function (top, rows) => mask of the band.
export async function* streamBands(tinct, method, source, options) {
  const bands = checkSource(method, source);
  const names = method.params.map((p) => camelCase(p.name));
  const masks = method.params
    .map((p, i) => (p.serves === method.mainPicture && options[names[i]] != null ? i : -1))
    .filter((i) => i >= 0);
  const whole = new Map(
    masks
      .filter((i) => typeof options[names[i]] !== 'function')
      .map((i) => [i, checkedPicture(options[names[i]], names[i])]),
  );
  const shifted = method.strips.shiftedPoint ? method.params.findIndex((p) => p.name === method.strips.shiftedPoint) : -1;
  let top = 0;
  for await (const band of bands) {
    if (!band || band.width !== source.width)
      throw new RangeError(`band at row ${top}: expected ${source.width} pixels wide, not ${band?.width}`);
    if (top + band.height > source.height)
      throw new RangeError(`band at row ${top}: ${band.height} rows run past the picture's ${source.height}`);
    const call = { ...options };
    for (const i of masks) {
      const given = options[names[i]];
      call[names[i]] = whole.has(i) ? bandOfMask(whole.get(i), top, band.height, source.height) : given(top, band.height);
    }
    if (shifted >= 0) {
      const at = options[names[shifted]] ?? [0, 0];
      const [x, y] = Array.isArray(at) ? at : [at.x, at.y];
      call[names[shifted]] = [x, y - top];
    }
    const out = tinct.call(method, band, call);
    yield { data: out.data, width: out.width, height: out.height, top, depth: out.depth };
    top += band.height;
  }
  if (top !== source.height) throw new RangeError(`the bands gave ${top} rows of the picture's ${source.height}`);
}
