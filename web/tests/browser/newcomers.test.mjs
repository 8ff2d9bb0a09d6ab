// What a newcomer meets: a heading and a line on what to type, the example
// typed with one click (in place of a line begun, and again once the
// program has ended), the status with its meaning in words.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { expectNativePicture, openPage, sharedBrowserAndSite, screenRows, typeLine, waitForState, waitForStatus } from '../support/browser.mjs';
import { runNative } from '../support/native.mjs';

const example = '-2 1.5 -1.25 1.25';
const shared = sharedBrowserAndSite();

test('a heading, a line on what to type, and the example with one click', async () => {
  const native = await runNative(`${example}\n`);
  const { page, context } = await openPage(shared.browser, shared.site);
  assert.equal(await page.textContent('h1'), 'mandelview');
  assert.match(await page.textContent('#about'), /Type four numbers.*Min X, Max X, Min Y, Max Y.*Enter/s);
  await page.keyboard.type('1 2');
  await page.click('#example');
  await waitForState(page, 'waiting');
  // What was typed before the click was taken back, as Backspace takes it:
  // the picture is the example's.
  await expectNativePicture(page, native);
  // With the picture up, the button ends the wait and types the example at
  // the next run's prompt.
  await page.evaluate(() => {
    window.firstRun = window.mandelview.run;
  });
  await page.click('#example');
  await page.waitForFunction(() => window.mandelview.run !== window.firstRun && window.mandelview.run.state === 'waiting');
  assert.equal(await page.evaluate(() => window.firstRun.status), 0);
  await expectNativePicture(page, native);
  await page.keyboard.press('Enter');
  assert.equal(await waitForStatus(page), 0);
  assert.equal(await page.textContent('#status'), 'exit status 0');
  assert.equal(await page.textContent('#meaning'), ': the picture was shown and a key ended the wait');
  await context.close();
});

test('the status of each ending in words', async () => {
  const cases = [
    [['1 1 0 1'], '', 1, ': illegal data: Min X must be less than Max X, and Min Y less than Max Y'],
    [[example], '?MANDELVIEW_ADAPTER=ega', 2, ': no graphics mode (Cannot set graphics mode), or a setting the program does not know'],
    [['-1e400 1 -1 1'], '', 129, ': a floating-point error: invalid operation, from an infinite bound'],
  ];
  for (const [lines, query, status, meaning] of cases) {
    const { page, context } = await openPage(shared.browser, shared.site, query);
    for (const line of lines) await typeLine(page, line);
    assert.equal(await waitForStatus(page), status);
    assert.equal(await page.textContent('#status'), `exit status ${status}`);
    assert.equal(await page.textContent('#meaning'), meaning);
    if (status === 1) assert.equal((await screenRows(page))[3], ' Illegal data');
    await context.close();
  }
});
