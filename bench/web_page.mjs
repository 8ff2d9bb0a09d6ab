// Times the web edition in headless Chromium beside the native program's
// software path, and weighs the site:
//   - page load to the prompt on the text screen, and the same on a first
//     visit over a simulated slow 4G link (Chromium's preset: 1.6 Mbit/s
//     down, 750 kbit/s up, 562.5 ms round trip);
//   - Enter to the complete picture, for the example, the all-inside view and
//     a deep view on the boundary, with each edition's default threads and
//     with one, two and four (?MANDELVIEW_THREADS=n), and the native NO87 run
//     of the same view as a whole process with the same setting, each round
//     taking all of them in turn, so that the machine's load weighs on them
//     alike; with the ratio of the page to the native run (and, with
//     --baseline, to another build of the native program, an earlier one
//     say, timed in the same rounds). The native run is timed as a shell
//     would time it: node's own cost of starting, feeding and reaping a
//     process (that of /bin/cat, timed in the same rounds) is taken off;
//   - each of those in iterations of z <- z^2 + c per second and per thread
//     computing, beside the plainest escape loop in doubles under node (no
//     x87 bits: the yardstick of the exact kernels), whose iterations are
//     also the count the figures use (within a few of the program's own near
//     the boundary);
//   - each file of the site as it stands and as the server sends it
//     compressed (the build's .br and .gz beside it), and the whole site.
// Each time is the median of --runs runs (with the smallest and largest).
//   node bench/web_page.mjs --site build/web/site --native build/release/src/mandelview
//       [--baseline another/mandelview] [--runs 7]
// Needs the page's packages (npm ci in web/).
import { spawn } from 'node:child_process';
import { readdir, stat } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';

import {
  launchBrowser,
  openPage,
  startSite,
  typeLine,
  waitForState,
  waitForStatus,
} from '../web/tests/support/browser.mjs';

const { values } = parseArgs({
  options: {
    site: { type: 'string', default: 'build/web/site' },
    native: { type: 'string' },
    baseline: { type: 'string' },
    runs: { type: 'string', default: '7' },
  },
});
const runs = Number(values.runs);
process.env.MANDELVIEW_SITE = values.site;

const views = [
  ['example', '-2 1.5 -1.25 1.25'],
  ['all inside', '-0.1 0.1 -0.1 0.1'],
  ['deep boundary', '-0.10109636384642 -0.10109636384482 0.95628651080856857 0.95628651080971143'],
];

// Thread settings: each edition's default (natively a thread per processor,
// on the page a worker per processor but the program's and a fifth left to
// the browser's own threads), one, two and four.
const threadCounts = [
  ['default threads', null],
  ['one thread', '1'],
  ['two threads', '2'],
  ['four threads', '4'],
];

function median(times) {
  const sorted = [...times].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function summary(times) {
  const sorted = [...times].sort((a, b) => a - b);
  return `${median(times).toFixed(0)} ms (${sorted[0].toFixed(0)} to ${sorted.at(-1).toFixed(0)})`;
}

// The native programs the page is held to: the one named, and the baseline.
const nativePrograms = [
  ['native', values.native],
  ['baseline', values.baseline],
].filter(([, program]) => program);

// A process as node starts it, fed input, until it has ended: milliseconds.
async function spawnedRun(program, env, input) {
  const started = process.hrtime.bigint();
  const child = spawn(program, [], {
    env,
    stdio: ['pipe', 'ignore', 'inherit'],
  });
  // A program that ends without reading all of it closes the pipe first.
  child.stdin.on('error', () => {});
  child.stdin.end(input);
  const status = await new Promise((resolve) => child.on('close', resolve));
  if (status !== 0) throw new Error(`${program} ended with ${status}`);
  return Number(process.hrtime.bigint() - started) / 1e6;
}

function nativeRun(program, bounds, threads) {
  const env = { MANDELVIEW_DISPLAY: 'offscreen', NO87: '' };
  if (threads) env.MANDELVIEW_THREADS = threads;
  return spawnedRun(program, env, `${bounds}\n`);
}

// Node's own cost of a process, beyond what a shell's costs: a program that
// does nothing but read its input, started, fed and reaped as the native
// program is.
function spawnCost() {
  return spawnedRun('/bin/cat', {}, '\n');
}

// The picture's points as the scan makes them, in plain doubles (close to the
// program's own coordinates, which round each sum as the x87 stores it), and
// the plainest escape loop on them: its iterations and its milliseconds.
function plainDoubleLoop(bounds) {
  const [minX, maxX, minY, maxY] = bounds.split(' ').map(Number);
  const dx = (maxX - minX) / 320;
  const dy = (maxY - minY) / 200;
  const started = process.hrtime.bigint();
  let iterations = 0;
  let x = minX - dx;
  for (let i = 0; i < 320; ++i) {
    x += dx;
    let y = minY - dy;
    for (let j = 0; j < 200; ++j) {
      y += dy;
      let zr = 0;
      let zi = 0;
      let m = 0;
      let k = 0;
      while (m < 4 && k < 255) {
        ++k;
        const t = zr * zr - zi * zi + x;
        zi = zr * zi * 2 + y;
        zr = t;
        m = zr * zr + zi * zi;
      }
      iterations += k;
    }
  }
  return { iterations, ms: Number(process.hrtime.bigint() - started) / 1e6 };
}

// The threads that compute a picture: as set, or each edition's default
// (natively one per processor; the page's workers and its program, the
// workers leaving a fifth of the processors to the browser).
function computingThreads(count, edition, processors) {
  if (count) return Number(count);
  if (edition === 'native') return processors;
  return Math.max(0, processors - 1 - Math.floor(processors / 5)) + 1;
}

// Millions of iterations per second and per thread computing.
function perThread(iterations, ms, threads) {
  return `${(iterations / (ms * 1e3) / threads).toFixed(0)} M/s per thread`;
}

const browser = await launchBrowser();
const site = await startSite();
try {
  const loads = [];
  const pictures = {};
  const natives = {};
  const spawns = [];
  const plain = {};
  for (const [name, bounds] of views) {
    // The loop's first runs only warm node's compiler up.
    for (let run = 0; run < 3; ++run) plainDoubleLoop(bounds);
    const times = [];
    let iterations = 0;
    for (let run = 0; run < 7; ++run) {
      const result = plainDoubleLoop(bounds);
      times.push(result.ms);
      iterations = result.iterations;
    }
    plain[name] = { iterations, times };
  }
  for (const [name] of views) {
    for (const [threads] of threadCounts) {
      pictures[`${name}/${threads}`] = [];
      for (const [which] of nativePrograms) natives[`${which}/${name}/${threads}`] = [];
    }
  }
  for (let round = 0; round < runs; ++round) {
    for (const [name, bounds] of views) {
      for (const [threads, count] of threadCounts) {
        const query = count ? `?MANDELVIEW_THREADS=${count}` : '';
        const { page, context } = await openPage(browser, site, query);
        await page.waitForFunction(() => window.mandelview.run.timings.firstShown !== undefined);
        if (name === views[0][0] && !count) {
          // performance.now() counts from the start of the navigation.
          loads.push(await page.evaluate(() => window.mandelview.run.timings.firstShown));
        }
        // The page's workers get their kernel while the bounds are typed.
        await page.waitForTimeout(300);
        await typeLine(page, bounds);
        await waitForState(page, 'waiting');
        const timings = await page.evaluate(() => window.mandelview.run.timings);
        pictures[`${name}/${threads}`].push(timings.pictureComplete - timings.firstLine);
        await page.keyboard.press('Enter');
        await waitForStatus(page);
        await context.close();
        for (const [which, program] of nativePrograms) {
          natives[`${which}/${name}/${threads}`].push(await nativeRun(program, bounds, count));
        }
        spawns.push(await spawnCost());
      }
    }
  }
  console.log(`page load to prompt: ${summary(loads)}`);
  const slowLoads = [];
  for (let round = 0; round < runs; ++round) {
    // A first visit: a context of its own, nothing cached.
    const context = await browser.newContext();
    const page = await context.newPage();
    const session = await context.newCDPSession(page);
    await session.send('Network.enable');
    await session.send('Network.emulateNetworkConditions', {
      offline: false,
      latency: 562.5,
      downloadThroughput: (1.6e6 / 8) * 0.9,
      uploadThroughput: (750e3 / 8) * 0.9,
    });
    await page.goto(site.url);
    await page.waitForFunction(() => window.mandelview?.run?.timings.firstShown !== undefined, null, { timeout: 120_000 });
    slowLoads.push(await page.evaluate(() => window.mandelview.run.timings.firstShown));
    await context.close();
  }
  console.log(`page load to prompt, first visit over slow 4G: ${summary(slowLoads)}`);
  const spawnMs = median(spawns);
  console.log(`node's own start of a process (/bin/cat), taken off each native time: ${summary(spawns)}`);
  const processors = os.availableParallelism?.() ?? os.cpus().length;
  const pageProcessors = await (async () => {
    const page = await browser.newPage();
    const count = await page.evaluate(() => navigator.hardwareConcurrency || 1);
    await page.close();
    return count;
  })();
  for (const [name, bounds] of views) {
    const { iterations, times: plainTimes } = plain[name];
    console.log(
      `${name} (${bounds}): ${iterations} iterations; the plainest loop in doubles under node, one thread: ` +
        `${summary(plainTimes)}, ${perThread(iterations, median(plainTimes), 1)}`,
    );
    for (const [threads, count] of threadCounts) {
      const key = `${name}/${threads}`;
      const page = median(pictures[key]);
      let native = '';
      for (const [which] of nativePrograms) {
        const times = natives[`${which}/${key}`].map((ms) => ms - spawnMs);
        const ratio = page / median(times);
        const rate = perThread(iterations, median(times), computingThreads(count, 'native', processors));
        native += `; ${which} NO87, whole process: ${summary(times)}, ${rate}; page/${which} ${ratio.toFixed(2)}`;
      }
      const pageRate = perThread(iterations, page, computingThreads(count, 'page', pageProcessors));
      console.log(
        `${name}, ${threads}, Enter to complete picture: ${summary(pictures[key])}, ${pageRate}${native}`,
      );
    }
  }
} finally {
  await browser.close();
  site.server.close();
}

let raw = 0;
let gzip = 0;
let brotli = 0;
const sizeOf = (name) => stat(path.join(values.site, name)).then((info) => info.size, () => null);
for (const name of (await readdir(values.site)).filter((name) => !/\.(br|gz)$/.test(name)).sort()) {
  const sizes = { raw: await sizeOf(name), gzip: await sizeOf(`${name}.gz`), brotli: await sizeOf(`${name}.br`) };
  raw += sizes.raw;
  gzip += sizes.gzip ?? sizes.raw;
  brotli += sizes.brotli ?? sizes.raw;
  console.log(`${name}: ${sizes.raw} bytes, ${sizes.gzip ?? 'no'} gzip, ${sizes.brotli ?? 'no'} brotli`);
}
console.log(`the whole site: ${raw} bytes, ${gzip} as gzip, ${brotli} as brotli (a file without a smaller copy as it stands)`);
