// Builds the site: the page's scripts and styles bundled (esbuild) with the
// compiled program's module, beside the page and the program's code.
//   node build.mjs --program <folder of mandelview.js and .wasm> --out <site folder>
import { build } from 'esbuild';
import { copyFile, mkdir, rm } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const here = path.dirname(fileURLToPath(import.meta.url));
const { values } = parseArgs({
  options: { program: { type: 'string' }, out: { type: 'string' } },
});
if (!values.program || !values.out) {
  console.error('usage: node build.mjs --program <folder> --out <folder>');
  process.exit(2);
}
const program = path.resolve(values.program);
const out = path.resolve(values.out);

await rm(out, { recursive: true, force: true });
await mkdir(out, { recursive: true });
await build({
  entryPoints: { app: path.join(here, 'src/main.js') },
  bundle: true,
  format: 'esm',
  target: 'es2020',
  minify: true,
  legalComments: 'eof',
  alias: { 'mandelview-program': path.join(program, 'mandelview.js') },
  outdir: out,
  logLevel: 'warning',
});
// The page's workers: a script of their own, and the kernel they run.
await build({
  entryPoints: { 'columns-worker': path.join(here, 'src/columns-worker.js') },
  bundle: true,
  format: 'iife',
  target: 'es2020',
  minify: true,
  outdir: out,
  logLevel: 'warning',
});
await copyFile(path.join(here, 'index.html'), path.join(out, 'index.html'));
await copyFile(path.join(program, 'mandelview.wasm'), path.join(out, 'mandelview.wasm'));
await copyFile(
  path.join(program, 'kernel', 'mandelview-columns.wasm'),
  path.join(out, 'mandelview-columns.wasm'),
);
