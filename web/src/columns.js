// The page's workers that compute the parts of the program's scan ahead of
// it: plain Web Workers (columns-worker.js) that share no memory with the
// program, so the page needs no cross-origin isolation and any static host
// serves it. The workers are made once, at the first scan (or as the first
// prompt shows), and serve every run of the page.
//
// The parts are dealt out in blocks of a few parts each as the workers start
// on a scan (at its first part, or later, once the program has found its
// points costly enough), in turn, as cards are: with w workers, the i-th
// block from the first is worker i mod w's. With only a few workers the
// program takes a turn too, as the scan's own thread computes its share
// natively: the i-th block is then worker i mod (w + 1)'s, or the program's
// own where that is w. With more, the program has enough to do without: it
// takes every block in turn, has the page's turn while it draws, and hands
// the page each block's message. Each worker computes its blocks in the
// scan's order on its own, one after the other, and sends each as soon as it
// is done: it never waits for the page to hand it the next, so the workers go
// on while the page is busy (the program taking what has come, the browser
// laying out and painting the picture), which a block handed out at a time
// would have them wait for. A block rather than a part a message, since each
// message costs the page's thread the message's own handling and the
// program's return from its wait, as much as a worker's computing of a part
// inside the set takes; blocks small enough that every worker still gets
// several, so that none is left computing long after the others. Between two
// blocks a worker looks at its messages, so the end of the scan stops it
// after the block in hand. The page keeps what comes back until the program
// takes it.
const most_workers = 32;
// Up to this many workers, the program takes its turn in the deal.
const program_turn_up_to = 3;
// The parts of a block: at most this many, and few enough that each turn of
// the deal gets at least blocks_a_turn of them.
const most_parts_a_block = 8;
const blocks_a_turn = 2;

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

  // Wakes the program where it waits for a part that has come, or that is
  // now its own to compute.
  function wakeFor(part) {
    if (job?.waiting && job.waiting.part === part) {
      const { wake } = job.waiting;
      job.waiting = null;
      wake();
    }
  }

  function makeWorkers(count) {
    while (workers.length < count) {
      let worker;
      try {
        worker = new Worker(workerUrl);
      } catch {
        return;
      }
      // Dealt parts once it says it has the kernel running; a worker that
      // fails leaves its parts to the program.
      const helper = { worker, ready: false, failed: false };
      const fail = () => {
        helper.failed = true;
        if (job?.waiting) wakeFor(job.waiting.part);
      };
      worker.onmessage = ({ data }) => {
        if (data.ready === undefined) received(data);
        else if (data.ready) helper.ready = true;
        else fail();
      };
      worker.onerror = fail;
      compileKernel().then((module) => worker.postMessage({ module }), fail);
      workers.push(helper);
    }
  }

  function received({ job: id, part: first, counts, sizes }) {
    if (!job || id !== job.id) return;
    // A part the kernel could not compute (size -1) is the program's own.
    let at = 0;
    sizes.forEach((size, index) => {
      const part = first + index;
      if (!job.results.has(part)) job.results.set(part, size < 0 ? null : counts.subarray(at, at + size));
      at += Math.max(0, size);
    });
    const waitedFor = job.waiting?.part;
    if (waitedFor >= first && waitedFor < first + sizes.length) wakeFor(waitedFor);
  }

  // The worker that has part, or null where it is the program's own.
  function owner(part) {
    if (part < job.first) return null;
    const turn = Math.floor((part - job.first) / job.block) % job.turns;
    return turn < job.helpers.length ? job.helpers[turn] : null;
  }

  // Whether a worker still computes part.
  function computing(part) {
    if (!job || job.results.has(part)) return false;
    const helper = owner(part);
    return helper !== null && !helper.failed;
  }

  // One worker per processor but the program's, and a fifth of them left to
  // the browser's own threads (its compositor, its painting): the page's
  // thread, which takes every part, lays the picture out and paints it, waits
  // for them as much as for the workers. On 15 processors, 11 workers draw a
  // view inside the set in 30 ms, 14 in 36 (the page's benchmark).
  function defaultCount() {
    const processors = navigator.hardwareConcurrency || 1;
    return Math.min(most_workers, Math.max(0, processors - 1 - Math.floor(processors / 5)));
  }

  function stopWorkers() {
    if (!job) return;
    for (const helper of job.helpers) helper.worker.postMessage({ stop: job.id });
    job = null;
  }

  return {
    // Makes the workers a scan will ask for by default and gives them the
    // kernel, ahead of the first scan (while the page waits for the bounds).
    prepare() {
      makeWorkers(defaultCount());
    },
    // Starts the workers on the parts of a scan of raster from first on;
    // wanted workers, or all the page has for -1. Returns how many compute.
    start(raster, wanted, first = 0) {
      stopWorkers();
      const count = wanted < 0 ? defaultCount() : Math.min(most_workers, wanted);
      makeWorkers(count);
      const helpers = workers.slice(0, count).filter((helper) => helper.ready && !helper.failed);
      // The turns of the deal: the workers', and the program's with few.
      const turns = helpers.length + (helpers.length <= program_turn_up_to ? 1 : 0);
      const parts = raster.columns * Math.ceil(raster.rows / 256);
      const block = Math.max(
        1,
        Math.min(most_parts_a_block, Math.floor((parts - first) / (turns * blocks_a_turn))),
      );
      job = { id: ++jobs, first, helpers, turns, block, results: new Map(), waiting: null };
      helpers.forEach((helper, index) =>
        helper.worker.postMessage({
          job: job.id,
          raster,
          first: first + index * block,
          stride: turns * block,
          block,
        }),
      );
      return helpers.length;
    },
    // The program's own part next after part in the deal, or -1.
    nextOwn(part) {
      if (!job || job.turns === job.helpers.length) return -1;
      const next = Math.max(job.first, part + 1);
      const dealt = Math.floor((next - job.first) / job.block);
      const own = job.helpers.length; // the program's turn in each round
      if (dealt % job.turns === own) return next;
      const round = dealt - (dealt % job.turns);
      const ownBlock = round + own > dealt ? round + own : round + job.turns + own;
      return job.first + ownBlock * job.block;
    },
    // Part's counts; null when it is the program's own (its share, or the
    // worker that has it failed, or its kernel could not compute it);
    // undefined while a worker computes it.
    take(part) {
      if (computing(part)) return undefined;
      const counts = job?.results.get(part) ?? null;
      job?.results.delete(part);
      return counts;
    },
    // Calls wake() once part has come (or become the program's own);
    // cancelled by stop() or another wait.
    whenTaken(part, wake) {
      if (!computing(part)) {
        queueMicrotask(wake);
        return;
      }
      job.waiting = { part, wake };
    },
    // The scan is over (or the program ended): the workers stop after the
    // part in hand, and what comes back is dropped.
    stop() {
      stopWorkers();
    },
  };
}
