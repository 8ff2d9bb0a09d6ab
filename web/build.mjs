// Builds the site: the page's scripts and styles bundled (esbuild) with the
// compiled program's module, beside the page, the program's code, the icons
// the program drew (hicolor/<size>x<size>/apps/mandelview.png under --icons,
// and the maskable icon and screenshots under its page/),
// the web app manifest and the service worker; then each file compressed
// with brotli and gzip beside it (name.br, name.gz) where that makes it
// smaller, for a server that sends what the browser accepts (serve.mjs).
//   node build.mjs --program <folder of mandelview.js and .wasm> --icons <folder> --out <site folder>
import { build } from 'esbuild';
import { createHash } from 'node:crypto';
import { copyFile, mkdir, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';

const here = path.dirname(fileURLToPath(import.meta.url));
const { values } = parseArgs({
  options: { program: { type: 'string' }, icons: { type: 'string' }, out: { type: 'string' } },
});
if (!values.program || !values.icons || !values.out) {
  console.error('usage: node build.mjs --program <folder> --icons <folder> --out <folder>');
  process.exit(2);
}
const program = path.resolve(values.program);
const out = path.resolve(values.out);
const iconFolder = path.join(path.resolve(values.icons), 'hicolor');

await rm(out, { recursive: true, force: true });
await mkdir(out, { recursive: true });
// The page's workers: a script of their own, their dealer's, and the kernel
// they run, each named by its contents, which the page's bundle names in
// turn (COLUMNS_FILES, columns.js): a page loads these after it starts, and
// so a tab open across a new build asks for its own build's files, never a
// newer one's beside its page and program.
const contentName = (name, bytes) => {
  const extension = path.extname(name);
  const digest = createHash('sha256').update(bytes).digest('hex').slice(0, 16);
  return `${path.basename(name, extension)}.${digest}${extension}`;
};
const workers = await build({
  entryPoints: {
    'columns-worker': path.join(here, 'src/columns-worker.js'),
    'columns-dealer': path.join(here, 'src/columns-dealer.js'),
  },
  bundle: true,
  format: 'iife',
  target: 'es2020',
  minify: true,
  write: false,
  outdir: out,
  logLevel: 'warning',
});
const columnsFiles = {};
for (const file of workers.outputFiles) {
  const name = contentName(path.basename(file.path), file.contents);
  await writeFile(path.join(out, name), file.contents);
  columnsFiles[path.basename(file.path, '.js') === 'columns-worker' ? 'worker' : 'dealer'] = name;
}
const kernel = await readFile(path.join(program, 'kernel', 'mandelview-columns.wasm'));
columnsFiles.kernel = contentName('mandelview-columns.wasm', kernel);
await writeFile(path.join(out, columnsFiles.kernel), kernel);

await build({
  entryPoints: { app: path.join(here, 'src/main.js') },
  bundle: true,
  format: 'esm',
  target: 'es2020',
  minify: true,
  legalComments: 'eof',
  alias: { 'mandelview-program': path.join(program, 'mandelview.js') },
  define: { COLUMNS_FILES: JSON.stringify(columnsFiles) },
  outdir: out,
  logLevel: 'warning',
});
await copyFile(path.join(here, 'index.html'), path.join(out, 'index.html'));
await copyFile(path.join(program, 'mandelview.wasm'), path.join(out, 'mandelview.wasm'));

const sizes = (await readdir(iconFolder))
  .map((name) => /^(\d+)x\1$/.exec(name)?.[1])
  .filter(Boolean)
  .map(Number)
  .sort((a, b) => a - b);
for (const size of [48, 192, 512]) {
  if (!sizes.includes(size)) throw new Error(`${iconFolder} lacks the ${size} x ${size} icon`);
}
for (const size of sizes) {
  await copyFile(path.join(iconFolder, `${size}x${size}`, 'apps', 'mandelview.png'), path.join(out, `icon-${size}.png`));
}
const manifest = {
  name: 'mandelview',
  short_name: 'mandelview',
  description: 'The Mandelbrot set drawn as a DOS-era program drew it, at 320 by 200 pixels in 256 colours.',
  id: './',
  start_url: './',
  scope: './',
  display: 'standalone',
  background_color: '#000000',
  theme_color: '#000000',
  icons: [
    ...sizes.map((size) => ({ src: `icon-${size}.png`, sizes: `${size}x${size}`, type: 'image/png' })),
    { src: 'icon-maskable-512.png', sizes: '512x512', type: 'image/png', purpose: 'maskable' },
  ],
  screenshots: [
    { src: 'screenshot-wide.png', sizes: '1280x800', type: 'image/png', form_factor: 'wide', label: 'The whole set, as the program draws it' },
    { src: 'screenshot-narrow.png', sizes: '720x1280', type: 'image/png', form_factor: 'narrow', label: 'The whole set, as the program draws it' },
  ],
};
// The maskable icon and the screenshots, drawn from the same picture
// (draw_page_images.cmake).
for (const name of ['icon-maskable-512.png', 'screenshot-wide.png', 'screenshot-narrow.png']) {
  await copyFile(path.join(path.resolve(values.icons), 'page', name), path.join(out, name));
}
await writeFile(path.join(out, 'manifest.webmanifest'), `${JSON.stringify(manifest, null, 2)}\n`);

// The service worker, with the site's files and a version drawn from them.
const files = (await readdir(out)).sort();
const digest = createHash('sha256');
for (const name of files) {
  digest.update(`${name}\0`);
  digest.update(await readFile(path.join(out, name)));
}
await build({
  entryPoints: { sw: path.join(here, 'src/sw.js') },
  bundle: true,
  format: 'iife',
  target: 'es2020',
  minify: true,
  define: {
    SITE_FILES: JSON.stringify(files),
    SITE_VERSION: JSON.stringify(digest.digest('hex').slice(0, 16)),
  },
  outdir: out,
  logLevel: 'warning',
});

for (const name of await readdir(out)) {
  const bytes = await readFile(path.join(out, name));
  const compressed = {
    br: brotliCompressSync(bytes, {
      params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length },
    }),
    gz: gzipSync(bytes, { level: 9 }),
  };
  for (const [suffix, data] of Object.entries(compressed)) {
    if (data.length < bytes.length) await writeFile(path.join(out, `${name}.${suffix}`), data);
  }
}
