// Files to RGBA pixels and back under Node, through the jsquash codec
// packages (optional peer dependencies: install the ones you read and
// write). In a browser, decode with createImageBitmap and an
// OffscreenCanvas instead (see browser.js).
import { readFile, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { dirname, extname, join } from 'node:path';

const require = createRequire(import.meta.url);

// The codecs' own PNG decoder makes ImageData, which Node lacks.
globalThis.ImageData ??= class ImageData {
  constructor(data, width, height) {
    this.data = data;
    this.width = width;
    this.height = height;
  }
};

const FORMATS = {
  png: { pkg: '@jsquash/png', decoder: 'codec/pkg/squoosh_png_bg.wasm', encoder: 'codec/pkg/squoosh_png_bg.wasm' },
  jpeg: { pkg: '@jsquash/jpeg', decoder: 'codec/dec/mozjpeg_dec.wasm', encoder: 'codec/enc/mozjpeg_enc.wasm' },
  webp: { pkg: '@jsquash/webp', decoder: 'codec/dec/webp_dec.wasm', encoder: 'codec/enc/webp_enc.wasm' },
};

const EXTENSIONS = { '.png': 'png', '.jpg': 'jpeg', '.jpeg': 'jpeg', '.webp': 'webp' };

export function formatOfBytes(bytes) {
  if (bytes[0] === 0x89 && bytes[1] === 0x50 && bytes[2] === 0x4e && bytes[3] === 0x47) return 'png';
  if (bytes[0] === 0xff && bytes[1] === 0xd8) return 'jpeg';
  if (String.fromCharCode(...bytes.subarray(0, 4)) === 'RIFF' && String.fromCharCode(...bytes.subarray(8, 12)) === 'WEBP')
    return 'webp';
  return null;
}

export function formatOfPath(path) {
  return EXTENSIONS[extname(path).toLowerCase()] ?? null;
}

function packageDir(pkg) {
  try {
    return dirname(require.resolve(`${pkg}/package.json`));
  } catch {
    throw new Error(`tinct: reading and writing this format needs the package ${pkg}: npm install ${pkg}`);
  }
}

const loaded = new Map();

// The codec's entry, initialised with its wasm read from the package: its
// own loader would fetch a file URL, which Node's fetch refuses.
async function codec(format, direction) {
  const key = `${format}/${direction}`;
  if (loaded.has(key)) return loaded.get(key);
  const { pkg, decoder, encoder } = FORMATS[format];
  const dir = packageDir(pkg);
  const entry = await import(`${pkg}/${direction}.js`);
  const wasm = await WebAssembly.compile(await readFile(join(dir, direction === 'decode' ? decoder : encoder)));
  await entry.init(wasm);
  const fn = entry.default;
  loaded.set(key, fn);
  return fn;
}

// {data, width, height} with RGBA bytes from a PNG, JPEG or WebP file's bytes.
export async function decodePicture(bytes) {
  const format = formatOfBytes(bytes);
  if (!format) throw new Error('tinct: not a PNG, JPEG or WebP file');
  const decode = await codec(format, 'decode');
  const image = await decode(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
  return { data: new Uint8ClampedArray(image.data.buffer, image.data.byteOffset, image.data.length), width: image.width, height: image.height };
}

export async function encodePicture(picture, format, options = {}) {
  if (!FORMATS[format]) throw new Error(`tinct: cannot write ${format}; png, jpeg or webp`);
  const encode = await codec(format, 'encode');
  const image = new globalThis.ImageData(new Uint8ClampedArray(picture.data), picture.width, picture.height);
  return new Uint8Array(await encode(image, options));
}

export async function readPicture(path) {
  return decodePicture(new Uint8Array(await readFile(path)));
}

export async function writePicture(path, picture, options = {}) {
  const format = options.format ?? formatOfPath(path);
  if (!format) throw new Error(`tinct: ${path}: the format is not known by its extension (.png, .jpg, .jpeg or .webp)`);
  await writeFile(path, await encodePicture(picture, format, options.encoder));
}
