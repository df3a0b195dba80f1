#!/usr/bin/env node
// Builds the WebAssembly module (dist/) and the kernel test program with
// Debian's emscripten, and the C++ command that the tests compare with
// (../build/tinct) when it is not built yet. Ninja keeps both up to date.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';

const js = join(dirname(fileURLToPath(import.meta.url)), '..');
const root = join(js, '..');
const wasmBuild = join(js, 'build', 'wasm');
// The optimiser of Debian's emscripten loads acorn from Debian's node folder.
const env = { ...process.env, NODE_PATH: [process.env.NODE_PATH, '/usr/share/nodejs'].filter(Boolean).join(':') };
const jobs = process.env.TINCT_BUILD_JOBS ?? '8';

function run(command, args, cwd = js) {
  execFileSync(command, args, { cwd, env, stdio: 'inherit' });
}

if (!existsSync(join(wasmBuild, 'build.ninja')))
  run('emcmake', ['cmake', '-S', join(js, 'wasm'), '-B', wasmBuild, '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=Release']);
run('cmake', ['--build', wasmBuild, '-j', jobs]);

if (!process.argv.includes('--wasm-only')) {
  const native = join(root, 'build');
  if (!existsSync(join(native, 'build.ninja')))
    run('cmake', ['-S', root, '-B', native, '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=RelWithDebInfo', '-DTINCT_WERROR=ON']);
  run('cmake', ['--build', native, '-j', jobs, '--target', 'tinct', 'tinct_plugin']);
}
