// The page on a phone, touch only: a tap on the text screen takes the soft
// keyboard's typing, a tap on the picture ends the wait; the text screen is
// readable upright and on its side, follows the cursor, stays above the
// soft keyboard and grows with the page's zoom; every control is a target of
// 44 x 44 CSS pixels at the least.
import assert from 'node:assert/strict';
import { before, test } from 'node:test';

import { devices } from 'playwright-core';

import {
  expectNativePicture,
  openPage,
  screenRows,
  sharedBrowserAndSite,
  waitForState,
  waitForStatus,
} from '../support/browser.mjs';
import { runNative } from '../support/native.mjs';

const example = '-2 1.5 -1.25 1.25';
const shared = sharedBrowserAndSite();
let native;

before(async () => {
  native = await runNative(`${example}\n`);
});

const phones = {
  'Pixel 7': devices['Pixel 7'],
  'iPhone 14': { ...devices['iPhone 14'], defaultBrowserType: undefined },
  'a phone on its side, 915 x 412': { viewport: { width: 915, height: 412 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2.625 },
};

// The text screen's character cell in CSS pixels, and where the cursor's
// cell is against the page's visible part and the screen's scrolled box.
function textScreenGeometry(page) {
  return page.evaluate(() => {
    const text = document.getElementById('text').getBoundingClientRect();
    const view = document.getElementById('viewport').getBoundingClientRect();
    const buffer = window.mandelview.textScreen.terminal.buffer.active;
    const cell = { width: text.width / 80, height: text.height / 25 };
    const cursor = {
      left: text.left + buffer.cursorX * cell.width,
      top: text.top + buffer.cursorY * cell.height,
    };
    cursor.right = cursor.left + cell.width;
    cursor.bottom = cursor.top + cell.height;
    const visible = {
      left: Math.max(view.left, 0),
      top: Math.max(view.top, 0),
      right: Math.min(view.right, window.innerWidth),
      bottom: Math.min(view.bottom, window.visualViewport?.height ?? window.innerHeight),
    };
    const inSight =
      cursor.left >= visible.left - 0.5 &&
      cursor.right <= visible.right + 0.5 &&
      cursor.top >= visible.top - 0.5 &&
      cursor.bottom <= visible.bottom + 0.5;
    return { cell, inSight, cursor, visible };
  });
}

function smallTargets(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll('button, a[href], summary')]
      .filter((element) => element.getClientRects().length > 0)
      .map((element) => ({ id: element.id || element.textContent, box: element.getBoundingClientRect() }))
      .filter(({ box }) => box.width < 44 || box.height < 44)
      .map(({ id, box }) => `${id}: ${box.width} x ${box.height}`),
  );
}

for (const [name, phone] of Object.entries(phones)) {
  test(`${name}: typed through the soft keyboard, ended with a tap, readable, large targets`, async () => {
    const { page, context, errors } = await openPage(shared.browser, shared.site, '', phone);
    // The focus elsewhere, as on a phone's first look; a tap on the text
    // screen gives it back, which brings up the soft keyboard.
    await page.evaluate(() => document.activeElement.blur());
    await page.tap('#text');
    assert.ok(await page.evaluate(() => document.activeElement.classList.contains('xterm-helper-textarea')));
    const start = await textScreenGeometry(page);
    assert.ok(start.cell.width >= 9 && start.cell.height >= 16, `a character is ${start.cell.width} x ${start.cell.height}`);
    assert.deepEqual(await smallTargets(page), []);

    // What the soft keyboard commits, as text, with no key events; then its Enter.
    await page.keyboard.insertText('-2 1.5 -1.25 1.25');
    await page.waitForFunction(() => window.mandelview.textScreen.terminal.buffer.active.cursorX === 17);
    assert.ok((await textScreenGeometry(page)).inSight, 'the cursor is in sight');
    assert.equal((await screenRows(page))[1], example);
    await page.keyboard.press('Enter');
    await waitForState(page, 'waiting');
    assert.match(await page.textContent('#hint'), /tap the picture/);
    await expectNativePicture(page, native);
    const picture = await page.evaluate(() => {
      const box = document.getElementById('picture').getBoundingClientRect();
      return { width: box.width, height: box.height, right: box.right };
    });
    assert.ok(Math.abs(picture.width / picture.height - 4 / 3) < 0.01, 'the picture is at 4:3');
    assert.ok(picture.right <= (await page.evaluate(() => window.innerWidth)) + 0.5, 'all of the picture is in sight');
    assert.deepEqual(await smallTargets(page), []);

    await page.tap('#picture');
    assert.equal(await waitForStatus(page), 0);
    assert.equal((await screenRows(page))[0], ' Input values:   -2.000000   1.500000  -1.250000   1.250000');
    assert.deepEqual(await smallTargets(page), []);
    assert.deepEqual(errors, []);
    await context.close();
  });
}

test('upright, a long line keeps the cursor in sight, and so does the soft keyboard coming up', async () => {
  const { page, context } = await openPage(shared.browser, shared.site, '', devices['Pixel 7']);
  await page.tap('#text');
  const line = '-1.99999999999999 1.49999999999999 -1.24999999999999 1.24999999999999';
  await page.keyboard.insertText(line);
  await page.waitForFunction((length) => window.mandelview.textScreen.terminal.buffer.active.cursorX === length, line.length);
  const typed = await textScreenGeometry(page);
  assert.ok(typed.inSight, JSON.stringify(typed));
  assert.ok(await page.evaluate(() => document.getElementById('viewport').scrollLeft > 0), 'the screen is scrolled to the cursor');
  // The soft keyboard takes the lower half of the screen.
  await page.setViewportSize({ width: 412, height: 380 });
  await page.waitForTimeout(200);
  const above = await textScreenGeometry(page);
  assert.ok(above.inSight, JSON.stringify(above));
  await context.close();
});

test('page zoom enlarges the text screen: at 200 % each character takes more of the screen', async () => {
  const cellAt = async (options) => {
    const { page, context } = await openPage(shared.browser, shared.site, '', options);
    const { cell } = await textScreenGeometry(page);
    await context.close();
    return cell.width * options.deviceScaleFactor;
  };
  const normal = await cellAt({ viewport: { width: 1024, height: 800 }, deviceScaleFactor: 1 });
  const zoomed = await cellAt({ viewport: { width: 512, height: 400 }, deviceScaleFactor: 2 });
  assert.ok(zoomed >= 1.6 * normal, `${zoomed} device pixels a character at 200 %, ${normal} at 100 %`);
});
