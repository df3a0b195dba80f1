// The package in headless Chromium (Debian's, or CHROMIUM): every case of
// cases.js gives the bytes it gives in Node, which command.test.js holds
// to the C++ command's; the playground, driven as a person would, shows
// what Node computes; and the packed tarball installs into a new project
// that uses it in Node and in a page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { load } from '../src/index.js';
import { writePicture } from '../src/codecs.js';
import { caseName, cases, functionName, optionsOf, picture, pictures } from './cases.js';
import { firstDifference } from './support.js';
import { launchChromium, serve } from './browser_support.js';

const js = fileURLToPath(new URL('..', import.meta.url));
const artifacts = join(js, 'test-artifacts');
mkdirSync(artifacts, { recursive: true });

const tinct = await load();
const browser = await launchChromium();
const server = await serve(js);
test.after(async () => {
  await browser.close();
  server.close();
});

async function newPage(url) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(url);
  page.errors = errors;
  return page;
}

const hash = (data) => createHash('sha256').update(data).digest('hex');

test('every case gives in Chromium the bytes it gives in Node', async () => {
  const page = await newPage(`${server.url}/test/blank.html`);
  const inPage = await page.evaluate(async () => {
    const { load } = await import('/src/index.js');
    const { cases, functionName, optionsOf, pictures } = await import('/test/cases.js');
    const t = await load();
    const all = pictures();
    const out = [];
    // Whole, and in bands of 5 rows: the module's imports that copy the
    // bands of a call in and out run in the page too.
    for (const bandRows of [undefined, 5]) {
      t.bandRows = bandRows;
      for (const c of cases) {
        const result = t[functionName(c.method)](all[c.main], { ...optionsOf(c, all), maskMismatch: 'keep', onWarning: () => {} });
        const digest = await crypto.subtle.digest('SHA-256', result.data);
        out.push({ isImageData: result instanceof ImageData, hash: [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('') });
      }
    }
    return out;
  });
  const all = pictures();
  assert.equal(inPage.length, 2 * cases.length);
  cases.forEach((c, i) => {
    const result = tinct[functionName(c.method)](all[c.main], { ...optionsOf(c, all), maskMismatch: 'keep', onWarning: () => {} });
    for (const [name, got] of [['whole', inPage[i]], ['in bands', inPage[cases.length + i]]]) {
      assert.equal(got.hash, hash(result.data), `${caseName(c)}, ${name}`);
      assert.ok(got.isImageData);
    }
  });
  assert.deepEqual(page.errors, []);
  await page.close();
});

// Loads a picture through the file field, moves the Value slider with the
// keyboard, and reads the result's canvas back.
test('the playground shows what Node computes', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'tinct-page-'));
  const file = join(dir, 'picture.png');
  const original = picture(120, 80, 21, { alpha: false });
  await writePicture(file, original);
  const page = await newPage(`${server.url}/playground/index.html`);
  await page.waitForFunction(() => window.playground?.ready);
  await page.setViewport({ width: 1400, height: 800 });
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#picture')]);
  await chooser.accept([file]);
  await page.waitForFunction(() => document.getElementById('before').width === 120);
  await page.select('#method', 'Brightness');
  const start = await page.$eval('#param-value', (e) => Number(e.value));
  await page.focus('#param-value');
  for (let i = 0; i < 15; ++i) await page.keyboard.press('ArrowRight');
  await page.waitForFunction(() => document.getElementById('after-caption').textContent.includes('Brightness'));
  const shown = await page.evaluate(() => {
    const read = (id) => {
      const c = document.getElementById(id);
      return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data);
    };
    return { before: read('before'), after: read('after'), value: Number(document.getElementById('param-value').value) };
  });
  assert.equal(firstDifference(Uint8ClampedArray.from(shown.before), original.data), null, 'the picture as decoded');
  assert.equal(shown.value, start + 15, 'the slider moved from its start');
  const want = tinct.brightness(original, { value: shown.value });
  assert.equal(firstDifference(Uint8ClampedArray.from(shown.after), want.data), null);
  await page.screenshot({ path: join(artifacts, 'playground.png') });
  assert.deepEqual(page.errors, []);
  await page.close();
  rmSync(dir, { recursive: true, force: true });
});

test('the packed package installs into a new project and works in Node and in a page', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'tinct-pack-'));
  try {
    const tarball = execFileSync('npm', ['pack', '--silent', '--pack-destination', dir], { cwd: js, encoding: 'utf8' }).trim().split('\n').at(-1);
    const project = join(dir, 'project');
    mkdirSync(project);
    writeFileSync(join(project, 'package.json'), JSON.stringify({ name: 'uses-tinct', private: true, type: 'module' }));
    execFileSync('npm', ['install', '--offline', '--no-audit', '--no-fund', join(dir, tarball)], { cwd: project, stdio: 'pipe' });
    const script = `import { init, invertPicture } from 'tinct';
await init();
const out = invertPicture({ data: new Uint8ClampedArray([10, 20, 30, 40]), width: 1, height: 1 });
console.log(JSON.stringify(Array.from(out.data)));`;
    writeFileSync(join(project, 'use.js'), script);
    assert.equal(execFileSync(process.execPath, ['use.js'], { cwd: project, encoding: 'utf8' }).trim(), '[245,235,225,40]');
    writeFileSync(join(project, 'index.html'), `<!doctype html><script type="module">
import { load } from './node_modules/tinct/src/index.js';
const t = await load();
const out = t.sepia({ data: new Uint8ClampedArray([10, 20, 30, 255, 200, 100, 50, 255]), width: 2, height: 1 }, { value: 30 });
window.result = Array.from(out.data);
</script>`);
    const projectServer = await serve(project);
    try {
      const page = await newPage(`${projectServer.url}/index.html`);
      await page.waitForFunction(() => window.result);
      const got = await page.evaluate(() => window.result);
      const want = tinct.sepia({ data: new Uint8ClampedArray([10, 20, 30, 255, 200, 100, 50, 255]), width: 2, height: 1 }, { value: 30 });
      assert.deepEqual(got, Array.from(want.data));
      await page.close();
    } finally {
      projectServer.close();
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
