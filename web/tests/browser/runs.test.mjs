// Run again, 500 times: each run draws a picture and ends by a tap, and
// nothing of it stays behind (event listeners, DOM nodes, the JavaScript
// heap's objects, the programs' memories), as Chromium counts them after a
// collection, between the 150th run and the 500th.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { openPage, sharedBrowserAndSite, typeLine, waitForState, waitForStatus } from '../support/browser.mjs';

const shared = sharedBrowserAndSite();

// count more runs of the page's own Run again, each with a picture (a view
// that escapes at once, quick to draw) that a click on it ends.
function runAgain(page, count) {
  return page.evaluate(async (count) => {
    const until = (done) =>
      new Promise((resolve) => {
        const look = () => (done() ? resolve() : setTimeout(look, 0));
        look();
      });
    for (let again = 0; again < count; ++again) {
      const before = window.mandelview.run;
      document.getElementById('again').click();
      await until(() => window.mandelview.run !== before && window.mandelview.run.state === 'reading');
      const { run, textScreen } = window.mandelview;
      textScreen.typeLine('10 11 10 11');
      await until(() => run.state === 'waiting');
      document.getElementById('picture').click();
      await until(() => run.state === 'ended' && !document.getElementById('again').hidden);
      if (run.status !== 0) throw new Error(`run ${again} ended with ${run.status}`);
    }
  }, count);
}

// The bytes of the JavaScript objects of the heap (what scripts can keep),
// from a snapshot: all of its nodes but the engine's compiled code and the
// browser's native objects (its DOM is counted apart).
async function objectBytes(session) {
  const chunks = [];
  const take = ({ chunk }) => chunks.push(chunk);
  session.on('HeapProfiler.addHeapSnapshotChunk', take);
  await session.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false });
  session.off('HeapProfiler.addHeapSnapshotChunk', take);
  const { snapshot, nodes } = JSON.parse(chunks.join(''));
  const fields = snapshot.meta.node_fields;
  const typeNames = snapshot.meta.node_types[0];
  const type = fields.indexOf('type');
  const size = fields.indexOf('self_size');
  let bytes = 0;
  for (let node = 0; node < nodes.length; node += fields.length) {
    if (!['code', 'native'].includes(typeNames[nodes[node + type]])) bytes += nodes[node + size];
  }
  return bytes;
}

async function counts(session) {
  await session.send('HeapProfiler.collectGarbage');
  await session.send('HeapProfiler.collectGarbage');
  const dom = await session.send('Memory.getDOMCounters');
  const heap = await session.send('Runtime.getHeapUsage');
  return {
    listeners: dom.jsEventListeners,
    nodes: dom.nodes,
    objects: await objectBytes(session),
    memories: heap.backingStorageSize ?? 0,
  };
}

test('500 runs leave no listener, node, heap or memory behind', async (t) => {
  const { page, context, errors } = await openPage(shared.browser, shared.site);
  await typeLine(page, '10 11 10 11');
  await waitForState(page, 'waiting');
  await page.click('#picture');
  assert.equal(await waitForStatus(page), 0);
  const session = await context.newCDPSession(page);
  await runAgain(page, 150);
  const early = await counts(session);
  await runAgain(page, 350);
  const late = await counts(session);
  const grown = Object.fromEntries(Object.keys(early).map((key) => [key, late[key] - early[key]]));
  const report = `after 150 runs ${JSON.stringify(early)}, after 500 ${JSON.stringify(late)}`;
  t.diagnostic(report);
  assert.ok(grown.listeners <= 0, report);
  assert.ok(grown.nodes <= 50, report);
  // 350 runs at a kilobyte each would be 350 KB.
  assert.ok(grown.objects < 50_000, report);
  // One program's memory is 5 MB.
  assert.ok(grown.memories < 5_000_000, report);
  assert.deepEqual(errors, []);
  await context.close();
});
