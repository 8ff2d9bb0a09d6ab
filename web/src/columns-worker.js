// One of the page's workers: the software kernel compiled on its own
// (mandelview-columns.wasm, built from src/kernel/page_worker.cpp), which
// computes the blocks of a scan's parts the dealer (columns-dealer.js) hands
// it and sends their counts to the page.
//   in:  { module }                        the compiled kernel, once
//        { dealer }                        the port to the dealer, once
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
//   from the dealer: { job, raster, part, count }, a block to compute;
//   to the dealer: { job } once a block of that scan has gone to the page.
// The blocks are computed one at a time, each in a task of its own, so that
// a stop, or the next block, is seen after the block in hand.
let kernel = null;
let dealer = null;
const blocks = []; // dealt and not yet computed, in the order dealt
let stopped = 0; // the last scan the page said is over (scans count up)
// The next block's task: a message to itself, which runs after the messages
// that came meanwhile.
const turns = new MessageChannel();
let turnAsked = false;
turns.port1.onmessage = () => {
  turnAsked = false;
  computeNext();
};

function askForTurn() {
  if (turnAsked || blocks.length === 0) return;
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
  } else if (data.dealer) {
    dealer = data.dealer;
    dealer.onmessage = ({ data: block }) => {
      if (block.job <= stopped) return;
      blocks.push(block);
      askForTurn();
    };
  } else if (data.stop !== undefined) {
    stopped = Math.max(stopped, data.stop);
    while (blocks.length > 0 && blocks[0].job <= stopped) blocks.shift();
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
  const block = blocks.shift();
  if (block === undefined) return;
  askForTurn();
  const { job, raster, part, count } = block;
  if (job <= stopped) return;
  const counts = new Int16Array(count * Math.min(256, raster.rows));
  const sizes = [];
  let at = 0;
  for (let next = part; next < part + count; ++next) {
    const size = computeInto(raster, next, counts, at);
    sizes.push(size);
    at += Math.max(0, size);
  }
  self.postMessage({ job, part, counts: counts.subarray(0, at), sizes }, [counts.buffer]);
  dealer.postMessage({ job });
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
