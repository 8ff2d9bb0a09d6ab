// The page's workers that compute the parts of the program's scan ahead of
// it: plain Web Workers (columns-worker.js) that share no memory with the
// program, so the page needs no cross-origin isolation and any static host
// serves it. The workers, and their dealer, are made once, at the first scan
// (or as the first prompt shows), and serve every run of the page.
//
// The parts are dealt out in blocks of a few parts each as the workers start
// on a scan (at its first part, or later, once the program has found its
// points costly enough), by a worker of their own that computes nothing
// (columns-dealer.js): each worker has two blocks from the start and asks the
// dealer for the next as it sends one back, so the blocks go in the scan's
// order to whichever worker is free, and one the system runs slower (others
// share the processors) takes fewer. The page's own thread does not deal: it
// is busy at the start of every scan, the browser laying out and painting
// the picture, the program taking what has come, when the workers finish
// their first blocks. With only a few workers the program takes a turn too,
// as the scan's own thread computes its share natively: with w workers, the
// i-th block from the first is the program's where i mod (w + 1) is w, and
// is never dealt. With more, the program has enough to do without: it takes
// every block in turn, has the page's turn while it draws, and hands the
// page each block's message. A block rather than a part a message, since each
// message costs the page's thread the message's own handling and the
// program's return from its wait, as much as a worker's computing of a part
// inside the set takes; the last blocks smaller, so that the workers end
// about together. Between two blocks a worker looks at its messages, so the
// end of the scan stops it after the block in hand. The page keeps what
// comes back until the program takes it. Should a worker or the dealer fail,
// every part not yet come is the program's own.
const most_workers = 32;
// Up to this many workers, the program takes its turn in the deal.
const program_turn_up_to = 3;
// The parts of a block: at most this many, and few enough that each turn of
// the deal gets at least blocks_a_turn of them.
const most_parts_a_block = 8;
const blocks_a_turn = 2;

// The site's files for them, each named by its contents (build.mjs), so that
// a page asks for its own build's; by their plain names where the sources
// run unbuilt.
/* global COLUMNS_FILES */
const files =
  typeof COLUMNS_FILES === 'undefined'
    ? { worker: 'columns-worker.js', dealer: 'columns-dealer.js', kernel: 'mandelview-columns.wasm' }
    : COLUMNS_FILES;

export function createColumns({
  workerUrl = new URL(files.worker, import.meta.url),
  dealerUrl = new URL(files.dealer, import.meta.url),
  kernelUrl = new URL(files.kernel, import.meta.url),
} = {}) {
  let kernel = null; // a promise of the compiled kernel
  const workers = [];
  let dealer = null; // { worker, failed }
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

  // A worker or the dealer has failed: what has not come is the program's.
  function fail(helper) {
    helper.failed = true;
    if (job?.waiting) wakeFor(job.waiting.part);
  }

  function makeDealer() {
    if (dealer !== null) return true;
    try {
      dealer = { worker: new Worker(dealerUrl), failed: false };
    } catch {
      return false;
    }
    dealer.worker.onerror = () => fail(dealer);
    return true;
  }

  function makeWorkers(count) {
    if (workers.length >= count || !makeDealer()) return;
    while (workers.length < count) {
      let worker;
      let channel;
      try {
        worker = new Worker(workerUrl);
        channel = new MessageChannel();
      } catch {
        return;
      }
      // Dealt blocks once it says it has the kernel running.
      const helper = { worker, ready: false, failed: false, number: workers.length };
      worker.onmessage = ({ data }) => {
        if (data.ready === undefined) received(data);
        else if (data.ready) helper.ready = true;
        else fail(helper);
      };
      worker.onerror = () => fail(helper);
      worker.postMessage({ dealer: channel.port1 }, [channel.port1]);
      dealer.worker.postMessage({ worker: helper.number, port: channel.port2 }, [channel.port2]);
      compileKernel().then(
        (module) => worker.postMessage({ module }),
        () => fail(helper),
      );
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

  // Whether part is the program's own in the deal.
  function programs(part) {
    if (part < job.first) return true;
    if (job.turns === job.helpers.length) return false;
    return Math.floor((part - job.first) / job.block) % job.turns === job.helpers.length;
  }

  // Whether a worker still computes part.
  function computing(part) {
    if (!job || job.results.has(part) || part >= job.parts || programs(part)) return false;
    return !dealer.failed && !job.helpers.some((helper) => helper.failed);
  }

  function defaultCount() {
    const processors = navigator.hardwareConcurrency || 1;
    return Math.min(most_workers, Math.max(0, processors - 1 - Math.floor(processors / 5)));
  }

  function stopWorkers() {
    if (!job) return;
    dealer.worker.postMessage({ stop: job.id });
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
      if (dealer === null || dealer.failed) return 0;
      const helpers = workers.slice(0, count).filter((helper) => helper.ready && !helper.failed);
      if (helpers.length === 0) return 0;
      // The turns of the deal: the workers', and the program's with few.
      const turns = helpers.length + (helpers.length <= program_turn_up_to ? 1 : 0);
      const parts = raster.columns * Math.ceil(raster.rows / 256);
      const block = Math.max(
        1,
        Math.min(most_parts_a_block, Math.floor((parts - first) / (turns * blocks_a_turn))),
      );
      job = { id: ++jobs, first, parts, helpers, turns, block, results: new Map(), waiting: null };
      dealer.worker.postMessage({
        job: job.id,
        raster,
        first,
        parts,
        block,
        turns,
        workers: helpers.map((helper) => helper.number),
      });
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
