// One of the page's workers: the software kernel compiled on its own
// (mandelview-columns.wasm, built from src/kernel/page_worker.cpp), which
// computes the parts of a scan the page deals it and sends back their counts.
//   in:  { module }                        the compiled kernel, once
//        { job, raster, first, stride,     the blocks of block parts from
//          block }                         first, first + stride, ... of the
//                                          scan of raster, in turn
//        { stop: job }                     that scan is over
//   out: { ready }                         true once the kernel runs, false
//                                          when it cannot
//        { job, part, counts }             a block's counts from its first
//                                          part on, one Int16Array for each
//                                          part (a trap as -1), or null for
//                                          a part the kernel could not compute
// The blocks are computed one at a time, each in a task of its own, so that
// a stop, or the next scan, is seen after the block in hand.
let kernel = null;
let dealt = null; // { job, raster, next, stride, block, parts }
// The next part's task: a message to itself, which runs after the messages
// that came meanwhile.
const turns = new MessageChannel();
let turnAsked = false;
turns.port1.onmessage = () => {
  turnAsked = false;
  computeNext();
};

function askForTurn() {
  if (turnAsked || dealt === null) return;
  turnAsked = true;
  turns.port2.postMessage(null);
}

self.onmessage = async ({ data }) => {
  if (data.module) {
    try {
      const instance = await WebAssembly.instantiate(data.module, {
        // A kernel that gives up (it never does) ends its computation, not the page.
        wasi_snapshot_preview1: {
          proc_exit(code) {
            throw new Error(`the kernel ended with ${code}`);
          },
        },
      });
      kernel = instance.exports;
      kernel._initialize?.();
      warmUp();
      self.postMessage({ ready: true });
    } catch {
      kernel = null;
      self.postMessage({ ready: false });
    }
  } else if (data.stop !== undefined) {
    if (dealt?.job === data.stop) dealt = null;
  } else {
    const { job, raster, first, stride, block } = data;
    const parts = raster.columns * Math.ceil(raster.rows / 256);
    dealt = first < parts ? { job, raster, next: first, stride, block, parts } : null;
    askForTurn();
  }
};

// The browser first runs a module's functions in code compiled quickly and
// slow to run, and compiles them again, optimised, once they have run a
// while: a few columns inside the set, before the first scan, get the
// kernel that far.
function warmUp() {
  const step = 0.2 / 256;
  for (let part = 0; part < 8; ++part) {
    kernel.mandelview_worker_part(-0.1 - step, step, -0.1, step, 8, 256, 255, part);
  }
}

function computeNext() {
  if (dealt === null) return;
  const { job, raster, next: part, block, parts } = dealt;
  dealt.next += dealt.stride;
  if (dealt.next >= parts) dealt = null;
  askForTurn();
  const counts = [];
  for (let next = part; next < Math.min(part + block, parts); ++next) counts.push(compute(raster, next));
  const buffers = counts.filter((each) => each !== null).map((each) => each.buffer);
  self.postMessage({ job, part, counts }, buffers);
}

function compute({ xBefore, dx, minY, dy, columns, rows, limit }, part) {
  if (kernel === null) return null;
  try {
    const at = kernel.mandelview_worker_part(xBefore, dx, minY, dy, columns, rows, limit, part);
    if (at === 0) return null;
    const first = 256 * (part % Math.ceil(rows / 256));
    const size = Math.min(256, rows - first);
    return new Int16Array(kernel.memory.buffer, at, size).slice();
  } catch {
    return null;
  }
}
