#!/usr/bin/env node
// The tinct command for Node, in the C++ command's spelling:
//   tinct METHOD INPUT [--NAME VALUE ...] [--NAME-bits N] [--bits N] -o OUTPUT [--format F]
//   tinct list | tinct help METHOD
// Pictures are PNG, JPEG or WebP files, read and written through the
// jsquash codec packages; - is standard input or output. Exit status: 0
// written, 1 the method returned no picture, 2 usage error, 3 a file that
// cannot be read or written.
import { statSync } from 'node:fs';
import { load, MaskMismatch, NoPicture, camelCase } from '../src/index.js';
import { checkWritable, formatOfPath, readPicture, writePicture } from '../src/codecs.js';
import { extras } from '../src/arguments.js';

class UsageError extends Error {}

function optionOf(name) {
  return `--${name.toLowerCase()}`;
}

function parseWords(words) {
  const positional = [];
  const options = new Map();
  for (let i = 0; i < words.length; ++i) {
    const w = words[i];
    if (w === '-o' || w === '--output') options.set('--output', words[++i]);
    else if (w.startsWith('--')) {
      const [key, inline] = w.split(/=(.*)/s);
      const value = inline ?? words[++i];
      if (value === undefined) throw new UsageError(`${key} needs a value`);
      options.set(key.toLowerCase(), value);
    } else positional.push(w);
  }
  return { positional, options };
}

function number(text, option, integer) {
  const v = Number(text);
  if (text.trim() === '' || Number.isNaN(v) || (integer && !Number.isInteger(v)))
    throw new UsageError(`${option} expects ${integer ? 'an integer' : 'a number'}, not ${text}`);
  return v;
}

async function options(tinct, method, input, given) {
  const shape = extras(method);
  const out = { onWarning: (line) => console.error(`tinct: warning: ${line}`) };
  const used = new Set(['--output', '--format']);
  const take = (option) => {
    used.add(option);
    return given.get(option);
  };
  if (shape.depth && given.has('--bits')) out.depth = number(take('--bits'), '--bits', true);
  if (shape.fillAlpha && given.has('--fill-alpha')) out.fillAlpha = take('--fill-alpha');
  if (given.has('--mask-mismatch')) out.maskMismatch = take('--mask-mismatch');
  for (const [i, p] of method.params.entries()) {
    const option = optionOf(p.name);
    const name = camelCase(p.name);
    if (p.kind === 'picture' && shape.own.has(i) && given.has(`${option}-bits`))
      out[shape.own.get(i)] = number(take(`${option}-bits`), `${option}-bits`, true);
    if (i === method.mainPicture || !given.has(option)) {
      if ((p.kind === 'integer' || p.kind === 'double') && !given.has(option))
        throw new UsageError(`${method.name} needs ${option} (${p.typeName})`);
      continue;
    }
    const text = take(option);
    if (p.kind === 'picture') out[name] = await readPicture(text);
    else if (p.kind === 'integer' || p.kind === 'double') out[name] = number(text, option, p.kind === 'integer');
    else if (p.kind === 'point') out[name] = text.split(',').map((t) => number(t, option, true));
    else throw new UsageError(`${option} cannot be given: tinct fills it`);
  }
  for (const key of given.keys()) if (!used.has(key)) throw new UsageError(`${method.name} has no option ${key}`);
  return out;
}

function help(method) {
  const lines = [method.declaration, '', method.summary, ''];
  for (const p of method.params) lines.push(`  ${optionOf(p.name)}   ${p.typeName}`, `      ${p.text}`);
  return lines.join('\n');
}

async function main(argv) {
  const tinct = await load();
  const [verb, ...rest] = argv;
  if (!verb || verb === '--help' || verb === '-h') {
    console.log('Usage: tinct METHOD INPUT [--NAME VALUE ...] -o OUTPUT [--format png|jpg|webp]\n       tinct list | tinct help METHOD\nINPUT or OUTPUT - is standard input or output.');
    return 0;
  }
  if (verb === 'list') {
    for (const m of tinct.methods) console.log(`${m.name}  ${m.summary}`);
    return 0;
  }
  if (verb === 'help') {
    console.log(help(tinct.method(rest[0] ?? '')));
    return 0;
  }
  const method = tinct.method(verb);
  const { positional, options: given } = parseWords(rest);
  const output = given.get('--output');
  if (!output) throw new UsageError('no output: give -o OUTPUT');
  if (positional.length !== 1) throw new UsageError(`${method.name} takes one picture file, not ${positional.length}`);
  const format = outputFormat(output, given.get('--format'), positional[0]);
  await checkWritable(output);
  const input = await readPicture(positional[0]);
  // Reasons and warnings in the command's words, as the C++ command says them.
  const naming = {
    names: method.params.map((p, i) => (i === method.mainPicture ? 'the picture' : optionOf(p.name))),
    depthNames: method.params.map((p) => `${optionOf(p.name)}-bits`),
    keep: '--mask-mismatch keep writes what it returns',
  };
  const result = tinct.call(method, input, await options(tinct, method, input, given), naming);
  await writePicture(output, result, { format });
  return 0;
}

const FORMAT_WORDS = { png: 'png', jpg: 'jpeg', jpeg: 'jpeg', webp: 'webp' };

// The output's format: --format's, else its name's; a special file such as
// /dev/null takes the input's by its name, else PNG, as the C++ command.
function outputFormat(output, word, input) {
  if (word !== undefined) {
    const format = FORMAT_WORDS[word.toLowerCase()];
    if (!format) throw new UsageError(`--format: '${word}' is not png, jpg or webp`);
    return format;
  }
  if (output === '-') throw new UsageError('-o - writes to standard output, which needs --format png, jpg or webp');
  const named = formatOfPath(output);
  if (named) return named;
  if (isSpecial(output)) return formatOfPath(input) ?? 'png';
  throw new UsageError(`cannot tell the format of ${output} (use .png, .jpg or .webp, or --format)`);
}

function isSpecial(path) {
  try {
    const s = statSync(path);
    return !s.isFile() && !s.isDirectory();
  } catch {
    return false;
  }
}

// A reader of standard output that stops early (`| head`) ends the command
// quietly, as it ends other commands of a pipe.
process.stdout.on('error', (e) => {
  if (e.code !== 'EPIPE') throw e;
  process.exit(3);
});

try {
  process.exitCode = await main(process.argv.slice(2));
} catch (e) {
  if (e instanceof MaskMismatch) {
    // As the C++ command: the method gives no usable picture, nothing is written.
    for (const reason of e.reasons) console.error(`tinct: ${reason}`);
    process.exitCode = 1;
  } else if (e instanceof NoPicture) {
    console.error(`tinct: ${e.message}`);
    process.exitCode = 1;
  } else if (e instanceof UsageError || e instanceof TypeError || e instanceof RangeError) {
    console.error(`tinct: ${e.message}`);
    process.exitCode = 2;
  } else {
    console.error(`tinct: ${e.message.replace(/^tinct: /, '')}`);
    process.exitCode = 3;
  }
}
