// A call on an ordinary picture (RGBA bytes in JavaScript's memory) made a
// band of rows at a time: each band is copied into a buffer of the module's
// that stays in the processor's caches, the method called on it, and its
// result copied straight to where the caller gets it. So every byte
// crosses main memory once in and once out, and the module's memory holds
// a few bands, not two copies of the picture. The bytes are the whole
// call's: the bands follow the method rules, as the strips do. An image in
// the module's memory goes whole: the module takes it a few rows at a time
// itself (bindings.cpp), which bands here would only add calls to.
//
// A call whose only picture is the main one goes in one call of the
// module, which walks the picture in bands that stay in a core's own
// cache and has JavaScript copy each in and out (`callInCachedBands`).
// Any other goes in bands of about 4 MB, each a call of its own
// (`callInBands`): its masks are cut, its Point moved and its progress
// told band by band here.
import { BandProgress } from './progress.js';
import { maskParams, maskRows, shiftedParam, shiftedPoint, whyWhole } from './strips.js';

// Rows a band holds by default: about this many bytes of the picture. A
// band, its result and the method's work on them stay in the processor's
// last cache, and each band's call (some microseconds of passing its
// arguments) is spread over enough rows to cost little: inverting 33 MP
// into a picture, bands of about 1 MB took a millisecond more than bands of
// 4 MB, and bands of 15 MB four more.
const BAND_BYTES = 4 * 1024 * 1024;
// The methods report progress every 20th row: bands of a multiple of it
// report the rows a whole call reports.
const PROGRESS_ROWS = 20;
const INT32_MIN = -(2 ** 31);

// Bytes of a band the module walks itself into a target kept from call to
// call: with its result, it stays in a core's own cache (1 MB here) from
// the copy in through the method to the copy out, as the module's own rows
// of an image do (CachedRows in bindings.cpp). Inverting 33 MP into a
// picture took 16.7 ms in bands of 4 MB, each a call, and 14.0 ms walked
// 11 rows (253 KB) at a time; bands of 22 and 44 rows took 17 to 18 ms.
// A new result walks bands of BAND_BYTES: its fresh memory's page faults
// came dearer in copies of a cached band each (invert 63.2 ms, against
// 55.1 in bands of 4 MB and 58.2 in bands of 4 MB that were calls each).
const CACHED_BAND_BYTES = 256 * 1024;
// What callInCachedBands gives for a call the module does not walk itself
// (a depth other than 32 bits, a result that is not the rows lent, a nil):
// it then goes in bands of its own.
export const UNBANDED = Symbol('unbanded');

export function defaultBandRows(width) {
  return Math.max(PROGRESS_ROWS, Math.floor(BAND_BYTES / (width * 4) / PROGRESS_ROWS) * PROGRESS_ROWS);
}

// tinct.bandRows checked: undefined for the default.
function givenRows(tinct) {
  const rows = tinct.bandRows;
  if (rows == null) return undefined;
  if (!Number.isInteger(rows) || rows < 0)
    throw new RangeError(`bandRows: a whole number of rows from 0 (whole pictures only), not ${rows}`);
  return rows;
}

// The rows of each band when the module may walk `request`'s picture in
// bands itself, else 0: an ordinary RGBA picture of more than one band, a
// method the rules allow in bands, and no other picture, progress or Point.
// Bands that stay in cache for a call `into` a target, of about 4 MB for a
// new result (see CACHED_BAND_BYTES).
export function cachedBandRows(tinct, { method, checked, main, into }) {
  if (main?.kind !== 'picture' || main.oneBit || main.ptr !== undefined) return 0;
  const cached = Math.max(1, Math.floor(CACHED_BAND_BYTES / (main.width * 4)));
  const rows = givenRows(tinct) ?? (into ? cached : defaultBandRows(main.width));
  if (!rows || main.height <= rows || whyWhole(method, main.width, main.height)) return 0;
  const alone = checked.values.every(
    (v, i) => i === method.mainPicture || !['picture', 'progress', 'point'].includes(v?.kind),
  );
  return alone ? rows : 0;
}

function pictureBytes(v) {
  return v.width * v.height * (v.oneBit ? 1 : 4);
}

// The rows of each band when `request` may go band by band, else 0: an
// ordinary RGBA picture of more than one band, a method the rules allow
// in bands, masks of the picture that cover it (a mask it will not apply is
// told of in the whole picture's terms), other pictures no larger than a
// band of the default size (they go whole to every band's call), and a
// Point that cannot wrap.
export function bandRows(tinct, { method, checked, main }) {
  const rows = givenRows(tinct) ?? (main ? defaultBandRows(main.width) : 0);
  if (!rows || main?.kind !== 'picture' || main.oneBit || main.height <= rows) return 0;
  if (main.ptr !== undefined) return 0;
  if (whyWhole(method, main.width, main.height)) return 0;
  const masks = new Set(maskParams(method));
  let others = 0;
  for (const [i, v] of checked.values.entries()) {
    if (v?.kind !== 'picture' || i === method.mainPicture) continue;
    if (masks.has(i) && (v.width < main.width || v.height < main.height)) return 0;
    if (!masks.has(i)) others += pictureBytes(v);
  }
  if (others > Math.max(rows * main.width * 4, BAND_BYTES)) return 0;
  const shifted = shiftedParam(method);
  if (shifted >= 0) {
    const at = checked.values[shifted];
    if (at && at.y - (main.height - 1) < INT32_MIN) return 0;
    // The method reports progress from where the Point puts it, not the band.
    if (checked.values.some((v) => v?.kind === 'progress')) return 0;
  }
  return rows;
}

// Buffers in the module's memory kept from call to call, one per use, each
// with a byte before it for the host's view of RGBA (see index.js).
export class ModuleBuffers {
  constructor(module) {
    this.module = module;
    this.slots = new Map();
  }
  get(slot, bytes) {
    const held = this.slots.get(slot);
    if (held && held.bytes >= bytes) return held.ptr;
    if (held) this.module._free(held.ptr - 1);
    this.slots.delete(slot);
    const lead = this.module._malloc(bytes + 1);
    if (!lead) throw new RangeError(`tinct: no memory for a band of ${bytes} bytes`);
    this.slots.set(slot, { ptr: lead + 1, bytes });
    return lead + 1;
  }
}

// The copies of the bands of a call the module walks itself, made from
// its loop (CopyBandIn and CopyBandOut in bindings.cpp) between begin()
// and end(). Each answers whether it was made: an exception is kept, for
// end() to give, and the module stops walking, since the exception must
// not unwind through the module's frames.
export class BandCopies {
  constructor(module) {
    this.module = module;
    this.rowBytes = 0;
    this.source = null;
    this.target = null;
    this.failed = null;
    module.tinctBands = this;
  }
  begin(source, target, rowBytes) {
    this.source = source;
    this.target = target;
    this.rowBytes = rowBytes;
    this.failed = null;
  }
  // The exception a copy threw, if one did.
  end() {
    const failed = this.failed;
    this.source = this.target = this.failed = null;
    return failed;
  }
  // With the byte the host sees before the band, as in the whole picture:
  // the alpha of the pixel before it.
  copyIn(top, rows, to) {
    return this.#made(() => {
      const from = top * this.rowBytes;
      const end = from + rows * this.rowBytes;
      if (top > 0) this.module.HEAPU8.set(this.source.subarray(from - 1, end), to - 1);
      else this.module.HEAPU8.set(this.source.subarray(from, end), to);
    });
  }
  copyOut(top, rows, from) {
    return this.#made(() =>
      this.target.set(this.module.HEAPU8.subarray(from, from + rows * this.rowBytes), top * this.rowBytes),
    );
  }
  #made(copy) {
    try {
      copy();
      return true;
    } catch (e) {
      this.failed = { error: e };
      return false;
    }
  }
}

// The result of `request` made in one call of the module that walks the
// picture `rows` at a time, copying each band into a buffer of its own
// and its result out (into an image's rows, where they are in place):
// null when the call must be made whole (an error), UNBANDED when the
// module does not walk it.
export function callInCachedBands(tinct, request, rows) {
  const { method, checked, main, into } = request;
  const { width, height } = main;
  const rowBytes = width * 4;
  const out = destination(into, main);
  const band = tinct.bandBuffers.get('main', rows * rowBytes);
  const target = out.image ? out.image.ptr : tinct.bandBuffers.get('result', rows * rowBytes);
  const args = checked.values.map((v, i) =>
    i === method.mainPicture ? { kind: 'picture', ptr: band, width, height: rows, oneBit: false, bits: v.bits } : v,
  );
  let got, failed;
  tinct.bandCopies.begin(main.bytes, out.bytes, rowBytes);
  try {
    got = request.callModule(args, target, { outside: height, intoOutside: !out.image });
  } finally {
    failed = tinct.bandCopies.end();
  }
  if (failed) throw failed.error;
  if (got.kind === 'unbanded') return UNBANDED;
  if (got.kind !== 'picture' || got.warnings.length) return null;
  const result = out.result ?? request.picture(out.bytes, width, height, got.depth);
  result.depth = got.depth;
  return result;
}

// A checked picture's bytes as they are now: those in the module's memory
// (`ptr`, an image's) viewed anew, since a view on it is emptied when a
// band's buffer grows it.
function bytesNow(tinct, v) {
  return v.ptr === undefined ? v.bytes : tinct.module.HEAPU8.subarray(v.ptr, v.ptr + pictureBytes(v));
}

// The call's picture argument over `bytes`: where they lie when they are
// in the module's memory (an image's rows), else copied into the module's
// buffer `slot`. `before`: the byte the host sees before them, as in the
// whole picture (the alpha of the pixel before the band), which a method
// copying whole rows copies into the byte before its target, the alpha of
// the row above there.
function bandPicture(tinct, slot, bytes, width, height, value, before) {
  let ptr = bytes.byteOffset;
  if (bytes.buffer !== tinct.module.HEAPU8.buffer) {
    ptr = tinct.bandBuffers.get(slot, Math.max(bytes.length, 1));
    tinct.module.HEAPU8.set(bytes, ptr);
    if (before !== undefined) tinct.module.HEAPU8[ptr - 1] = before;
  }
  return { kind: 'picture', ptr, width, height, oneBit: value.oneBit, bits: value.bits };
}

// Where the call's result goes: `into` (an image, or an ordinary picture's
// bytes), else new bytes of the picture's size.
function destination(into, main) {
  if (into?.ptr !== undefined) return { image: into, result: into };
  const bytes = into ? into.bytes : new Uint8ClampedArray(main.width * main.height * 4);
  return { bytes, result: into?.given ?? null };
}

// The result of `request` made in bands of `rows`, or null when a band
// says the call must be made whole (a nil, an error or a mask the method
// will not apply, told of in the whole picture's terms).
// `request.callModule(args, target)` makes one call of the module.
export function callInBands(tinct, request, rows) {
  const { method, checked, main, into } = request;
  const { width, height } = main;
  const rowBytes = width * 4;
  const masks = maskParams(method).filter((i) => checked.values[i]);
  const shifted = shiftedParam(method);
  const out = destination(into, main);
  const buffers = [];
  const relays = [];
  let depth;
  try {
    // The values and pictures every band's call takes as they are.
    const args = checked.values.map((v, i) =>
      i === method.mainPicture || masks.includes(i) ? null : request.toModule(v, buffers, relays),
    );
    const progress = relays.length ? new BandProgress(relays[0], height) : null;
    const reporting = args.findIndex((a) => a?.kind === 'progress');
    if (progress) args[reporting] = { kind: 'progress', fn: (value, total) => progress.call(value, total) };
    for (let top = 0; top < height; top += rows) {
      const band = Math.min(rows, height - top);
      progress?.band(top, top + band === height);
      const rowsOfBand = main.bytes.subarray(top * rowBytes, (top + band) * rowBytes);
      args[method.mainPicture] = bandPicture(tinct, 'main', rowsOfBand, width, band, main, main.bytes[top * rowBytes - 1]);
      for (const i of masks) {
        const mask = checked.values[i];
        const m = maskRows({ ...mask, bytes: bytesNow(tinct, mask) }, top, band, height);
        args[i] = bandPicture(tinct, `mask${i}`, m.bytes, m.width, m.height, checked.values[i]);
      }
      if (shifted >= 0) {
        const [x, y] = shiftedPoint(checked.values[shifted], top);
        args[shifted] = { kind: 'point', x, y };
      }
      const target = out.image
        ? out.image.ptr + top * rowBytes
        : tinct.bandBuffers.get('result', rows * rowBytes);
      // The band just copied in is in cache: the module puts its alpha
      // into the target before the method runs.
      const got = request.callModule(args, target, { mainInCache: true });
      if (got.kind !== 'picture' || got.ptr !== target || got.warnings.length) return null;
      if (top === 0) progress?.release();
      depth = got.depth;
      if (out.bytes) out.bytes.set(tinct.module.HEAPU8.subarray(target, target + band * rowBytes), top * rowBytes);
    }
  } finally {
    for (const ptr of buffers) tinct.module._free(ptr);
  }
  for (const relay of relays) relay.raise();
  const result = out.result ?? request.picture(out.bytes, width, height, depth);
  result.depth = depth;
  return result;
}
