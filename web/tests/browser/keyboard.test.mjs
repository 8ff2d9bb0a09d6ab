// The page by the keyboard alone: from the prompt to Run again, the way out
// of the text screen, a focus ring on everything that takes the focus, a
// click that gives the screen its focus back, pasting (a very long paste
// too), full screen with the controls in it, and no blink under reduced
// motion.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  expectNativePicture,
  launchBrowser,
  openPage,
  sharedBrowserAndSite,
  run,
  screenRows,
  startSite,
  typeLine,
  waitForState,
  waitForStatus,
} from '../support/browser.mjs';
import { runNative } from '../support/native.mjs';

const example = '-2 1.5 -1.25 1.25';
const shared = sharedBrowserAndSite();

// What has the focus: an element's id, 'text screen' for the terminal's
// input, 'page' for the body.
function focused(page) {
  return page.evaluate(() => {
    const element = document.activeElement;
    if (element === document.body || element === null) return 'page';
    if (element.classList.contains('xterm-helper-textarea')) return 'text screen';
    return element.id;
  });
}

// The focus ring the focused element shows: its own outline, or the screen's
// around the text screen and the picture.
function focusRing(page) {
  return page.evaluate(() => {
    const element = document.activeElement;
    const ringed = element.closest('#frame') ?? element;
    const style = getComputedStyle(ringed);
    return { style: style.outlineStyle, width: parseFloat(style.outlineWidth), colour: style.outlineColor };
  });
}

test('from the prompt to Run again and back, by keys alone, each stop with a focus ring', async () => {
  const { page, context } = await openPage(shared.browser, shared.site);
  assert.equal(await focused(page), 'text screen');
  assert.deepEqual(await focusRing(page), { style: 'solid', width: 3, colour: 'rgb(255, 255, 85)' });
  await typeLine(page, example);
  await waitForState(page, 'waiting');
  assert.equal(await focused(page), 'picture');
  assert.deepEqual(await focusRing(page), { style: 'solid', width: 3, colour: 'rgb(255, 255, 85)' });
  // Tab and Shift+Tab with the picture up move the focus, and the wait goes on.
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), 'example');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focused(page), 'picture');
  assert.equal((await run(page)).state, 'waiting');
  await page.keyboard.press('x');
  assert.equal(await waitForStatus(page), 0);
  // The run has ended: the focus is on the control that draws the view again.
  assert.equal(await focused(page), 'draw-again');
  assert.deepEqual(await focusRing(page), { style: 'solid', width: 3, colour: 'rgb(255, 255, 85)' });

  const stops = [];
  for (let press = 0; press < 6; ++press) {
    await page.keyboard.press('Tab');
    stops.push(await focused(page));
    assert.deepEqual(await focusRing(page), { style: 'solid', width: 3, colour: 'rgb(255, 255, 85)' }, stops.at(-1));
  }
  assert.deepEqual(stops, ['again', 'example', 'back', 'copy-link', 'fullscreen', 'open-help']);
  for (let press = 0; press < 5; ++press) await page.keyboard.press('Shift+Tab');
  assert.equal(await focused(page), 'again');
  await page.keyboard.press('Enter');
  await waitForState(page, 'reading');
  assert.equal(await focused(page), 'text screen');
  await typeLine(page, '1 1 0 1');
  assert.equal(await waitForStatus(page), 1);
  // Illegal data: the view before is kept, and Draw again draws it.
  assert.equal(await focused(page), 'draw-again');
  await page.keyboard.press('Enter');
  await waitForState(page, 'waiting');
  assert.equal(Buffer.from(await page.evaluate(() => window.mandelview.run.input)).toString('latin1'), '-2 1.5 -1.25 1.25\r\n');
  await context.close();
});

test('while the program reads, Tab is typed; Escape then Tab leaves the text screen with the line kept', async () => {
  const { page, context } = await openPage(shared.browser, shared.site);
  await page.keyboard.type('-2');
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), 'text screen');
  await page.keyboard.type('1.5');
  await page.keyboard.press('Escape');
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), 'example');
  assert.equal((await screenRows(page))[1], '-2      1.5');
  // Back by Shift+Tab, Tab alone leaves again, until something is typed.
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focused(page), 'text screen');
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), 'example');
  // Back by a click, Tab is a separator again.
  await page.click('#text');
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), 'text screen');
  await page.keyboard.press('Backspace');
  // An Escape followed by anything else leaves Tab a separator.
  await page.keyboard.press('Escape');
  await page.keyboard.type(' ');
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), 'text screen');
  await typeLine(page, '-1.25 1.25');
  await waitForState(page, 'waiting');
  await page.keyboard.press('Escape');
  assert.equal(await waitForStatus(page), 0);
  assert.equal((await screenRows(page))[0], ' Input values:   -2.000000   1.500000  -1.250000   1.250000');
  await context.close();
});

test('a click on the screen\'s margin gives the text screen its focus back', async () => {
  const { page, context } = await openPage(shared.browser, shared.site, '', { viewport: { width: 1280, height: 700 } });
  await page.keyboard.type('-2');
  await page.click('#open-help');
  await page.keyboard.press('Escape');
  assert.equal(await focused(page), 'open-help');
  const margin = await page.evaluate(() => {
    const frame = document.getElementById('frame').getBoundingClientRect();
    return { x: frame.left / 2, y: frame.top + frame.height / 2 };
  });
  assert.ok(margin.x > 10, 'the screen has a margin beside it');
  await page.mouse.click(margin.x, margin.y);
  assert.equal(await focused(page), 'text screen');
  await typeLine(page, ' 1.5 -1.25 1.25');
  await waitForState(page, 'waiting');
  // With the picture up, the margin gives the picture the focus.
  await page.click('#open-help');
  await page.keyboard.press('Escape');
  await page.mouse.click(margin.x, margin.y);
  assert.equal(await focused(page), 'picture');
  assert.equal((await run(page)).state, 'waiting');
  await page.keyboard.press('Enter');
  assert.equal(await waitForStatus(page), 0);
  await context.close();
});

test('Ctrl+V pastes; a paste of 200,000 characters, then a typed line, reads as natively', async () => {
  const { page, context, errors } = await openPage(shared.browser, shared.site, '', { permissions: ['clipboard-read', 'clipboard-write'] });
  const paste = async (text) => {
    await page.evaluate((text) => navigator.clipboard.writeText(text), text);
    await page.keyboard.press('Control+V');
  };
  await paste('1.5');
  await page.waitForFunction(() => window.mandelview.textScreen.terminal.buffer.active.cursorX === 3);
  assert.equal((await screenRows(page))[1], '1.5');
  await page.keyboard.press('Control+C');
  assert.equal(await waitForStatus(page), 130);

  await page.click('#again');
  await waitForState(page, 'reading');
  const blanks = ' \t'.repeat(100_000);
  const native = await runNative(`${blanks}${example}\n`);
  await paste(blanks);
  await typeLine(page, example);
  await waitForState(page, 'waiting');
  await expectNativePicture(page, native);
  await page.keyboard.press('Enter');
  assert.equal(await waitForStatus(page), 0);
  assert.ok(Buffer.from((await run(page)).stdout).equals(native.stdout));
  assert.deepEqual(errors, []);
  await context.close();
});

test('full screen holds the status and the buttons; the button says which it is', async () => {
  const { page, context } = await openPage(shared.browser, shared.site);
  await page.keyboard.press('Escape');
  for (const stop of ['example', 'copy-link', 'fullscreen']) {
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), stop);
  }
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.fullscreenElement !== null);
  await page.waitForFunction(() => document.getElementById('fullscreen').getAttribute('aria-pressed') === 'true');
  const inside = await page.evaluate(() =>
    ['frame', 'hint', 'outcome', 'status', 'again', 'example', 'save', 'fullscreen', 'open-help'].filter(
      (id) => !document.fullscreenElement.contains(document.getElementById(id)),
    ),
  );
  assert.deepEqual(inside, []);
  assert.equal(await page.getAttribute('#fullscreen', 'aria-pressed'), 'true');
  assert.equal(await page.textContent('#fullscreen'), 'Leave full screen');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.fullscreenElement === null);
  // The button follows at the fullscreenchange event, which may come after.
  await page.waitForFunction(() => document.getElementById('fullscreen').getAttribute('aria-pressed') === 'false');
  await context.close();
});

test('the cursor blinks, but not where the reader asks for reduced motion', async () => {
  for (const [reducedMotion, blinks] of [
    ['no-preference', true],
    ['reduce', false],
  ]) {
    const { page, context } = await openPage(shared.browser, shared.site, '', { reducedMotion });
    await page.waitForTimeout(100);
    assert.equal(await page.evaluate(() => window.mandelview.textScreen.terminal.options.cursorBlink), blinks, reducedMotion);
    assert.equal(await page.locator('#text .xterm-cursor-blink').count() > 0, blinks, reducedMotion);
    await context.close();
  }
});
