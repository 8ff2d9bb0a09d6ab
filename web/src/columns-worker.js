// One of the page's workers: the software kernel compiled on its own
// (mandelview-columns.wasm, built from src/kernel/page_worker.cpp), which
// computes the parts of a scan the page hands it and sends back their counts.
//   in:  { module }                   the compiled kernel, once
//        { job, raster, part }        a part of the scan of raster
//   out: { job, part, counts }        its counts (Int16Array, a trap as -1),
//                                     or { job, part, counts: null } when the
//                                     kernel could not compute it
let kernel = null;
const ready = new Promise((resolve) => {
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
      } catch {
        kernel = null; // every part is answered with null: the program computes it
      }
      resolve();
      return;
    }
    await ready;
    compute(data);
  };
});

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

function compute({ job, raster, part }) {
  const { xBefore, dx, minY, dy, columns, rows, limit } = raster;
  let counts = null;
  if (kernel === null) {
    self.postMessage({ job, part, counts });
    return;
  }
  try {
    const at = kernel.mandelview_worker_part(xBefore, dx, minY, dy, columns, rows, limit, part);
    if (at !== 0) {
      const first = 256 * (part % Math.ceil(rows / 256));
      const size = Math.min(256, rows - first);
      counts = new Int16Array(kernel.memory.buffer, at, size).slice();
    }
  } catch (error) {
    counts = null;
  }
  self.postMessage({ job, part, counts }, counts ? [counts.buffer] : []);
}
