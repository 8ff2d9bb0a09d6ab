// The web edition's program draws a view under node, as the page runs it
// (src/run.js), and its screen is saved as the indexed PNG the page saves:
// the picture the site's icons are made of.
//   node draw-picture.mjs --program <folder of mandelview.js and .wasm> --bounds "<four numbers>" --out <file.png>
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { parseArgs } from 'node:util';

import { startRun } from './src/run.js';
import { encodeSnapshot } from './src/snapshot.js';

const { values } = parseArgs({
  options: { program: { type: 'string' }, bounds: { type: 'string' }, out: { type: 'string' } },
});
if (!values.program || !values.bounds || !values.out) {
  console.error('usage: node draw-picture.mjs --program <folder> --bounds "<four numbers>" --out <file.png>');
  process.exit(2);
}
const folder = path.resolve(values.program);
const { default: createProgram } = await import(pathToFileURL(path.join(folder, 'mandelview.js')).href);
const program = await WebAssembly.compile(await readFile(path.join(folder, 'mandelview.wasm')));

// A screen with no one to see it: the bounds typed ahead, the picture kept as
// it stands when the program waits for the key.
let input = new TextEncoder().encode(`${values.bounds}\n`);
let shown = null;
let kept = null;
const textScreen = {
  write() {},
  acceptInput() {},
  reset() {},
  clear() {},
  focus() {},
  blur() {},
  fit() {},
  hasInput: () => input.length > 0,
  takeInput(max) {
    const taken = input.slice(0, max);
    input = input.slice(taken.length);
    return taken;
  },
};
const screen = {
  textScreen,
  picture: {
    show(pixels, dac) {
      shown = { pixels, dac };
    },
    present() {},
  },
  showPicture() {},
  showText() {},
};
const run = startRun({
  createProgram,
  program,
  environment: [],
  screen,
  onState(state) {
    if (state === 'waiting') {
      kept = { indices: shown.pixels.slice(), dac: shown.dac.slice() };
      run.keyPressed();
    }
  },
});
const status = await run.ended;
if (status !== 0 || !kept) {
  console.error(`draw-picture: the program drew no picture (status ${status}): ${Buffer.from(run.stdout).toString('latin1')}`);
  process.exit(1);
}
await writeFile(values.out, encodeSnapshot(kept.indices, kept.dac));
