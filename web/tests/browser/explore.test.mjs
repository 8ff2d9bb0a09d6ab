// Exploring on the page: a rectangle dragged on the picture (or moved by the
// keys) starts the next run with its bounds typed, every picture on the way
// exact against the native program; ten zooms deep into the antenna; Back;
// links with ?bounds=, whatever they hold; the address opening the same view
// elsewhere; Copy link.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  expectNativePicture,
  openPage,
  run,
  screenContents,
  screenRows,
  sharedBrowserAndSite,
  typeLine,
  waitForState,
  waitForStatus,
} from '../support/browser.mjs';
import { axeViolations } from '../support/accessibility.mjs';
import { runNative } from '../support/native.mjs';

const example = '-2 1.5 -1.25 1.25';
const prompt = ' Enter: Min X  Max X  Min Y  Max Y;   Example -2 1.5 -1.25 1.25';
const shared = sharedBrowserAndSite();

// The middle of a pixel of the picture, on the page.
async function pointOf(page, column, row) {
  const box = await page.locator('#picture').boundingBox();
  return { x: box.x + ((column + 0.5) * box.width) / 320, y: box.y + ((row + 0.5) * box.height) / 200 };
}

async function dragOver(page, [fromColumn, fromRow], [toColumn, toRow]) {
  const from = await pointOf(page, fromColumn, fromRow);
  const to = await pointOf(page, toColumn, toRow);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 8 });
  await page.mouse.up();
}

// The next run, once its picture is complete: what was typed at its prompt.
async function nextPicture(page, before) {
  await page.waitForFunction((before) => window.mandelview.run !== before && window.mandelview.run.state === 'waiting', before, {
    timeout: 60_000,
  });
  return Buffer.from(await page.evaluate(() => window.mandelview.run.input)).toString('latin1');
}

const runHandle = (page) => page.evaluateHandle(() => window.mandelview.run);

async function expectNativeFor(page, typed) {
  const native = await runNative(typed);
  assert.equal(native.status, 0, typed);
  await expectNativePicture(page, native);
  return native;
}

test('a drag on the example: the bounds its pixels were computed at, at 17 digits, and the picture for them', async () => {
  const { page, context, errors } = await openPage(shared.browser, shared.site);
  await typeLine(page, example);
  await waitForState(page, 'waiting');
  const first = await runHandle(page);
  // From the bottom left pixel to column 318 of row 1, at the picture's
  // shape: columns 0 to 318, rows 1 to 199.
  await dragOver(page, [0, 199], [318, 1]);
  const typed = await nextPicture(page, first);
  assert.equal(typed, '-1.9999999999999998 1.4890625000000095 -1.2500000000000000 1.2374999999999954\r\n');
  assert.equal(await first.evaluate((run) => run.status), 0);
  await expectNativeFor(page, typed);
  // A click that does not move is the key that ends the wait.
  const point = await pointOf(page, 100, 100);
  await page.mouse.click(point.x, point.y);
  assert.equal(await waitForStatus(page), 0);
  assert.equal((await screenRows(page))[0], ' Input values:   -2.000000   1.489063  -1.250000   1.237500');
  assert.deepEqual(errors, []);
  await context.close();
});

test('ten zooms into the antenna, each picture exact, to a view narrower than 1e-12', async () => {
  const { page, context } = await openPage(shared.browser, shared.site);
  await typeLine(page, example);
  await waitForState(page, 'waiting');
  // The Feigenbaum point, on the real axis where the antenna's bulbs meet.
  const target = -1.401155189092051;
  for (let zoom = 1; zoom <= 10; ++zoom) {
    const view = await page.evaluate(() => window.mandelview.run.view);
    const column = Math.floor(((target - view[0]) / (view[1] - view[0])) * 320);
    const left = Math.min(Math.max(column - 8, 0), 304);
    const before = await runHandle(page);
    // 16 x 10 pixels about the real axis, rows 95 to 104.
    await dragOver(page, [left, 95], [left + 15, 104]);
    const typed = await nextPicture(page, before);
    const numbers = typed.trimEnd().split(' ');
    assert.equal(numbers.length, 4, typed);
    for (const number of numbers) {
      const digits = number.replace(/e.*$/, '').replace(/[-.]/g, '').replace(/^0+/, '');
      assert.equal(digits.length, 17, `zoom ${zoom}: ${number}`);
    }
    await expectNativeFor(page, typed);
  }
  const [minX, maxX] = await page.evaluate(() => window.mandelview.run.view);
  assert.ok(maxX - minX < 1e-12, `${maxX - minX} wide`);
  assert.ok(minX < target && target < maxX);
  await context.close();
});

test('Back, the page\'s and the browser\'s, types the view before again; the address opens a view in a new tab', async () => {
  const { page, context } = await openPage(shared.browser, shared.site, '?NO87=');
  await typeLine(page, example);
  await waitForState(page, 'waiting');
  assert.equal(new URL(page.url()).search, '?NO87=&bounds=-2,1.5,-1.25,1.25');
  assert.equal(await page.isDisabled('#back'), false);
  const example1 = await screenContents(page);
  let before = await runHandle(page);
  await dragOver(page, [40, 80], [87, 109]);
  const zoomed = await nextPicture(page, before);
  const zoomedNative = await expectNativeFor(page, zoomed);
  const zoomedAddress = page.url();
  assert.notEqual(new URL(zoomedAddress).searchParams.get('bounds'), '-2,1.5,-1.25,1.25');

  // The page's Back: the example again, as it was.
  before = await runHandle(page);
  await page.click('#back');
  assert.equal(await nextPicture(page, before), '-2 1.5 -1.25 1.25\r\n');
  assert.ok((await screenContents(page)).indices.equals(example1.indices));
  assert.equal(new URL(page.url()).searchParams.get('bounds'), '-2,1.5,-1.25,1.25');
  // The browser's forward and back.
  before = await runHandle(page);
  await page.goForward();
  await nextPicture(page, before);
  await expectNativePicture(page, zoomedNative);
  assert.equal(page.url(), zoomedAddress);
  before = await runHandle(page);
  await page.goBack();
  await nextPicture(page, before);
  assert.ok((await screenContents(page)).indices.equals(example1.indices));

  // The zoomed view's address in a tab of its own: the same picture.
  const other = await context.newPage();
  await other.goto(zoomedAddress);
  await waitForState(other, 'waiting');
  await expectNativePicture(other, zoomedNative);
  await context.close();
});

test('Back while the next view still draws returns to the view before it', async () => {
  // The program alone, so that a view inside the set draws for a good part
  // of a second.
  const { page, context } = await openPage(shared.browser, shared.site, '?MANDELVIEW_THREADS=1');
  await typeLine(page, example);
  await waitForState(page, 'waiting');
  const before = await runHandle(page);
  // A rectangle inside the main cardioid.
  await dragOver(page, [150, 94], [166, 104]);
  await page.waitForFunction((before) => window.mandelview.run !== before && window.mandelview.run.state === 'drawing', before, {
    polling: 10,
  });
  const drawing = await runHandle(page);
  await page.click('#back');
  assert.equal(await nextPicture(page, drawing), '-2 1.5 -1.25 1.25\r\n');
  assert.equal(new URL(page.url()).searchParams.get('bounds'), '-2,1.5,-1.25,1.25');
  await context.close();
});

test('?bounds= types its text at the first prompt: a view, illegal data, markup and terminal commands as they stand', async () => {
  const cases = [
    ['-2,1.5,-1.25,1.25', '-2 1.5 -1.25 1.25'],
    ['1,1,0,1', '1 1 0 1'],
    ['<img src=x onerror="window.broken=1">,<b>2</b>,3,4', '<img src=x onerror="window.broken=1">,<b>2</b>,3,4'],
    ['\x1b[2J\x1b]0;title\x07-2,1.5,-1.25,1.25', '[2J]0;title-2,1.5,-1.25,1.25'],
  ];
  for (const [link, line] of cases) {
    const native = await runNative(`${line}\r\n`, { NO87: 'x' });
    // The link is typed as the program starts: it reads it at once.
    const context = await shared.browser.newContext();
    const page = await context.newPage();
    await page.goto(new URL(`?NO87=x&bounds=${encodeURIComponent(link)}`, shared.site.url).href);
    if (native.status === 0) {
      await waitForState(page, 'waiting');
      await expectNativePicture(page, native);
      await page.keyboard.press('Enter');
    }
    assert.equal(await waitForStatus(page), native.status, link);
    const rows = await screenRows(page);
    const result = await run(page);
    assert.equal(Buffer.from(result.stdout).toString('latin1'), native.stdout.toString('latin1'), link);
    if (native.status !== 0) assert.deepEqual(rows.slice(0, 5), ['x', prompt, line, '', ' Illegal data'], link);
    assert.equal(await page.evaluate(() => window.broken), undefined);
    assert.equal(await page.locator('#text img, #text b, #transcript img, #transcript b').count(), 0);
    await context.close();
  }
});

test('zoom by keys: Alt+Z, the arrows and the size keys, said in the hint; Enter zooms, Escape goes back to the wait', async () => {
  const { page, context } = await openPage(shared.browser, shared.site);
  await typeLine(page, example);
  await waitForState(page, 'waiting');
  await page.keyboard.press('Alt+Z');
  assert.match(await page.textContent('#hint'), /^Zoom by keys, columns 80 to 239, rows 50 to 149: x from -1\.125 to 0\.625, y from -0\.625 to 0\.625\. The arrows move/);
  await page.keyboard.press('Escape');
  assert.equal((await run(page)).state, 'waiting');
  assert.ok(await page.isHidden('#selection'));

  await page.keyboard.press('Alt+Z');
  for (const key of ['ArrowLeft', 'ArrowLeft', 'Shift+ArrowUp', '-', '-', '+']) await page.keyboard.press(key);
  // Columns 78 to 237 and rows 40 to 139, less two steps of 8 x 5 about the
  // middle and one more: columns 82 to 233, rows 44 to 138.
  assert.match(await page.textContent('#hint'), /^columns 82 to 233, rows 44 to 138: x from /);
  assert.ok(await page.isVisible('#selection'));
  assert.deepEqual(await axeViolations(page), []);
  const expected = await page.evaluate(() => {
    const { run } = window.mandelview;
    const x = (index) => run.scanCoordinate(run.view[0], run.view[1], 0, index).toPrecision(17);
    const y = (index) => run.scanCoordinate(run.view[2], run.view[3], 1, index).toPrecision(17);
    return `${x(82)} ${x(234)} ${y(199 - 138)} ${y(200 - 44)}\r\n`;
  });
  const before = await runHandle(page);
  await page.keyboard.press('Enter');
  assert.equal(await nextPicture(page, before), expected);
  await expectNativeFor(page, expected);
  await context.close();
});

test('Copy link puts the address of the view on the clipboard', async () => {
  const { page, context } = await openPage(shared.browser, shared.site, '', { permissions: ['clipboard-read', 'clipboard-write'] });
  await typeLine(page, '-0.75 -0.5 0 0.2');
  await waitForState(page, 'waiting');
  await page.click('#copy-link');
  await page.waitForFunction(() => document.getElementById('hint').textContent === 'The link to this view is copied.');
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  assert.equal(copied, page.url());
  assert.equal(new URL(copied).searchParams.get('bounds'), '-0.75,-0.5,0,0.2');
  await context.close();
});

test('Share: the system\'s share sheet with the view\'s title and address where there is one; each view its own title', async () => {
  const context = await shared.browser.newContext();
  // A share sheet, as a phone's browser has it: what it is handed is kept.
  await context.addInitScript(() => {
    window.shared = [];
    navigator.share = async (data) => {
      window.shared.push(data);
    };
  });
  const page = await context.newPage();
  await page.goto(shared.site.url);
  await waitForState(page, 'reading');
  assert.equal(await page.textContent('#copy-link'), 'Share');
  await typeLine(page, '-0.75 -0.5 0 0.2');
  await waitForState(page, 'waiting');
  assert.equal(await page.title(), 'mandelview: x -0.75 to -0.5, y 0 to 0.2');
  await page.click('#copy-link');
  await page.waitForFunction(() => window.shared.length === 1);
  assert.deepEqual(await page.evaluate(() => window.shared), [{ title: 'mandelview: x -0.75 to -0.5, y 0 to 0.2', url: page.url() }]);
  // Another view, another title; Back, the title before.
  const before = await runHandle(page);
  await page.focus('#picture');
  await page.keyboard.press('+');
  await nextPicture(page, before);
  assert.match(await page.title(), /^mandelview: x -0\.6875 to -0\.5625, y 0\.05 to 0\.15$/);
  const zoomed = await runHandle(page);
  await page.goBack();
  await nextPicture(page, zoomed);
  assert.equal(await page.title(), 'mandelview: x -0.75 to -0.5, y 0 to 0.2');
  await context.close();
});
