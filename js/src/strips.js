// A picture too large for memory, a band of rows at a time: each band is a
// call of its own, and every output row comes out as one call on the whole
// picture would give it. Which methods allow that, and which Point moves
// with the band, is the method rules' say, as for the command's strips.
// The same rules let a call on a whole picture go band by band (bands.js).
import { camelCase, picture as checkedPicture } from './arguments.js';

// Why `method` cannot go in bands on a `width` x `height` picture, or null.
export function whyWhole(method, width, height) {
  if (!method.strips.strips) return `${method.name} is called on whole pictures: it cannot go in bands`;
  const longest = method.strips.longestSide;
  if (width > longest || height > longest)
    return `${method.name} needs the whole picture when a side is longer than ${longest} pixels`;
  return null;
}

// The parameters that are masks of the main picture: cut to each band.
export function maskParams(method) {
  return method.params.flatMap((p, i) => (p.serves === method.mainPicture ? [i] : []));
}

// The parameter of the Point that moves up by each band's first row, or -1.
export function shiftedParam(method) {
  return method.strips.shiftedPoint ? method.params.findIndex((p) => p.name === method.strips.shiftedPoint) : -1;
}

// The rows of a checked mask ({bytes, width, height, oneBit}) that serve
// the band of `rows` rows from `top`, as {bytes, width, height}: a view on
// its bytes where it covers the band, else bytes of its own.
export function maskRows(mask, top, rows, totalHeight) {
  // A mask shorter than the picture would not be applied to it whole; each
  // band's is made one row short so that it is not applied there either.
  // A band of one row gets a mask one column short instead.
  const short = mask.height < totalHeight;
  const made = short ? Math.max(rows - 1, 1) : rows;
  const width = short && rows === 1 ? mask.width - 1 : mask.width;
  if (width < 1) throw new RangeError('a mask shorter than a one-pixel-wide picture needs bands of 2 rows or more');
  const perPixel = mask.oneBit ? 1 : 4;
  const rowBytes = mask.width * perPixel;
  if (width === mask.width && top + made <= mask.height)
    return { bytes: mask.bytes.subarray(top * rowBytes, (top + made) * rowBytes), width, height: made };
  const copied = Math.max(0, Math.min(mask.height - top, made));
  const bytes = new Uint8Array(width * made * perPixel).fill(mask.oneBit ? 0 : 255);
  for (let y = 0; y < copied; ++y) {
    const from = (top + y) * rowBytes;
    bytes.set(mask.bytes.subarray(from, from + width * perPixel), y * width * perPixel);
  }
  return { bytes, width, height: made };
}

function bandOfMask(mask, top, rows, totalHeight) {
  const { bytes, width, height } = maskRows(mask, top, rows, totalHeight);
  return mask.oneBit ? { oneBitBytes: bytes, width, height } : { data: bytes, width, height };
}

// A Point as given (nil is (0, 0)) moved up by a band's first row.
export function shiftedPoint(at, top) {
  const [x, y] = at == null ? [0, 0] : Array.isArray(at) ? at : [at.x, at.y];
  return [x, y - top];
}

function checkSource(method, source) {
  if (!source || typeof source !== 'object' || !Number.isInteger(source.width) || !Number.isInteger(source.height))
    throw new TypeError(`${camelCase(method.name)}.strips: expected {width, height, bands}`);
  const bands = source.bands;
  if (!bands || !(Symbol.asyncIterator in bands || Symbol.iterator in bands))
    throw new TypeError(`${camelCase(method.name)}.strips: bands must be an iterable or async iterable of {data, width, height}`);
  const why = whyWhole(method, source.width, source.height);
  if (why) throw method.strips.strips ? new RangeError(why) : new TypeError(why);
  return bands;
}

// Yields {data, width, height, top, depth} for each band of `source`
// ({width, height, bands}), in order. Masks of the picture are given whole
// (cut here to each band) or as a function (top, rows) => mask of the band.
export async function* streamBands(tinct, method, source, options) {
  const bands = checkSource(method, source);
  const names = method.params.map((p) => camelCase(p.name));
  const masks = maskParams(method).filter((i) => options[names[i]] != null);
  const whole = new Map(
    masks
      .filter((i) => typeof options[names[i]] !== 'function')
      .map((i) => [i, checkedPicture(options[names[i]], names[i])]),
  );
  const shifted = shiftedParam(method);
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
    if (shifted >= 0) call[names[shifted]] = shiftedPoint(options[names[shifted]], top);
    const out = tinct.call(method, band, call);
    yield { data: out.data, width: out.width, height: out.height, top, depth: out.depth };
    top += band.height;
  }
  if (top !== source.height) throw new RangeError(`the bands gave ${top} rows of the picture's ${source.height}`);
}
