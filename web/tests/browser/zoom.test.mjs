// Zooming both ways, as on a map: the wheel about the pointer (ten notches
// in and ten out come back to the view they started from), the buttons and
// the + and - keys about the middle, each a history entry and each picture
// exact against the native program; and the precision limit: no view the
// program refuses, nor one narrower than its doubles tell apart, is typed;
// the picture stays and the page says so.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { axeViolations } from '../support/accessibility.mjs';
import { expectNativePicture, openPage, sharedBrowserAndSite, typeLine, waitForState, waitForStatus } from '../support/browser.mjs';
import { runNative } from '../support/native.mjs';

const example = [-2, 1.5, -1.25, 1.25];
const limit = 'As deep as double precision goes here: zoom out or go back.';
const shared = sharedBrowserAndSite();

const runHandle = (page) => page.evaluateHandle(() => window.mandelview.run);

// The next run, once its picture is complete: what was typed at its prompt.
async function nextPicture(page, before) {
  await page.waitForFunction((before) => window.mandelview.run !== before && window.mandelview.run.state === 'waiting', before, {
    timeout: 60_000,
  });
  return Buffer.from(await page.evaluate(() => window.mandelview.run.input)).toString('latin1');
}

async function expectNativeFor(page, typed) {
  const native = await runNative(typed);
  assert.equal(native.status, 0, typed);
  await expectNativePicture(page, native);
}

// The point of the page over a place of the picture given in pixels from its
// top left corner (fractions too).
async function pointOf(page, column, row) {
  const box = await page.locator('#picture').boundingBox();
  return { x: box.x + (column * box.width) / 320, y: box.y + (row * box.height) / 200 };
}

// The page opened at a link to a view, once its picture is complete.
async function openView(query) {
  const context = await shared.browser.newContext({ viewport: { width: 1024, height: 800 } });
  const page = await context.newPage();
  await page.goto(new URL(query, shared.site.url).href);
  await waitForState(page, 'waiting');
  return { page, context };
}

const view = (page) => page.evaluate(() => window.mandelview.run.view);
const depth = (page) => page.evaluate(() => history.state.depth);

// Each bound typed with 17 significant digits.
function expectSeventeenDigits(typed) {
  const numbers = typed.trimEnd().split(' ');
  assert.equal(numbers.length, 4, typed);
  for (const number of numbers) {
    assert.equal(number.replace(/e.*$/, '').replace(/[-.]/g, '').replace(/^0+(?=\d)/, '').length, 17, number);
  }
}

test('ten wheel notches in and ten out about one point: back to the example, every picture exact, each a history entry', async () => {
  const { page, context, errors } = await openPage(shared.browser, shared.site);
  await typeLine(page, example.join(' '));
  await waitForState(page, 'waiting');
  const startDepth = await depth(page);
  // Off the pixels' edges: the zoom is about the even edges nearest, column
  // 100 and row 62.
  const pointer = await pointOf(page, 100.4, 62.4);
  const under = async () => {
    const [minX, maxX, minY, maxY] = await view(page);
    return [minX + ((maxX - minX) * 100) / 320, maxY - ((maxY - minY) * 62) / 200];
  };
  const point = await under();
  for (const [notches, deltaY] of [
    [10, -100],
    [10, 100],
  ]) {
    for (let notch = 0; notch < notches; ++notch) {
      const before = await runHandle(page);
      const [minX, maxX] = await view(page);
      await page.mouse.move(pointer.x, pointer.y);
      await page.mouse.wheel(0, deltaY);
      const typed = await nextPicture(page, before);
      expectSeventeenDigits(typed);
      await expectNativeFor(page, typed);
      const [newMinX, newMaxX] = await view(page);
      const ratio = (newMaxX - newMinX) / (maxX - minX);
      assert.ok(Math.abs(ratio - (deltaY < 0 ? 0.5 : 2)) < 1e-9, `${ratio} times as wide`);
      // The point under the pointer stays under it, within a pixel.
      const [x, y] = await under();
      assert.ok(Math.abs(x - point[0]) <= (newMaxX - newMinX) / 320, `x ${x}, not ${point[0]}`);
      assert.ok(Math.abs(y - point[1]) <= (newMaxX - newMinX) / 320, `y ${y}, not ${point[1]}`);
    }
  }
  const back = await view(page);
  for (let bound = 0; bound < 4; ++bound) {
    assert.ok(Math.abs(back[bound] - example[bound]) <= 1e-6 * 3.5, `${back} is not the example`);
  }
  assert.equal(await depth(page), startDepth + 20);
  assert.deepEqual(errors, []);
  await context.close();
});

test('Zoom in and Zoom out, and the + and - keys, about the middle; Tab reaches the buttons without ending the wait', async () => {
  const { page, context } = await openPage(shared.browser, shared.site);
  await typeLine(page, example.join(' '));
  await waitForState(page, 'waiting');
  assert.match(await page.textContent('#hint'), /Alt\+Z/);
  assert.ok(await page.isVisible('#zoom-in'));
  assert.ok(await page.isVisible('#zoom-out'));
  assert.equal(await page.textContent('#view-bounds'), '-2 1.5 -1.25 1.25');

  // About the middle by two: columns 80 to 239 and rows 50 to 149 for a
  // zoom in, columns -160 to 479 and rows -100 to 299 out.
  const expected = (rectangle) =>
    page.evaluate(({ left, top, right, bottom }) => {
      const { run } = window.mandelview;
      const x = (index) => run.scanCoordinate(run.view[0], run.view[1], 0, index).toPrecision(17);
      const y = (index) => run.scanCoordinate(run.view[2], run.view[3], 1, index).toPrecision(17);
      return `${x(left)} ${x(right + 1)} ${y(199 - bottom)} ${y(200 - top)}\r\n`;
    }, rectangle);
  const zoomIn = { left: 80, top: 50, right: 239, bottom: 149 };
  const zoomOut = { left: -160, top: -100, right: 479, bottom: 299 };
  const steps = [
    [() => page.click('#zoom-in'), zoomIn],
    [() => page.keyboard.press('-'), zoomOut],
    [() => page.keyboard.press('+'), zoomIn],
    [() => page.keyboard.press('NumpadSubtract'), zoomOut],
    [() => page.click('#zoom-out'), zoomOut],
  ];
  for (const [zoom, rectangle] of steps) {
    const before = await runHandle(page);
    const typed = await expected(rectangle);
    await zoom();
    assert.equal(await nextPicture(page, before), typed);
    await expectNativeFor(page, typed);
  }
  const [minX, maxX] = await view(page);
  assert.ok(Math.abs(maxX - minX - 7) < 1e-9, `${maxX - minX} wide`);
  // Tab and Shift+Tab with the picture up move the focus; the wait goes on.
  await page.focus('#picture');
  const before = await runHandle(page);
  await page.keyboard.press('Tab');
  assert.notEqual(await page.evaluate(() => document.activeElement.id), 'picture');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'picture');
  assert.equal(await before.evaluate((run) => run.state), 'waiting');
  assert.equal(await page.evaluate((before) => window.mandelview.run === before, before), true);
  await page.keyboard.press('x');
  assert.equal(await waitForStatus(page), 0);
  await context.close();
});

// From a view, zooms in by two about the middle until the page says the
// limit: the width of the last view drawn, and the picture still up.
async function zoomToTheLimit(page) {
  for (let zoom = 0; zoom < 80; ++zoom) {
    const before = await runHandle(page);
    await page.click('#zoom-in');
    const said = await page.textContent('#hint');
    if (said === limit) {
      assert.equal(await before.evaluate((run) => run.state), 'waiting');
      assert.equal(await page.evaluate((before) => window.mandelview.run === before, before), true);
      const [minX, maxX, minY, maxY] = await view(page);
      return { zooms: zoom, width: maxX - minX, height: maxY - minY, view: [minX, maxX, minY, maxY] };
    }
    const typed = await nextPicture(page, before);
    await expectNativeFor(page, typed);
  }
  assert.fail('no limit in 80 zooms');
}

// One unit in the last place of a double's magnitude.
function unitInTheLastPlace(value) {
  const bits = new BigUint64Array(new Float64Array([Math.abs(value)]).buffer);
  bits[0] += 1n;
  return new Float64Array(bits.buffer)[0] - Math.abs(value);
}

test('the precision limit, said and never typed, for three views; zooming out goes on from there', async () => {
  for (const [query, already] of [
    ['-2,1.5,-1.25,1.25', false],
    ['-0.75,-0.74,0.1,0.11', false],
    // Its steps are below a unit in the last place from the start.
    ['-0.2562904277334743,-0.2562904277334731,-0.6510110066503583,-0.6510110066503568', true],
  ]) {
    const { page, context } = await openView(`?bounds=${query}`);
    const reached = await zoomToTheLimit(page);
    console.log(`from ${query}: the limit after ${reached.zooms} zooms in by two, ${reached.width} x ${reached.height} (${reached.view.join(' ')})`);
    const [minX, maxX] = reached.view;
    const unit = unitInTheLastPlace(Math.max(Math.abs(minX), Math.abs(maxX)));
    if (already) {
      assert.equal(reached.zooms, 0);
      assert.ok(reached.width < 320 * unit, `${reached.width} wide`);
    } else {
      // As deep as the steps go: a step of at least a unit, and one zoom
      // more would take it below.
      assert.ok(reached.width >= 320 * unit && reached.width / 2 < 320 * unit, `${reached.width} wide, a unit ${unit}`);
    }
    assert.deepEqual(await axeViolations(page), []);
    const before = await runHandle(page);
    await page.focus('#picture');
    await page.keyboard.press('-');
    await expectNativeFor(page, await nextPicture(page, before));
    await context.close();
  }
});

test('at the limit a drag, the wheel or Alt+Z and Enter types nothing: the picture stays, and the page says why', async () => {
  const deep = '?bounds=-0.2562904277334743,-0.2562904277334731,-0.6510110066503583,-0.6510110066503568';
  const { page, context } = await openView(deep);
  // That view is deeper already: its steps are below a unit in the last place.
  assert.match(await page.textContent('#hint'), /deeper than double precision goes here/);
  assert.equal(
    await page.textContent('#view-bounds'),
    '-0.2562904277334743 -0.2562904277334731 -0.6510110066503583 -0.6510110066503568',
  );
  const before = await runHandle(page);
  // The smallest rectangle a drag makes, 2 x 1 pixels.
  const from = await pointOf(page, 100.5, 100.5);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + 20, from.y + 1, { steps: 4 });
  await page.mouse.move(from.x + 1, from.y + 1, { steps: 4 });
  await page.mouse.up();
  assert.equal(await page.textContent('#hint'), limit);
  await page.keyboard.press('Alt+Z');
  await page.keyboard.press('Enter');
  assert.equal(await page.textContent('#hint'), limit);
  await page.mouse.move(from.x, from.y);
  await page.mouse.wheel(0, -100);
  assert.equal(await page.textContent('#hint'), limit);
  await page.waitForTimeout(0);
  assert.equal(await page.evaluate((before) => window.mandelview.run === before, before), true);
  assert.equal(await before.evaluate((run) => run.state), 'waiting');
  await context.close();
});

test('from -0.75,-0.74,0.1,0.11 the smallest drags go as deep as the doubles go and no deeper, with no illegal data', async () => {
  const { page, context } = await openView('?bounds=-0.75,-0.74,0.1,0.11');
  for (let zoom = 0; ; ++zoom) {
    assert.ok(zoom < 20, 'no limit in 20 drags');
    const before = await runHandle(page);
    const from = await pointOf(page, 160.5, 100.5);
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x + 20, from.y, { steps: 4 });
    await page.mouse.move(from.x + 1, from.y, { steps: 4 });
    await page.mouse.up();
    const said = await page.textContent('#hint');
    if (said === limit || said.startsWith('That rectangle is deeper than double precision goes here')) {
      const [minX, maxX] = await view(page);
      console.log(`from -0.75,-0.74,0.1,0.11: after ${zoom} of the smallest drags, ${maxX - minX} wide: ${said}`);
      // Where a zoom by two is still open, + takes it.
      if (said !== limit) {
        await page.focus('#picture');
        await page.keyboard.press('+');
        await expectNativeFor(page, await nextPicture(page, before));
      }
      break;
    }
    const typed = await nextPicture(page, before);
    const [minX, maxX, minY, maxY] = typed.trimEnd().split(' ').map(Number);
    assert.ok(minX < maxX && minY < maxY, typed);
    assert.equal(await before.evaluate((run) => run.status), 0);
    await expectNativeFor(page, typed);
  }
  await context.close();
});

// Two fingers on the picture, from their first places to their last, in
// steps, by the browser's own touch events (Chromium's touch emulation).
async function pinch(page, from, to) {
  const session = await page.context().newCDPSession(page);
  const points = (places) => places.map(({ x, y }, id) => ({ x, y, id }));
  await session.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: points(from) });
  const steps = 8;
  for (let step = 1; step <= steps; ++step) {
    const places = from.map((place, finger) => ({
      x: place.x + ((to[finger].x - place.x) * step) / steps,
      y: place.y + ((to[finger].y - place.y) * step) / steps,
    }));
    await session.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: points(places) });
  }
  await session.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await session.detach();
}

test('a pinch zooms both ways about the point between the fingers: apart in, together out', async () => {
  const phone = { viewport: { width: 915, height: 412 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2.625 };
  const { page, context, errors } = await openPage(shared.browser, shared.site, '', phone);
  await page.tap('#text');
  await page.keyboard.insertText(example.join(' '));
  await page.keyboard.press('Enter');
  await waitForState(page, 'waiting');
  const expected = (rectangle) =>
    page.evaluate(({ left, top, right, bottom }) => {
      const { run } = window.mandelview;
      const x = (index) => run.scanCoordinate(run.view[0], run.view[1], 0, index).toPrecision(17);
      const y = (index) => run.scanCoordinate(run.view[2], run.view[3], 1, index).toPrecision(17);
      return `${x(left)} ${x(right + 1)} ${y(199 - bottom)} ${y(200 - top)}\r\n`;
    }, rectangle);
  // About column 160 and row 100: four times as close (spread from 40 to
  // 160 CSS pixels), then twice as far (from 160 to 80).
  for (const [near, far, rectangle] of [
    [20, 80, { left: 120, top: 75, right: 199, bottom: 124 }],
    [80, 40, { left: -160, top: -100, right: 479, bottom: 299 }],
  ]) {
    const middle = await pointOf(page, 160.4, 100.4);
    const typed = await expected(rectangle);
    const before = await runHandle(page);
    await pinch(
      page,
      [{ x: middle.x - near, y: middle.y }, { x: middle.x + near, y: middle.y }],
      [{ x: middle.x - far, y: middle.y }, { x: middle.x + far, y: middle.y }],
    );
    assert.equal(await nextPicture(page, before), typed);
    await expectNativeFor(page, typed);
  }
  assert.doesNotMatch(await page.textContent('#hint'), /Escape|Tab|key/);
  assert.deepEqual(await axeViolations(page), []);
  assert.deepEqual(errors, []);
  await context.close();
});
