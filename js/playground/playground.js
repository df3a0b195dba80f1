// The playground: a picture (opened, or the demo drawn here), a method, its
// parameters as fields made from the declarations and the method rules the
// module describes, an optional mask drawn or loaded, and the result beside
// the picture with the time the call took.
import { load, camelCase, NoPicture } from '../src/index.js';
import { decodeBlob, encodeBlob } from '../src/browser.js';

const $ = (id) => document.getElementById(id);
const tinct = await load();
const state = { picture: null, values: {}, method: null };

function drawDemo(width = 320, height = 200) {
  const canvas = new OffscreenCanvas(width, height);
  const g = canvas.getContext('2d');
  const sky = g.createLinearGradient(0, 0, width, height);
  sky.addColorStop(0, '#1d4e89');
  sky.addColorStop(0.6, '#f4a259');
  sky.addColorStop(1, '#f7e3af');
  g.fillStyle = sky;
  g.fillRect(0, 0, width, height);
  g.fillStyle = '#2a9d8f';
  g.beginPath();
  g.moveTo(0, height);
  g.lineTo(width * 0.35, height * 0.45);
  g.lineTo(width * 0.6, height * 0.8);
  g.lineTo(width * 0.8, height * 0.5);
  g.lineTo(width, height);
  g.fill();
  g.fillStyle = '#fff5c2';
  g.beginPath();
  g.arc(width * 0.75, height * 0.25, height * 0.12, 0, Math.PI * 2);
  g.fill();
  for (let i = 0; i < 8; ++i) {
    g.fillStyle = `hsl(${i * 45} 80% 50%)`;
    g.fillRect(10 + i * 18, 10, 14, 14);
  }
  return g.getImageData(0, 0, width, height);
}

function show(canvas, picture) {
  canvas.width = picture.width;
  canvas.height = picture.height;
  canvas.getContext('2d').putImageData(picture instanceof ImageData ? picture : new ImageData(picture.data, picture.width, picture.height), 0, 0);
}

function setPicture(picture) {
  state.picture = picture;
  show($('before'), picture);
  const mask = $('mask');
  if (mask.width !== picture.width || mask.height !== picture.height) {
    mask.width = picture.width;
    mask.height = picture.height;
    clearMask();
  }
  run();
}

function clearMask() {
  const g = $('mask').getContext('2d');
  g.fillStyle = '#fff';
  g.fillRect(0, 0, $('mask').width, $('mask').height);
}

function maskPixels() {
  const canvas = $('mask');
  const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
  if (!$('mask-booleans').checked) return pixels;
  const data = [];
  for (let i = 0; i < pixels.data.length; i += 4) data.push(pixels.data[i] < 128);
  return { data, width: canvas.width, height: canvas.height };
}

// A field for each parameter that takes a value: a slider for a range or a
// clamp, a list for choices, numbers for the rest.
function field(method, p) {
  const name = camelCase(p.name);
  const rules = p.rules;
  const label = Object.assign(document.createElement('label'), { textContent: `${p.name} (${p.typeName})`, htmlFor: `param-${name}` });
  let input;
  const extra = document.createElement('span');
  if (p.kind === 'point') {
    input = Object.assign(document.createElement('input'), { type: 'text', placeholder: 'X,Y (empty: nil)', value: state.values[name] ?? '' });
  } else if (rules.choices) {
    input = document.createElement('select');
    for (const c of rules.choices) input.append(new Option(String(c), String(c)));
    input.value = String(state.values[name] ?? rules.choices.at(-1));
  } else if (rules.range || rules.clamp) {
    const [lo, hi] = rules.range ?? rules.clamp;
    input = Object.assign(document.createElement('input'), { type: 'range', min: lo, max: hi, step: rules.clamp ? 0.01 : 1 });
    input.value = String(state.values[name] ?? (rules.clamp ? 0.5 : Math.round((lo + hi) / 2 + (hi - lo) / 8)));
    extra.textContent = input.value;
  } else {
    input = Object.assign(document.createElement('input'), { type: 'number', step: p.kind === 'double' ? 'any' : 1, value: state.values[name] ?? 0 });
  }
  input.id = `param-${name}`;
  input.name = name;
  input.addEventListener('input', () => {
    extra.textContent = input.value;
    run();
  });
  const help = Object.assign(document.createElement('div'), { className: 'help', textContent: p.text });
  return [label, input, extra, help];
}

function buildForm() {
  const method = tinct.method($('method').value);
  state.method = method;
  $('summary').textContent = `${method.declaration} — ${method.summary}`;
  const form = $('params');
  form.replaceChildren();
  for (const p of method.params) if (['integer', 'double', 'point'].includes(p.kind)) form.append(...field(method, p));
  const takesMask = method.params.some((p) => p.kind === 'picture' && p.serves === method.mainPicture);
  $('mask-tools').hidden = !takesMask;
  run();
}

function options(method) {
  const out = { onWarning: (line) => console.warn(line) };
  for (const p of method.params) {
    const name = camelCase(p.name);
    const input = $(`param-${name}`);
    if (p.kind === 'integer' || p.kind === 'double') out[name] = Number(input.value);
    else if (p.kind === 'point' && input.value.trim()) out[name] = input.value.split(',').map(Number);
    else if (p.kind === 'picture' && p.serves === method.mainPicture && $('use-mask').checked) out[name] = maskPixels();
    else if (p.kind === 'picture' && p.serves < 0 && p.rules.required && p.rules.sameDepthAs) out[name] = state.picture; // Blend's fill picture: the picture itself
  }
  const depth = $('depth').value;
  if (depth && !method.params.some((p) => camelCase(p.name) === 'depth')) out.depth = Number(depth);
  return out;
}

let download = null;
async function run() {
  if (!state.picture || !state.method) return;
  const status = $('status');
  try {
    const method = state.method;
    const opts = options(method);
    const fn = tinct[camelCase(method.name)];
    const started = performance.now();
    const result = fn(state.picture, opts);
    const took = performance.now() - started;
    show($('after'), result);
    state.result = result;
    $('after-caption').textContent = `after: ${method.name}, ${result.depth}-bit, ${took.toFixed(1)} ms`;
    status.className = '';
    status.textContent = `${result.width}x${result.height} in ${took.toFixed(1)} ms`;
    if (download) URL.revokeObjectURL(download);
    download = URL.createObjectURL(await encodeBlob(result, 'image/png'));
    $('download').href = download;
  } catch (e) {
    status.className = 'error';
    status.textContent = e instanceof NoPicture ? e.message : `${e.name}: ${e.message}`;
  }
}

function paintMask() {
  const canvas = $('mask');
  let down = false;
  const paint = (e) => {
    if (!down) return;
    const r = canvas.getBoundingClientRect();
    const x = ((e.clientX - r.left) * canvas.width) / r.width, y = ((e.clientY - r.top) * canvas.height) / r.height;
    const g = canvas.getContext('2d');
    g.fillStyle = e.shiftKey ? '#fff' : '#000';
    g.beginPath();
    g.arc(x, y, Math.max(canvas.width / 30, 3), 0, Math.PI * 2);
    g.fill();
  };
  canvas.addEventListener('pointerdown', (e) => { down = true; $('use-mask').checked = true; paint(e); });
  canvas.addEventListener('pointermove', paint);
  window.addEventListener('pointerup', () => { if (down) { down = false; run(); } });
}

for (const m of tinct.methods) $('method').append(new Option(m.name, m.name));
for (const d of tinct.depths) if (d !== 32) $('depth').append(new Option(`${d}`, `${d}`));
$('method').value = 'Brightness';
$('method').addEventListener('change', () => { state.values = {}; buildForm(); });
$('depth').addEventListener('change', run);
$('use-mask').addEventListener('change', run);
$('mask-booleans').addEventListener('change', run);
$('mask-clear').addEventListener('click', () => { clearMask(); run(); });
$('demo').addEventListener('click', () => setPicture(drawDemo()));
$('picture').addEventListener('change', async () => setPicture(await decodeBlob($('picture').files[0])));
$('mask-file').addEventListener('change', async () => {
  const mask = await decodeBlob($('mask-file').files[0]);
  show($('mask'), mask);
  $('use-mask').checked = true;
  run();
});
paintMask();
buildForm();
setPicture(drawDemo());
$('status').textContent = 'ready';
// For scripts that drive the page (the browser test).
window.playground = { tinct, state, ready: true };
