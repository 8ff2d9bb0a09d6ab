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
//        { job, part, counts, sizes }      a block's counts from its first
//                                          part on, one after the other in
//                                          one Int16Array (a trap as -1), and
//                                          each part's number of counts, -1
//                                          for a part the kernel could not
//                                          compute (one buffer a message, the
//                                          cheapest for the page to take)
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
  const last = Math.min(part + block, parts);
  const counts = new Int16Array((last - part) * Math.min(256, raster.rows));
  const sizes = [];
  let at = 0;
  for (let next = part; next < last; ++next) {
    const size = computeInto(raster, next, counts, at);
    sizes.push(size);
    at += Math.max(0, size);
  }
  self.postMessage({ job, part, counts: counts.subarray(0, at), sizes }, [counts.buffer]);
}

// Part's counts into counts from at on; how many, or -1 where the kernel
// could not compute them.
function computeInto({ xBefore, dx, minY, dy, columns, rows, limit }, part, counts, at) {
  if (kernel === null) return -1;
  try {
    const from = kernel.mandelview_worker_part(xBefore, dx, minY, dy, columns, rows, limit, part);
    if (from === 0) return -1;
    const first = 256 * (part % Math.ceil(rows / 256));
    const size = Math.min(256, rows - first);
    counts.set(new Int16Array(kernel.memory.buffer, from, size), at);
    return size;
  } catch {
    return -1;
  }
}
