// The page's workers that compute the parts of the program's scan ahead of
// it: plain Web Workers (columns-worker.js) that share no memory with the
// program, so the page needs no cross-origin isolation and any static host
// serves it. The page hands the parts out in the scan's order, a few per
// worker ahead of what the program has taken, and keeps what comes back
// until the program takes it; a part nobody has yet when the program gets to
// it is the program's own. The workers are made once, at the first scan, and
// serve every run of the page.
const most_workers = 32;
// How far the workers go ahead of the program, in parts per thread.
const parts_ahead_per_thread = 4;
// Parts handed to a worker at a time: the next waits in its queue while it
// computes one, so that it never waits for the page to hand it the next.
const parts_per_worker = 2;

export function createColumns({
  workerUrl = new URL('columns-worker.js', import.meta.url),
  kernelUrl = new URL('mandelview-columns.wasm', import.meta.url),
} = {}) {
  let kernel = null; // a promise of the compiled kernel
  const workers = [];
  let job = null;
  let jobs = 0;

  function compileKernel() {
    kernel ??= (async () => {
      try {
        return await WebAssembly.compileStreaming(fetch(kernelUrl));
      } catch {
        const response = await fetch(kernelUrl);
        return WebAssembly.compile(await response.arrayBuffer());
      }
    })();
    return kernel;
  }

  function makeWorkers(count) {
    while (workers.length < count) {
      let worker;
      try {
        worker = new Worker(workerUrl);
      } catch {
        return;
      }
      // Handed parts once it has the kernel; a worker that fails leaves
      // the part it had to the program.
      const helper = { worker, ready: false, queued: 0, failed: false };
      worker.onmessage = ({ data }) => received(helper, data);
      worker.onerror = () => {
        helper.failed = true;
        if (!job) return;
        for (const [part, computing] of job.computing) {
          if (computing === helper) received(helper, { job: job.id, part, counts: null });
        }
      };
      compileKernel().then(
        (module) => {
          worker.postMessage({ module });
          helper.ready = true;
          dispatch();
        },
        () => {
          helper.failed = true;
        },
      );
      workers.push(helper);
    }
  }

  function dispatch() {
    if (!job) return;
    for (let i = 0; i < job.helpers; ++i) {
      const helper = workers[i];
      if (!helper.ready || helper.failed) continue;
      while (helper.queued < parts_per_worker) {
        if (job.next >= job.parts || job.next >= job.taken + job.window) return;
        const part = job.next++;
        helper.queued += 1;
        job.computing.set(part, helper);
        helper.worker.postMessage({ job: job.id, raster: job.raster, part });
      }
    }
  }

  function received(helper, { job: id, part, counts }) {
    helper.queued = Math.max(0, helper.queued - 1);
    if (job && id === job.id && job.computing.has(part)) {
      job.computing.delete(part);
      // A part the kernel could not compute is the program's own to compute.
      job.results.set(part, counts);
      if (job.waiting && job.waiting.part === part) {
        const { wake } = job.waiting;
        job.waiting = null;
        wake();
      }
    }
    dispatch();
  }

  function defaultCount() {
    return Math.min(most_workers, Math.max(0, (navigator.hardwareConcurrency || 1) - 1));
  }

  return {
    // Makes the workers a scan will ask for by default and gives them the
    // kernel, ahead of the first scan (while the page waits for the bounds).
    prepare() {
      makeWorkers(defaultCount());
    },
    // Starts the workers on a scan of raster; wanted workers, or all the
    // page has for -1. Returns how many compute.
    start(raster, wanted) {
      const count = wanted < 0 ? defaultCount() : Math.min(most_workers, wanted);
      makeWorkers(count);
      const helpers = Math.min(count, workers.length);
      const partsPerColumn = Math.ceil(raster.rows / 256);
      job = {
        id: ++jobs,
        raster,
        parts: raster.columns * partsPerColumn,
        helpers,
        window: parts_ahead_per_thread * (helpers + 1),
        next: 0,
        taken: 0,
        results: new Map(),
        computing: new Map(), // part -> the worker that has it
        waiting: null,
      };
      dispatch();
      return helpers;
    },
    // Part's counts; null when it is the program's own (nobody has it, or
    // the kernel in the worker could not compute it); undefined while a
    // worker computes it.
    take(part) {
      if (!job) return null;
      if (job.results.has(part)) {
        const counts = job.results.get(part);
        job.results.delete(part);
        job.taken = part + 1;
        dispatch();
        return counts;
      }
      if (job.computing.has(part)) return undefined;
      job.next = Math.max(job.next, part + 1);
      job.taken = part + 1;
      dispatch();
      return null;
    },
    // Calls wake() once part has come; cancelled by stop() or another wait.
    whenTaken(part, wake) {
      if (!job || !job.computing.has(part)) {
        queueMicrotask(wake);
        return;
      }
      job.waiting = { part, wake };
    },
    // The scan is over (or the program ended): what comes back is dropped.
    stop() {
      job = null;
    },
  };
}
