#!/usr/bin/env node
// tinct's methods beside the JavaScript peers on the same raw RGBA pixels,
// in one run: tinct (WebAssembly, in Node and in Chromium), photon-node,
// jimp, wasm-vips, the canvas's filter in Chromium, and tinct's native call
// (the Python package of ../build, raw array in and out) for the target of
// 1.5 x. tinct on ordinary pictures gives a new picture each call, or
// writes into one kept from call to call (`into`), which spares the page
// faults of a new array's fresh memory (measured too in a Node whose
// allocator maps large arrays in huge pages). Each figure is the best of
// BENCH_RUNS runs (3; jimp 1), in ms a call, pixels in and out of the
// library's own form included where the peer needs one. Prints a Markdown
// table.
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { load } from '../src/index.js';
import { picture } from '../test/cases.js';
import { launchChromium, serve } from '../test/browser_support.js';

const side = Number(process.env.BENCH_SIDE ?? 5760); // 5760 x 5760: 33 MP
const runs = Number(process.env.BENCH_RUNS ?? 3);
const operations = ['sepia', 'grey', 'invert', 'brightness'];
const js = fileURLToPath(new URL('..', import.meta.url));
const root = fileURLToPath(new URL('../..', import.meta.url));

function best(fn, n = runs) {
  let least = Infinity;
  for (let i = 0; i < n; ++i) {
    const start = performance.now();
    fn();
    least = Math.min(least, performance.now() - start);
  }
  return least;
}

async function bestAsync(fn, n = runs) {
  let least = Infinity;
  for (let i = 0; i < n; ++i) {
    const start = performance.now();
    await fn();
    least = Math.min(least, performance.now() - start);
  }
  return least;
}

const input = picture(side, side, 42, { alpha: false });
const rows = {};

// `into`: an ordinary picture kept from call to call that the result is
// written into, else a new one each call.
async function tinctNode(into) {
  const t = await load();
  const o = into ? { into } : {};
  return {
    sepia: best(() => t.sepia(input, { value: 30, ...o })),
    grey: best(() => t.grayScale(input, { grayscaleTypeValue: 0, ...o })),
    invert: best(() => t.invertPicture(input, o)),
    brightness: best(() => t.brightness(input, { value: 40, ...o })),
  };
}

// The same calls on images in the module's memory (tinct.image), the
// result written into another: no copy in or out.
async function tinctNodeImages() {
  const t = await load();
  const source = t.image(side, side, input.data);
  const into = t.image(side, side);
  const row = {
    sepia: best(() => t.sepia(source, { value: 30, into })),
    grey: best(() => t.grayScale(source, { grayscaleTypeValue: 0, into })),
    invert: best(() => t.invertPicture(source, { into })),
    brightness: best(() => t.brightness(source, { value: 40, into })),
  };
  source.free();
  into.free();
  return row;
}

async function photon() {
  const p = (await import('@silvia-odwyer/photon-node')).default;
  const op = (fn) =>
    best(() => {
      const image = new p.PhotonImage(new Uint8Array(input.data.buffer), side, side);
      fn(image);
      image.get_raw_pixels();
      image.free();
    });
  return {
    sepia: op((i) => p.sepia(i)),
    grey: op((i) => p.grayscale(i)),
    invert: op((i) => p.invert(i)),
    brightness: op((i) => p.inc_brightness(i, 40)),
  };
}

async function jimp() {
  const { Jimp } = await import('jimp');
  const op = (fn) =>
    best(() => {
      const image = Jimp.fromBitmap({ data: Buffer.from(input.data.buffer), width: side, height: side });
      fn(image);
      void image.bitmap.data;
    }, 1);
  return {
    sepia: op((i) => i.sepia()),
    grey: op((i) => i.greyscale()),
    invert: op((i) => i.invert()),
    brightness: op((i) => i.brightness(1.16)),
  };
}

async function vips() {
  const Vips = (await import('wasm-vips')).default;
  const v = await Vips();
  v.concurrency(1);
  const op = (fn) =>
    best(() => {
      const image = v.Image.newFromMemory(input.data, side, side, 4, 'uchar');
      const out = fn(image);
      out.writeToMemory();
      out.delete();
      image.delete();
    });
  const sepia = [
    [0.393, 0.769, 0.189, 0],
    [0.349, 0.686, 0.168, 0],
    [0.272, 0.534, 0.131, 0],
    [0, 0, 0, 1],
  ];
  return {
    sepia: op((i) => i.recomb(sepia).cast('uchar')),
    grey: op((i) => i.colourspace('b-w')),
    invert: op((i) => i.invert()),
    brightness: op((i) => i.linear([1, 1, 1, 1], [40, 40, 40, 0]).cast('uchar')),
  };
}

function native() {
  const script = `
import time, numpy as np, tinct
side = ${side}
a = np.random.default_rng(42).integers(0, 256, (side, side, 4), dtype=np.uint8)
a[..., 3] = 255
def best(f):
    t = []
    for _ in range(${runs}):
        s = time.perf_counter(); f(); t.append((time.perf_counter() - s) * 1000)
    return min(t)
print(best(lambda: tinct.sepia(a, value=30)), best(lambda: tinct.gray_scale(a, grayscale_type_value=0)),
      best(lambda: tinct.invert_picture(a)), best(lambda: tinct.brightness(a, value=40)))
`;
  const out = execFileSync('/usr/bin/python3', ['-c', script], {
    env: { ...process.env, PYTHONPATH: `${root}/build/python`, TINCT_THREADS: '1' },
    encoding: 'utf8',
  });
  const [sepia, grey, invert, brightness] = out.trim().split(/\s+/).map(Number);
  return { sepia, grey, invert, brightness };
}

async function chromium() {
  const browser = await launchChromium();
  const server = await serve(js);
  try {
    const page = await browser.newPage();
    await page.goto(`${server.url}/test/blank.html`);
    return await page.evaluate(
      async (side, runs) => {
        const { load } = await import('/src/index.js');
        const { picture } = await import('/test/cases.js');
        const input = picture(side, side, 42, { alpha: false });
        const best = (fn) => {
          let least = Infinity;
          for (let i = 0; i < runs; ++i) {
            const start = performance.now();
            fn();
            least = Math.min(least, performance.now() - start);
          }
          return least;
        };
        const t = await load();
        const calls = (o) => ({
          sepia: best(() => t.sepia(input, { value: 30, ...o })),
          grey: best(() => t.grayScale(input, { grayscaleTypeValue: 0, ...o })),
          invert: best(() => t.invertPicture(input, o)),
          brightness: best(() => t.brightness(input, { value: 40, ...o })),
        });
        const tinct = calls({});
        const tinctInto = calls({ into: new ImageData(side, side) });
        // The filter on raw pixels: put them on a canvas, draw it filtered
        // onto another, read the pixels back.
        const source = new OffscreenCanvas(side, side);
        const target = new OffscreenCanvas(side, side);
        const from = source.getContext('2d');
        const to = target.getContext('2d', { willReadFrequently: true });
        const image = new ImageData(input.data, side, side);
        const filter = (css) =>
          best(() => {
            from.putImageData(image, 0, 0);
            to.filter = css;
            to.drawImage(source, 0, 0);
            to.getImageData(0, 0, side, side);
          });
        const canvas = {
          sepia: filter('sepia(1)'),
          grey: filter('grayscale(1)'),
          invert: filter('invert(1)'),
          brightness: filter('brightness(1.16)'),
        };
        return { tinct, tinctInto, canvas };
      },
      side,
      runs,
    );
  } finally {
    await browser.close();
    server.close();
  }
}

// A new result's fresh memory is mapped in a 4 KB page at a time as it is
// first written, unless the process's allocator asks for huge pages (Linux
// with transparent huge pages on "madvise"): the same calls again in a Node
// started with glibc's tunable for it.
// The kernel finds its first huge pages slowly while memory is split up,
// so the calls are made once before they are timed.
if (process.env.BENCH_NEW_RESULTS) {
  await tinctNode();
  console.log(JSON.stringify(await tinctNode()));
  process.exit(0);
}
function inHugePages() {
  const out = execFileSync(process.execPath, [fileURLToPath(import.meta.url)], {
    env: { ...process.env, BENCH_NEW_RESULTS: '1', GLIBC_TUNABLES: 'glibc.malloc.hugetlb=1' },
    encoding: 'utf8',
  });
  return JSON.parse(out.trim().split('\n').at(-1));
}

rows['tinct (wasm, Node)'] = await tinctNode();
rows['tinct (wasm, Node, GLIBC_TUNABLES=glibc.malloc.hugetlb=1)'] = inHugePages();
rows['tinct (wasm, Node, into a reused picture)'] = await tinctNode({ data: new Uint8ClampedArray(input.data.length), width: side, height: side });
rows['tinct (wasm, Node, images in module memory)'] = await tinctNodeImages();
rows['tinct native call (Python package, raw array)'] = native();
rows['photon-node 0.3.4'] = await photon();
rows['jimp 1.6'] = await jimp();
rows['wasm-vips 0.0.19 (1 thread)'] = await vips();
const inChromium = await chromium();
rows['tinct (wasm, Chromium)'] = inChromium.tinct;
rows['tinct (wasm, Chromium, into a reused picture)'] = inChromium.tinctInto;
rows['canvas filter (Chromium, put + draw + read)'] = inChromium.canvas;

const peers = ['photon-node 0.3.4', 'jimp 1.6', 'wasm-vips 0.0.19 (1 thread)', 'canvas filter (Chromium, put + draw + read)'];
console.log(`${side} x ${side} RGBA (${((side * side) / 1e6).toFixed(1)} MP), one thread, best of ${runs}, ms a call\n`);
console.log(`| | ${operations.join(' | ')} |`);
console.log(`|---|${operations.map(() => '---').join('|')}|`);
for (const [name, r] of Object.entries(rows)) console.log(`| ${name} | ${operations.map((o) => r[o].toFixed(1)).join(' | ')} |`);
const ratio = (a, b) => (a / b).toFixed(2);
const nativeRow = rows['tinct native call (Python package, raw array)'];
const ratioRows = [
  ['Node', 'tinct (wasm, Node)'],
  ['Node huge pages', 'tinct (wasm, Node, GLIBC_TUNABLES=glibc.malloc.hugetlb=1)'],
  ['Node into', 'tinct (wasm, Node, into a reused picture)'],
  ['Node images', 'tinct (wasm, Node, images in module memory)'],
];
for (const [label, row] of ratioRows) {
  console.log(`| tinct ${label} ÷ fastest peer | ${operations.map((o) => ratio(rows[row][o], Math.min(...peers.map((p) => rows[p][o])))).join(' | ')} |`);
  console.log(`| tinct ${label} ÷ native call | ${operations.map((o) => ratio(rows[row][o], nativeRow[o])).join(' | ')} |`);
}
