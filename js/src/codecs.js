// Files to RGBA pixels and back under Node, through the jsquash codec
// packages (optional peer dependencies: install the ones you read and
// write). In a browser, decode with createImageBitmap and an
// OffscreenCanvas instead (see browser.js).
import { randomBytes } from 'node:crypto';
import { constants } from 'node:fs';
import { access, chmod, lstat, open, readFile, realpath, rename, stat, unlink, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { basename, dirname, extname, join } from 'node:path';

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
const NAMES = { png: 'PNG', jpeg: 'JPEG', webp: 'WebP' };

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
  if (!format) throw new Error('not a PNG, JPEG or WebP file');
  const decode = await codec(format, 'decode');
  let image;
  try {
    image = await decode(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
  } catch (e) {
    // The codecs' own words are their internals' ("`unwrap_throw` failed").
    throw new Error(`cannot decode this ${NAMES[format]}: it is damaged or cut short (${e?.message ?? e})`);
  }
  return { data: new Uint8ClampedArray(image.data.buffer, image.data.byteOffset, image.data.length), width: image.width, height: image.height };
}

export async function encodePicture(picture, format, options = {}) {
  if (!FORMATS[format]) throw new Error(`tinct: cannot write ${format}; png, jpeg or webp`);
  const encode = await codec(format, 'encode');
  const image = new globalThis.ImageData(new Uint8ClampedArray(picture.data), picture.width, picture.height);
  return new Uint8Array(await encode(image, options));
}

// A file system error in a file's terms: "in.png: no such file or directory".
function fileError(path, e) {
  const words = {
    ENOENT: 'no such file or directory',
    EACCES: 'permission denied',
    EPERM: 'permission denied',
    EISDIR: 'is a folder',
    ENOTDIR: 'a part of the path is not a folder',
    ENOSPC: 'no space left on the device',
    EROFS: 'read-only file system',
  };
  const error = new Error(`${path}: ${words[e?.code] ?? e?.message ?? e}`);
  error.code = e?.code;
  return error;
}

async function readStream(stream) {
  const chunks = [];
  for await (const chunk of stream) chunks.push(chunk);
  return new Uint8Array(Buffer.concat(chunks));
}

// The picture in the file at `path`; '-' reads standard input.
export async function readPicture(path) {
  let bytes;
  try {
    bytes = path === '-' ? await readStream(process.stdin) : new Uint8Array(await readFile(path));
  } catch (e) {
    throw fileError(path, e);
  }
  try {
    return await decodePicture(bytes);
  } catch (e) {
    throw new Error(`${path === '-' ? 'standard input' : path}: ${e.message.replace(/^tinct: /, '')}`);
  }
}

// Where `path` is written: the file a link leads to (as cp writes it), and
// whether it is a file that is replaced whole (a new file or a regular one)
// or a special file written as it is (/dev/null, a FIFO).
async function outputPlace(path) {
  let at = path;
  try {
    if ((await lstat(path)).isSymbolicLink()) at = await realpath(path);
  } catch (e) {
    if (e.code !== 'ENOENT') throw fileError(path, e);
  }
  try {
    const s = await stat(at);
    if (s.isDirectory()) throw Object.assign(new Error(), { code: 'EISDIR' });
    return { at, replaced: s.isFile(), mode: s.mode & 0o7777 };
  } catch (e) {
    if (e.code !== 'ENOENT') throw fileError(path, e);
    return { at, replaced: true, mode: null };
  }
}

// Throws, in the file's terms, where `path` cannot be written: an existing
// output the caller may not write, or a folder it may not create files in.
// Asked before any work, so that a call is not made for nothing.
export async function checkWritable(path) {
  if (path === '-') return;
  const { at, mode } = await outputPlace(path);
  try {
    if (mode !== null) await access(at, constants.W_OK);
    else await access(dirname(at), constants.W_OK);
  } catch (e) {
    if (mode === null && e.code === 'ENOENT') throw new Error(`${path}: cannot create a file in ${dirname(at)}: no such file or directory`);
    throw fileError(path, e);
  }
}

// Writes the picture to `path` in `options.format` or the format its
// extension names; '-' writes standard output (which needs the format).
// A file is written beside itself under a passing name and then renamed
// over the old one, so that a failure leaves the old file as it was and
// never a file cut short; an existing file's permissions are kept.
export async function writePicture(path, picture, options = {}) {
  const format = options.format ?? formatOfPath(path);
  if (!format) throw new Error(`tinct: ${path}: the format is not known by its extension (.png, .jpg, .jpeg or .webp)`);
  const bytes = await encodePicture(picture, format, options.encoder);
  if (path === '-') {
    await new Promise((resolve, reject) => process.stdout.write(bytes, (e) => (e ? reject(e) : resolve())));
    return;
  }
  const { at, replaced, mode } = await outputPlace(path);
  if (!replaced) {
    try {
      await writeFile(at, bytes);
    } catch (e) {
      throw fileError(path, e);
    }
    return;
  }
  const passing = join(dirname(at), `.${basename(at)}.${randomBytes(6).toString('hex')}.tinct`);
  try {
    const file = await open(passing, 'wx', 0o666);
    try {
      await file.writeFile(bytes);
      // On the disk before the name moves: a crash leaves the old file or
      // the new one whole.
      await file.datasync();
    } finally {
      await file.close();
    }
    if (mode !== null) await chmod(passing, mode);
    await rename(passing, at);
  } catch (e) {
    await unlink(passing).catch(() => {});
    throw fileError(path, e);
  }
}
