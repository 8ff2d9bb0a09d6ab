// The prompt's example in the page, against the native program: the picture
// pixel for pixel, the dialogue byte for byte, the keys of the key wait, the
// saved screen and a second run.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import {
  expectNativePicture,
  foreignRequests,
  launchBrowser,
  openPage,
  run,
  screenRows,
  startSite,
  typeLine,
  waitForState,
  waitForStatus,
} from '../support/browser.mjs';
import { runNative } from '../support/native.mjs';
import { readIndexedPng } from '../support/png.mjs';

const example = '-2 1.5 -1.25 1.25';
let browser;
let site;
let native;

before(async () => {
  [browser, site, native] = await Promise.all([launchBrowser(), startSite(), runNative(`${example}\n`)]);
  assert.equal(native.status, 0);
});

after(async () => {
  await browser?.close();
  site?.server.close();
});

test('the example: the native picture, the echo on the cleared screen, status 0', async () => {
  const { page, context, requests, errors } = await openPage(browser, site);
  assert.deepEqual((await screenRows(page)).slice(0, 2), [
    ' Enter: Min X  Max X  Min Y  Max Y;   Example -2 1.5 -1.25 1.25',
    '',
  ]);
  await typeLine(page, example);
  await waitForState(page, 'waiting');
  assert.ok(await page.isVisible('#picture'));
  assert.ok(!(await page.isVisible('#text .xterm-rows')));
  const contents = await expectNativePicture(page, native);
  assert.equal(contents.indices.filter((index) => index === 0).length, 11_131);

  await page.keyboard.press('x');
  assert.equal(await waitForStatus(page), 0);
  const rows = await screenRows(page);
  assert.equal(rows[0], ' Input values:   -2.000000   1.500000  -1.250000   1.250000');
  assert.ok(rows.slice(1).every((row) => row === ''), 'the rest of the screen is empty');
  assert.equal(await page.textContent('#status'), 'exit status 0');
  assert.ok(await page.isVisible('#again'));
  const result = await run(page);
  assert.ok(Buffer.from(result.stdout).equals(native.stdout), 'standard output differs');
  assert.equal(result.stderr.length, 0);
  assert.deepEqual(foreignRequests(requests, site), []);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the key wait: modifiers, full screen and the snapshot keys go on waiting; a key ends it', async () => {
  const { page, context } = await openPage(browser, site);
  await typeLine(page, example);
  await waitForState(page, 'waiting');
  for (const key of ['Shift', 'Control', 'Alt', 'Meta', 'CapsLock', 'NumLock', 'ScrollLock', 'PrintScreen']) {
    await page.keyboard.press(key);
  }
  // Alt+Enter: full screen and back.
  const fullScreen = () => page.evaluate(() => document.fullscreenElement?.id ?? null);
  await page.keyboard.press('Alt+Enter');
  await page.waitForFunction(() => document.fullscreenElement !== null);
  assert.equal(await fullScreen(), 'screen');
  await page.keyboard.press('Alt+Enter');
  await page.waitForFunction(() => document.fullscreenElement === null);
  // Saved twice, by Ctrl+F5 and by the button, under the names the window gives.
  const saved = [];
  for (const save of [() => page.keyboard.press('Control+F5'), () => page.click('#save')]) {
    const [download] = await Promise.all([page.waitForEvent('download'), save()]);
    saved.push({ name: download.suggestedFilename(), path: await download.path() });
  }
  assert.deepEqual(
    saved.map((file) => file.name),
    ['mandelview-0001.png', 'mandelview-0002.png'],
  );
  await page.waitForTimeout(100);
  assert.equal((await run(page)).state, 'waiting');

  const { readFile } = await import('node:fs/promises');
  for (const file of saved) {
    const png = readIndexedPng(await readFile(file.path));
    assert.deepEqual(
      { ...png, palette: undefined, indices: undefined },
      { ...native.picture, palette: undefined, indices: undefined },
      'the header and chunks differ from the native snapshot',
    );
    assert.deepEqual(png.chunkTypes, ['IHDR', 'PLTE', 'IDAT', 'IEND']);
    assert.equal(png.bitDepth, 8);
    assert.equal(png.colourType, 3);
    assert.ok(png.palette.equals(native.picture.palette), 'the palette differs');
    assert.ok(png.indices.equals(native.picture.indices), 'the indices differ');
  }

  await page.keyboard.press('Space');
  assert.equal(await waitForStatus(page), 0);
  await context.close();
});

test('the picture appears as it is drawn, at most 60 times a second', async () => {
  const { page, context } = await openPage(browser, site);
  await typeLine(page, example);
  await waitForState(page, 'waiting');
  const { presents, timings } = await run(page);
  const drawing = timings.pictureComplete - timings.firstLine;
  assert.ok(presents >= 2, `shown ${presents} times in ${drawing} ms`);
  assert.ok(presents <= 2 + (drawing * 60) / 1000, `shown ${presents} times in ${drawing} ms`);
  await page.keyboard.press('x');
  assert.equal(await waitForStatus(page), 0);
  await context.close();
});

test('a key typed while the picture is drawn ends the wait once it is complete', async () => {
  const { page, context } = await openPage(browser, site);
  await typeLine(page, example);
  await waitForState(page, 'drawing', 'waiting');
  await page.keyboard.press('Enter');
  assert.equal(await waitForStatus(page), 0);
  const result = await run(page);
  assert.ok(result.timings.pictureComplete <= result.timings.ended);
  assert.ok(Buffer.from(result.stdout).equals(native.stdout));
  await context.close();
});

test('Run again starts the program afresh', async () => {
  const { page, context } = await openPage(browser, site);
  await typeLine(page, '1 1 0 1');
  assert.equal(await waitForStatus(page), 1);
  await page.click('#again');
  await waitForState(page, 'reading');
  assert.equal(await page.textContent('#status'), '');
  assert.equal((await screenRows(page))[0], ' Enter: Min X  Max X  Min Y  Max Y;   Example -2 1.5 -1.25 1.25');
  await typeLine(page, example);
  await waitForState(page, 'waiting');
  await expectNativePicture(page, native);
  await page.keyboard.press('q');
  assert.equal(await waitForStatus(page), 0);
  await context.close();
});
