// The page's workers, which compute the scan's columns ahead of the program:
// the pictures and traps they give are the native program's with any number
// of threads, they are the site's own files, and the interrupt key still ends
// the program while it waits for a worker's part.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  expectNativePicture,
  launchBrowser,
  openPage,
  run,
  startSite,
  typeLine,
  waitForState,
  waitForStatus,
} from '../support/browser.mjs';
import { runNative } from '../support/native.mjs';

let browser;
let site;

before(async () => {
  [browser, site] = await Promise.all([launchBrowser(), startSite()]);
});

after(async () => {
  await browser?.close();
  site?.server.close();
});

// The page's workers for every processor, one worker beside the program, and
// the program alone.
const threadSettings = ['', '?MANDELVIEW_THREADS=2', '?MANDELVIEW_THREADS=1'];

test('an overflow part way through ends at the same pixel as natively, with any number of threads', async () => {
  const bounds = '-2 1e155 -1 1';
  const native = await runNative(`${bounds}\n`);
  assert.equal(native.status, 132);
  for (const query of threadSettings) {
    const { page, context } = await openPage(browser, site, query);
    await typeLine(page, bounds);
    assert.equal(await waitForStatus(page), 132, query);
    const result = await run(page);
    assert.equal(Buffer.from(result.stderr).toString('latin1'), native.stderr.toString('latin1'), query);
    await expectNativePicture(page, native);
    await context.close();
  }
});

test('the example with the workers: the native picture; the workers are the site\'s own files', async () => {
  const bounds = '-2 1.5 -1.25 1.25';
  const native = await runNative(`${bounds}\n`);
  const { page, context, requests, errors } = await openPage(browser, site);
  await typeLine(page, bounds);
  await waitForState(page, 'waiting');
  await expectNativePicture(page, native);
  await page.keyboard.press('Enter');
  assert.equal(await waitForStatus(page), 0);
  // Each named by its contents, so that a page open across a new build
  // loads its own build's.
  const names = requests.map((url) => new URL(url).pathname);
  for (const file of [/^\/columns-worker\.([0-9a-f]{16})\.js$/, /^\/columns-dealer\.([0-9a-f]{16})\.js$/, /^\/mandelview-columns\.([0-9a-f]{16})\.wasm$/]) {
    const name = names.find((each) => file.test(each));
    assert.ok(name, `${file} in ${names.join(' ')}`);
    const bytes = await readFile(path.join(process.env.MANDELVIEW_SITE, name));
    assert.equal(createHash('sha256').update(bytes).digest('hex').slice(0, 16), file.exec(name)[1], name);
  }
  assert.ok(requests.every((url) => url.startsWith(site.url)), requests.join(' '));
  assert.deepEqual(errors, []);
  await context.close();
});

test('Ctrl-C while the program waits for a worker\'s part ends it and leaves the picture', async () => {
  // One worker beside the program: a view inside the set then takes a while,
  // much of it waiting for the worker.
  const { page, context } = await openPage(browser, site, '?MANDELVIEW_THREADS=2');
  await typeLine(page, '-0.1 0.1 -0.1 0.1');
  await waitForState(page, 'drawing');
  await page.keyboard.press('Control+C');
  assert.equal(await waitForStatus(page), 130);
  assert.ok(await page.isVisible('#picture'), 'the picture stays');
  assert.equal((await run(page)).timings.pictureComplete, undefined);
  await context.close();
});

test('a dealer, a worker or a kernel that cannot load leaves the parts to the program: the native picture', async () => {
  const bounds = '-2 1.5 -1.25 1.25';
  const native = await runNative(`${bounds}\n`);
  for (const file of ['columns-dealer.*.js', 'columns-worker.*.js', 'mandelview-columns.*.wasm']) {
    const context = await browser.newContext({ viewport: { width: 1024, height: 800 } });
    // The context's routes reach the workers' own requests too.
    await context.route(`**/${file}`, (route) => route.fulfill({ status: 404, body: 'gone' }));
    const page = await context.newPage();
    await page.goto(site.url);
    await waitForState(page, 'reading');
    await typeLine(page, bounds);
    await waitForState(page, 'waiting');
    await expectNativePicture(page, native);
    await page.keyboard.press('Enter');
    assert.equal(await waitForStatus(page), 0, file);
    await context.close();
  }
});
