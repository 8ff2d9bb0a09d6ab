// The page for screen readers and everyone else: axe-core finds nothing in
// any state (loading, the prompt, drawing, the picture, ended, the errors,
// the help), the text screen's lines are in the accessibility tree, and the
// picture is announced as it comes and goes.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { accessibleTexts, axeViolations } from '../support/accessibility.mjs';
import { openPage, sharedBrowserAndSite, typeLine, waitForState, waitForStatus } from '../support/browser.mjs';

const prompt = 'Enter: Min X Max X Min Y Max Y; Example -2 1.5 -1.25 1.25';
const shared = sharedBrowserAndSite();

const squeezed = (text) => text.replace(/\s+/g, ' ').trim();

async function expectNoViolations(page, state) {
  const violations = await axeViolations(page);
  assert.deepEqual(violations, [], `${state}: ${JSON.stringify(violations, null, 2)}`);
}

async function expectAccessible(page, ...texts) {
  const reachable = (await accessibleTexts(page)).map(squeezed);
  for (const text of texts) {
    assert.ok(reachable.some((name) => name.includes(squeezed(text))), `"${text}" is not in the accessibility tree`);
  }
}

// Every text the hint under the screen has shown, in order.
async function recordHints(page) {
  await page.evaluate(() => {
    const hint = document.getElementById('hint');
    window.hintsShown = [hint.textContent];
    new MutationObserver(() => window.hintsShown.push(hint.textContent)).observe(hint, {
      childList: true,
      characterData: true,
      subtree: true,
    });
  });
  return () => page.evaluate(() => window.hintsShown);
}

test('while the program loads: a visible state, and nothing for axe to find', async () => {
  const context = await shared.browser.newContext();
  const page = await context.newPage();
  let release;
  const released = new Promise((resolve) => {
    release = resolve;
  });
  await page.route('**/mandelview.wasm', async (route) => {
    await released;
    await route.continue();
  });
  await page.goto(shared.site.url);
  await page.waitForSelector('#loading', { state: 'visible' });
  assert.equal(await page.textContent('#loading'), 'Loading the program…');
  await expectNoViolations(page, 'loading');
  release();
  await waitForState(page, 'reading');
  assert.ok(!(await page.isVisible('#loading')));
  await context.close();
});

test('the prompt, the drawing, the picture and the end: no violations, the lines and the announcements', async () => {
  // The program alone, so that the drawing lasts long enough to be looked
  // at: with the page's workers it may be over between two looks.
  const { page, context } = await openPage(shared.browser, shared.site, '?MANDELVIEW_THREADS=1');
  const hintsShown = await recordHints(page);
  await page.waitForFunction(() => document.getElementById('transcript').textContent !== '');
  await expectNoViolations(page, 'prompt');
  await expectAccessible(page, prompt, 'mandelview', 'The text screen: type the four numbers here');

  // A view inside the set, which takes a while to draw.
  await typeLine(page, '-0.1 0.1 -0.1 0.1');
  await waitForState(page, 'drawing');
  await expectNoViolations(page, 'drawing');
  await waitForState(page, 'waiting');
  await expectNoViolations(page, 'picture');
  await expectAccessible(page, 'The picture of x from -0.1 to 0.1 and y from -0.1 to 0.1, 320 by 200 pixels in 256 colours', '-0.1 0.1 -0.1 0.1');

  await page.keyboard.press('x');
  assert.equal(await waitForStatus(page), 0);
  await page.waitForFunction(() => document.getElementById('transcript').textContent.includes('Input values'));
  await expectNoViolations(page, 'ended');
  await expectAccessible(page, ' Input values:   -0.100000   0.100000  -0.100000   0.100000', 'exit status 0', ': the picture was shown and a key ended the wait');
  assert.deepEqual(
    (await hintsShown()).filter((hint, i, all) => hint !== all[i - 1]),
    [
      'Type the four numbers and press Enter. Escape then Tab leaves the text screen.',
      'Drawing the picture. A key or a click on it ends the wait once it is complete.',
      'The picture is complete: press a key or click the picture to go on. To zoom, drag a rectangle, turn the wheel, or press + or - (Alt+Z: a rectangle moved by keys); Tab reaches the buttons.',
      'The picture is put away, and the program has ended: Draw again shows the same view, Type new bounds starts it anew.',
    ],
  );
  // The log holds what the screen holds: the echo alone, once it is cleared.
  assert.deepEqual(
    await page.$$eval('#transcript p', (lines) => lines.map((line) => line.textContent)),
    [' Input values:   -0.100000   0.100000  -0.100000   0.100000 '],
  );
  await context.close();
});

test('errors: illegal data, a trap with the picture up, a program that cannot load', async () => {
  const illegal = await openPage(shared.browser, shared.site);
  await typeLine(illegal.page, '1 1 0 1');
  assert.equal(await waitForStatus(illegal.page), 1);
  await expectNoViolations(illegal.page, 'illegal data');
  await expectAccessible(illegal.page, prompt, '1 1 0 1', ' Illegal data', 'exit status 1', ': illegal data');
  await illegal.context.close();

  const trap = await openPage(shared.browser, shared.site);
  await typeLine(trap.page, '-2 1e155 -1 1');
  assert.equal(await waitForStatus(trap.page), 132);
  await expectNoViolations(trap.page, 'trap');
  await expectAccessible(trap.page, 'run-time error M6104: MATH', '- floating-point error: overflow', 'exit status 132', ': a floating-point error: overflow');
  await trap.context.close();

  const context = await shared.browser.newContext();
  const page = await context.newPage();
  await page.route('**/mandelview.wasm', (route) => route.fulfill({ status: 404, body: 'gone' }));
  await page.goto(shared.site.url);
  await page.waitForFunction(() => document.getElementById('status').textContent !== '');
  assert.equal(await page.textContent('#status'), 'the program could not be loaded: mandelview.wasm: 404 Not Found');
  assert.equal(await page.textContent('#loading'), 'The program could not be loaded.');
  await expectNoViolations(page, 'not loaded');
  await context.close();
});

test('the help: opened on demand, no violations, Escape closes it and the focus goes back', async () => {
  const { page, context } = await openPage(shared.browser, shared.site);
  await page.click('#open-help');
  assert.ok(await page.isVisible('#help'));
  await expectNoViolations(page, 'help');
  await expectAccessible(page, 'leaves the text screen for the buttons');
  await page.keyboard.press('Escape');
  assert.ok(!(await page.isVisible('#help')));
  assert.equal(await page.evaluate(() => document.activeElement.id), 'open-help');
  assert.equal((await page.evaluate(() => window.mandelview.run.state)), 'reading');
  await context.close();
});
