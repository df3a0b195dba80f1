// tinct for JavaScript: the plug-in's methods in WebAssembly, one function
// per registered method, made from the declarations the module's host
// parsed and the method rules it was built with.
import createTinctModule from '../dist/tinct-wasm.mjs';
import { NoPicture, checkedArguments, camelCase } from './arguments.js';
import { streamBands } from './strips.js';

export { NoPicture, camelCase };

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

export class Tinct {
  constructor(module) {
    this.module = module;
    this.session = new module.Session();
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

  // Bytes the module's memory holds now: what a capped worker watches.
  heapBytes() {
    return this.module.HEAPU8.byteLength;
  }

  // `naming`: how the caller's user knows each parameter and its depth
  // setting, for the reasons and warnings (the command: "--value",
  // "--mask-bits"); by default the options' names.
  call(method, picture, options, naming = {}) {
    const checked = checkedArguments(method, picture, options, this.depths);
    const names = naming.names ?? checked.names;
    const depthNames = naming.depthNames ?? checked.names.map((name) => `${name}Depth`);
    const buffers = [];
    const progress = [];
    try {
      const args = checked.values.map((v) => this.#toModule(v, buffers, progress));
      const out = this.session.call(method.name, args, {
        every: checked.every,
        fillAlpha: checked.fillAlpha,
        names,
        depthNames,
      });
      for (const relay of progress) relay.raise();
      const warn = options.onWarning ?? defaultWarning;
      for (const line of out.warnings) warn(line);
      return this.#fromModule(method, out);
    } finally {
      for (const ptr of buffers) this.module._free(ptr);
    }
  }

  #toModule(value, buffers, progress) {
    if (value === null) return null;
    if (value.kind === 'picture') {
      const bytes = value.bytes;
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

  #fromModule(method, out) {
    switch (out.kind) {
      case 'picture': {
        const bytes = out.width * out.height * 4;
        const data = new Uint8ClampedArray(bytes);
        data.set(this.module.HEAPU8.subarray(out.ptr, out.ptr + bytes));
        if (out.owned) this.module._free(out.ptr);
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

// Forwards OnProgress to a callback. The first exception it throws is kept
// for after the call, which runs to its end, and the callback is not
// called again: an exception must not unwind through the module's frames.
class ProgressRelay {
  constructor(fn) {
    this.fn = fn;
    this.error = undefined;
    this.failed = false;
  }
  call(value, total) {
    if (this.failed) return;
    try {
      this.fn(value, total);
    } catch (e) {
      this.failed = true;
      this.error = e;
    }
  }
  raise() {
    if (this.failed) throw this.error;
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
