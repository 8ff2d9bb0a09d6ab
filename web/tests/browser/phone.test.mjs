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
import { axeViolations } from '../support/accessibility.mjs';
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
// cell is against the page's visible part and the screen's scrolled box,
// once the page has followed the cursor (at the next frame).
async function textScreenGeometry(page) {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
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

// The lines the page shows again under the text screen, and how they read:
// each whole in the page's width, the width of a character in CSS pixels.
function dialogueLines(page) {
  return page.evaluate(() => {
    const box = document.getElementById('dialogue');
    const shown = getComputedStyle(box).display !== 'none';
    const lines = [...box.children].map((line) => {
      const range = document.createRange();
      range.selectNodeContents(line);
      const rects = [...range.getClientRects()];
      return {
        text: line.textContent,
        inside: rects.every((rect) => rect.left >= -0.5 && rect.right <= window.innerWidth + 0.5),
      };
    });
    // A character's width: forty of them in the lines' own font.
    const probe = document.createElement('span');
    probe.textContent = '0'.repeat(40);
    box.append(probe);
    const character = probe.getBoundingClientRect().width / 40;
    probe.remove();
    return { shown, lines, character, sideways: document.scrollingElement.scrollWidth > window.innerWidth };
  });
}

for (const name of ['Pixel 7', 'iPhone 14']) {
  test(`${name} upright: every line the program writes reads whole and wrapped under the 80 columns, at 9 CSS pixels a character or more`, async () => {
    const { page, context, errors } = await openPage(shared.browser, shared.site, '', phones[name]);
    await page.tap('#text');
    const line = '-1.99999999999999 1.49999999999999 -1.24999999999999 1.24999999999999';
    await page.keyboard.insertText(line);
    await page.waitForFunction((length) => window.mandelview.textScreen.terminal.buffer.active.cursorX === length, line.length);
    await page.waitForFunction((line) => document.getElementById('dialogue').textContent.includes(line), line);
    const typing = await dialogueLines(page);
    assert.ok(typing.shown);
    assert.deepEqual(
      typing.lines.map((each) => each.text),
      [' Enter: Min X  Max X  Min Y  Max Y;   Example -2 1.5 -1.25 1.25', line],
    );
    assert.ok(typing.lines.every((each) => each.inside), JSON.stringify(typing.lines));
    assert.equal(typing.sideways, false, 'the page scrolls sideways');
    assert.deepEqual(await axeViolations(page), []);
    // The 80 columns keep their look: a character of at least 9 x 16.
    const { cell } = await textScreenGeometry(page);
    assert.ok(cell.width >= 9 && cell.height >= 16, `${cell.width} x ${cell.height}`);
    await page.keyboard.press('Enter');
    await waitForState(page, 'waiting');
    await page.tap('#picture');
    assert.equal(await waitForStatus(page), 0);
    await page.waitForFunction(() => document.getElementById('dialogue').textContent.includes('Input values'));
    const ended = await dialogueLines(page);
    assert.equal(ended.lines[0].text, ' Input values:   -2.000000   1.500000  -1.250000   1.250000');
    assert.ok(ended.character >= 9, `${ended.character} CSS pixels a character`);
    assert.ok(ended.lines.every((each) => each.inside));
    assert.equal(ended.sideways, false);
    assert.deepEqual(await axeViolations(page), []);

    // After a tap ended the wait, Draw again draws the same view.
    assert.ok(await page.isVisible('#draw-again'));
    await page.tap('#draw-again');
    await page.waitForFunction(() => window.mandelview.run.state === 'waiting' && window.mandelview.run.input.length > 0);
    assert.equal(Buffer.from(await page.evaluate(() => window.mandelview.run.input)).toString('latin1'), '-1.99999999999999 1.49999999999999 -1.24999999999999 1.24999999999999\r\n');
    assert.deepEqual(errors, []);
    await context.close();
  });
}

test('a phone on its side, 863 x 360: the picture and every control beside it fit the screen', async () => {
  const phone = { viewport: { width: 863, height: 360 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };
  const { page, context } = await openPage(shared.browser, shared.site, '', phone);
  await page.tap('#text');
  await page.keyboard.insertText(example);
  await page.keyboard.press('Enter');
  await waitForState(page, 'waiting');
  await page.waitForTimeout(0);
  const outside = await page.evaluate(() =>
    ['picture', 'hint', 'view', ...[...document.querySelectorAll('#controls button')].map((button) => button.id)]
      .map((id) => document.getElementById(id))
      .filter((element) => element.getClientRects().length > 0)
      .map((element) => ({ id: element.id, box: element.getBoundingClientRect() }))
      .filter(({ box }) => box.left < -0.5 || box.top < -0.5 || box.right > window.innerWidth + 0.5 || box.bottom > window.innerHeight + 0.5)
      .map(({ id, box }) => `${id}: ${box.left},${box.top} to ${box.right},${box.bottom}`),
  );
  assert.deepEqual(outside, []);
  assert.ok(await page.isVisible('#zoom-in'));
  assert.deepEqual(await smallTargets(page), []);
  assert.deepEqual(await axeViolations(page), []);
  await context.close();
});

test('the help opens at its heading, on a phone too', async () => {
  for (const options of [phones['Pixel 7'], { viewport: { width: 863, height: 360 }, isMobile: true, hasTouch: true }]) {
    const { page, context } = await openPage(shared.browser, shared.site, '', options);
    await page.tap('#open-help');
    const at = await page.evaluate(() => {
      const help = document.getElementById('help');
      const heading = document.getElementById('help-title').getBoundingClientRect();
      return { focus: document.activeElement.id, scrolled: help.scrollTop, top: heading.top, bottom: heading.bottom, height: window.innerHeight };
    });
    assert.equal(at.focus, 'help-title');
    assert.equal(at.scrolled, 0);
    assert.ok(at.top >= 0 && at.bottom <= at.height, JSON.stringify(at));
    assert.deepEqual(await axeViolations(page), []);
    await context.close();
  }
});

test('after an arithmetic error the text screen keeps its size, 9 x 16 CSS pixels a character or more', async () => {
  for (const options of [{ viewport: { width: 1280, height: 800 } }, phones['Pixel 7'], { viewport: { width: 863, height: 360 }, isMobile: true, hasTouch: true }]) {
    const { page, context } = await openPage(shared.browser, shared.site, '', options);
    await page.keyboard.insertText('-2 1e155 -1 1');
    await page.keyboard.press('Enter');
    assert.equal(await waitForStatus(page), 132);
    const { cell } = await textScreenGeometry(page);
    assert.ok(cell.width >= 9 && cell.height >= 16, `${JSON.stringify(options.viewport)}: ${cell.width} x ${cell.height}`);
    assert.deepEqual(await axeViolations(page), []);
    await context.close();
  }
});
