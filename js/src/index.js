// tinct for JavaScript: the plug-in's methods in WebAssembly, one function
// per registered method, made from the declarations the module's host
// parsed and the method rules it was built with.
import createTinctModule from '../dist/tinct-wasm.mjs';
import { MaskMismatch, NoPicture, checkedArguments, camelCase } from './arguments.js';
import { BandCopies, ModuleBuffers, UNBANDED, bandRows, cachedBandRows, callInBands, callInCachedBands } from './bands.js';
import { ProgressRelay } from './progress.js';
import { streamBands } from './strips.js';

export { MaskMismatch, NoPicture, camelCase };

const wasmUrl = new URL('../dist/tinct-wasm.wasm', import.meta.url);
const isNode = typeof process === 'object' && typeof process.versions?.node === 'string';

// The module's bytes: read from the package's folder under Node (whose
// fetch takes no file paths), fetched beside this file elsewhere.
async function wasmBytes() {
  if (isNode) {
    const { readFile } = await import('node:fs/promises');
    return readFile(wasmUrl);
  }
  const response = await fetch(wasmUrl);
  if (!response.ok) throw new Error(`tinct: cannot fetch ${wasmUrl}: ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

function isRgba(value) {
  return (
    value !== null &&
    typeof value === 'object' &&
    (value.data instanceof Uint8ClampedArray || value.data instanceof Uint8Array) &&
    Number.isInteger(value.width) &&
    Number.isInteger(value.height)
  );
}

// Whether two byte arrays share any byte.
function overlaps(a, b) {
  return a.buffer === b.buffer && a.byteOffset < b.byteOffset + b.byteLength && b.byteOffset < a.byteOffset + a.byteLength;
}

function defaultWarning(line) {
  if (isNode) process.emitWarning(line, 'MaskWarning');
  else console.warn(`tinct: warning: ${line}`);
}

// A result's pixels as ImageData where the platform has it, else as a
// plain {data, width, height}; `depth` is the host picture's.
function resultPicture(data, width, height, depth) {
  const picture =
    typeof ImageData === 'function' ? new ImageData(data, width, height) : { data, width, height };
  picture.depth = depth;
  return picture;
}

// RGBA pixels that live in a module's memory, so that a call takes them
// and gives its result without a copy (see Tinct.image). `data` is a view
// on the module's memory, made again when the memory has grown; `free()`
// gives the memory back, after which the image must not be used.
export class TinctImage {
  #module;
  #ptr;
  #view = null;

  constructor(module, ptr, width, height) {
    this.#module = module;
    this.#ptr = ptr;
    this.width = width;
    this.height = height;
  }

  get data() {
    if (!this.#ptr) throw new Error('tinct: this image has been freed');
    if (this.#view?.buffer !== this.#module.HEAPU8.buffer)
      this.#view = new Uint8ClampedArray(this.#module.HEAPU8.buffer, this.#ptr, this.width * this.height * 4);
    return this.#view;
  }

  // Where its bytes start in the module's memory; one byte before them is
  // the image's too (the host sees RGBA from there as its 32-bit pixels).
  get ptr() {
    return this.#ptr;
  }

  belongsTo(module) {
    return this.#module === module && this.#ptr !== 0;
  }

  free() {
    if (this.#ptr) this.#module._free(this.#ptr - 1);
    this.#ptr = 0;
    this.#view = null;
  }
}

export class Tinct {
  constructor(module) {
    this.module = module;
    this.session = new module.Session();
    // Rows of each band an ordinary picture goes in (see bands.js): by its
    // width when undefined, 0 for whole pictures only.
    this.bandRows = undefined;
    this.bandBuffers = new ModuleBuffers(module);
    this.bandCopies = new BandCopies(module);
    const described = JSON.parse(this.session.describe());
    this.depths = described.depths;
    this.methods = described.methods;
    for (const method of this.methods) {
      const fn = (picture, options = {}) => this.call(method, picture, options);
      fn.method = method;
      fn.strips = (source, options = {}) => streamBands(this, method, source, options);
      this[camelCase(method.name)] = fn;
    }
  }

  // The description of a method by its name or its function's name.
  method(name) {
    const wanted = String(name).toLowerCase();
    const found = this.methods.find(
      (m) => m.name.toLowerCase() === wanted || camelCase(m.name).toLowerCase() === wanted,
    );
    if (!found) throw new TypeError(`tinct: no method ${name}; methods: ${this.methods.map((m) => camelCase(m.name)).join(', ')}`);
    return found;
  }

  // A new image of `width` x `height` RGBA pixels in the module's memory,
  // transparent black, or holding a copy of `data` (RGBA bytes) when given.
  // Methods take it as any picture and write their result without a copy:
  // into the image given as `into`, else into a new TinctImage. Free it
  // with free() once done.
  image(width, height, data) {
    if (!Number.isInteger(width) || !Number.isInteger(height) || width < 1 || height < 1)
      throw new RangeError(`tinct: an image needs a whole width and height of at least 1, not ${width}x${height}`);
    const bytes = width * height * 4;
    if (data !== undefined && data?.length !== bytes)
      throw new RangeError(`tinct: ${data?.length} bytes for a ${width}x${height} image (${bytes} expected)`);
    const lead = this.module._malloc(bytes + 1);
    if (!lead) throw new RangeError(`tinct: no memory for a ${width}x${height} image`);
    const image = new TinctImage(this.module, lead + 1, width, height);
    if (data === undefined) image.data.fill(0);
    else image.data.set(data);
    return image;
  }

  // Bytes the module's memory holds now: what a capped worker watches.
  heapBytes() {
    return this.module.HEAPU8.byteLength;
  }

  // `naming`: how the caller's user knows each parameter and its depth
  // setting, for the reasons and warnings (the command: "--value",
  // "--mask-bits"); by default the options' names.
  call(method, picture, options, naming = {}) {
    const checked = checkedArguments(method, picture, options, this.depths);
    for (const v of checked.values) if (v?.kind === 'picture') this.#markInModule(v);
    const main = method.mainPicture >= 0 ? checked.values[method.mainPicture] : null;
    const into = this.#into(options.into, main);
    const settings = {
      every: checked.every,
      fillAlpha: checked.fillAlpha,
      keepMaskMismatch: checked.keepMaskMismatch,
      keepNaming: naming.keep ?? 'maskMismatch: "keep" returns what it gives',
      names: naming.names ?? checked.names,
      depthNames: naming.depthNames ?? checked.names.map((name) => `${name}Depth`),
    };
    const request = {
      method,
      checked,
      main,
      into,
      callModule: (args, target, how = {}) =>
        this.session.call(method.name, args, { ...settings, into: target, mainInCache: false, ...how }),
      toModule: (v, buffers, progress) => this.#toModule(v, buffers, progress),
      picture: resultPicture,
    };
    const cached = cachedBandRows(this, request);
    const walked = cached ? callInCachedBands(this, request, cached) : UNBANDED;
    if (walked !== UNBANDED) return walked ?? this.#callWhole(request, options);
    const rows = bandRows(this, request);
    return (rows && callInBands(this, request, rows)) || this.#callWhole(request, options);
  }

  #callWhole({ method, checked, main, into, callModule }, options) {
    const buffers = [];
    const progress = [];
    let target = into?.ptr ?? null;
    try {
      const args = checked.values.map((v) => this.#toModule(v, buffers, progress));
      // A result of the main picture's size is written straight into its
      // target: an image given as `into`, else bytes made here.
      if (target === null && main?.kind === 'picture' && !main.oneBit) {
        const lead = this.module._malloc(main.width * main.height * 4 + 1);
        if (!lead) throw new RangeError(`tinct: no memory for a ${main.width}x${main.height} result`);
        target = lead + 1;
        buffers.push(lead);
      }
      const out = callModule(args, target);
      // Called, the method would hand back a picture without the mask's
      // effect: an error rather than that, unless asked to keep it.
      if (out.kind === 'mask') throw new MaskMismatch(out.reasons);
      for (const relay of progress) relay.raise();
      const warn = options.onWarning ?? defaultWarning;
      for (const line of out.warnings) warn(line);
      return this.#fromModule(method, out, { into, target, buffers, heap: main?.ptr !== undefined });
    } finally {
      for (const ptr of buffers) this.module._free(ptr);
    }
  }

  // What a call is asked to write into, checked against its main picture:
  // an image of this instance's, or an ordinary picture's RGBA bytes as
  // {given, bytes}; null when none is asked for.
  #into(into, main) {
    if (into === undefined) return null;
    const image = into instanceof TinctImage;
    if (image ? !into.belongsTo(this.module) : !isRgba(into))
      throw new TypeError('into: expected an image made by this instance\'s image(), or {data, width, height} of RGBA bytes');
    if (main?.kind !== 'picture' || main.oneBit) throw new TypeError('into: the call has no RGBA picture to write over');
    if (into.width !== main.width || into.height !== main.height)
      throw new RangeError(`into: ${into.width}x${into.height}, not the picture's ${main.width}x${main.height}`);
    const bytes = into.data;
    if (bytes.length !== main.width * main.height * 4)
      throw new RangeError(`into: ${bytes.length} bytes for ${into.width}x${into.height} RGBA pixels`);
    if (overlaps(bytes, main.bytes))
      throw new TypeError('into: the picture itself; the methods take their source unchanged, so give another image');
    return image ? into : { given: into, bytes };
  }

  // Gives a checked picture whose bytes are in the module's memory already
  // (an image's) their place there as `ptr`, to be taken where they lie. It
  // is taken before the call allocates anything: a view on the module's
  // memory is emptied when the memory grows, a place in it stays.
  #markInModule(value) {
    const { bytes } = value;
    if (!value.oneBit && bytes.buffer === this.module.HEAPU8.buffer && bytes.byteOffset > 0) value.ptr = bytes.byteOffset;
  }

  #toModule(value, buffers, progress) {
    if (value === null) return null;
    if (value.kind === 'picture') {
      const bytes = value.bytes;
      if (value.ptr !== undefined)
        return { kind: 'picture', ptr: value.ptr, width: value.width, height: value.height, oneBit: false, bits: value.bits };
      const ptr = this.module._malloc(Math.max(bytes.length, 1));
      if (!ptr) throw new RangeError(`tinct: no memory for a ${value.width}x${value.height} picture`);
      buffers.push(ptr);
      this.module.HEAPU8.set(bytes, ptr);
      return { kind: 'picture', ptr, width: value.width, height: value.height, oneBit: value.oneBit, bits: value.bits };
    }
    if (value.kind === 'progress') {
      const relay = new ProgressRelay(value.fn);
      progress.push(relay);
      return { kind: 'progress', fn: (v, total) => relay.call(v, total) };
    }
    return value;
  }

  // `into` what the call was asked to write into, `target` the bytes the
  // result was offered (an image's or this call's, in `buffers`), `heap`
  // whether the main picture is an image: its result is one too.
  #fromModule(method, out, { into, target, buffers, heap }) {
    switch (out.kind) {
      case 'picture': {
        if (into?.ptr !== undefined && out.ptr === target) {
          into.depth = out.depth;
          return into;
        }
        if (out.owned) buffers.push(out.ptr - 1);
        if (into?.given && !out.owned) {
          into.bytes.set(this.module.HEAPU8.subarray(out.ptr, out.ptr + into.bytes.length));
          into.given.depth = out.depth;
          return into.given;
        }
        if (heap) {
          // The bytes become the new image's, not freed with the call's.
          buffers.splice(buffers.indexOf(out.ptr - 1), 1);
          const image = new TinctImage(this.module, out.ptr, out.width, out.height);
          image.depth = out.depth;
          return image;
        }
        const bytes = out.width * out.height * 4;
        const data = new Uint8ClampedArray(bytes);
        data.set(this.module.HEAPU8.subarray(out.ptr, out.ptr + bytes));
        return resultPicture(data, out.width, out.height, out.depth);
      }
      case 'nil':
        throw new NoPicture(method.name, out.reason);
      case 'error':
        throw new Error(`tinct: ${out.message}`);
      case 'integer':
      case 'double':
        return out.value;
      default:
        return undefined;
    }
  }
}

// A new instance of the module, with its own memory and host.
// `wasmBinary`: the module's bytes, when the caller has them already.
export async function load({ wasmBinary } = {}) {
  const bytes = wasmBinary ?? (await wasmBytes());
  const module = await createTinctModule({ wasmBinary: bytes });
  return new Tinct(module);
}

let shared;

// Loads the shared instance that the named exports below use.
export async function init(options) {
  shared ??= await load(options);
  return shared;
}

function sharedInstance() {
  if (!shared) throw new Error('tinct: call and await init() first');
  return shared;
}

export const invertPicture = (p, o) => sharedInstance().invertPicture(p, o);
export const grayScale = (p, o) => sharedInstance().grayScale(p, o);
export const brightness = (p, o) => sharedInstance().brightness(p, o);
export const contrast = (p, o) => sharedInstance().contrast(p, o);
export const colorFilter = (p, o) => sharedInstance().colorFilter(p, o);
export const blend = (p, o) => sharedInstance().blend(p, o);
export const sepia = (p, o) => sharedInstance().sepia(p, o);
export const ensurePictureBits = (p, o) => sharedInstance().ensurePictureBits(p, o);
export const ensurePictureCompatible = (p, o) => sharedInstance().ensurePictureCompatible(p, o);
