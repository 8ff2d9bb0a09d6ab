// The dealer of the page's workers: a worker that computes nothing and
// hands each of the others the next block of a scan's parts as it asks for
// one, so that a worker the system runs slower (others share the
// processors) takes fewer blocks and none is left computing long after the
// rest. The page's own thread cannot deal: it is busy at the start of every
// scan, switching to the picture and painting it, just when the workers
// finish their first blocks. This one is idle but for a message now and then.
//   in:  { worker, port }                   the port to the worker of that
//                                           number, once
//        { job, raster, first, parts,       a scan: the parts from first on
//          block, turns, workers }          to deal to the workers numbered
//                                           (a list), in blocks of at most
//                                           block parts; where turns is one
//                                           more than the workers, the
//                                           program has the last turn: every
//                                           block whose number modulo turns
//                                           is the workers' count (from
//                                           first, block parts each) is its
//                                           own and is never dealt
//        { stop: job }                      that scan is over
//   on each worker's port
//   in:  { job }                            the worker has sent a block back
//                                           and can take another
//   out: { job, raster, part, count }       count parts from part on
const ports = new Map();
let job = null;

// Each worker has two blocks from the start (one to compute and the next,
// which it then has in hand while it asks for another) and asks for one as
// it sends one back.
const blocks_in_hand = 2;

self.onmessage = ({ data }) => {
  if (data.port) {
    ports.set(data.worker, data.port);
    data.port.onmessage = ({ data: asked }) => {
      if (job !== null && asked.job === job.id) deal(data.port);
    };
  } else if (data.stop !== undefined) {
    if (job?.id === data.stop) job = null;
  } else {
    job = { ...data, id: data.job, next: data.first };
    for (let round = 0; round < blocks_in_hand; ++round) {
      for (const worker of data.workers) {
        const port = ports.get(worker);
        if (port) deal(port);
      }
    }
  }
};

// The next block not the program's to port, if any is left: blocks of the
// fixed size where the program has a turn (its blocks are numbered by that
// size), else shrinking as the parts run out, to what each worker would get
// of those left (two at least: each block is a message for the page's
// thread to take), so that the last ones end about together.
function deal(port) {
  const { id, raster, first, parts, block, turns, workers } = job;
  const own = workers.length; // the program's turn, where it has one
  if (turns > own) {
    let number = Math.ceil((job.next - first) / block);
    if (number % turns === own) number += 1;
    const part = first + number * block;
    if (part >= parts) return;
    job.next = part + block;
    port.postMessage({ job: id, raster, part, count: Math.min(block, parts - part) });
    return;
  }
  const part = job.next;
  if (part >= parts) return;
  const left = parts - part;
  const count = Math.min(left, block, Math.max(2, Math.ceil(left / workers.length)));
  job.next = part + count;
  port.postMessage({ job: id, raster, part, count });
}
