// The dialogue in the page, against the native program where it has one:
// illegal data, the adapter and NO87 settings from the query string, the
// console's line input, and the interrupt key.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import {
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

const prompt = ' Enter: Min X  Max X  Min Y  Max Y;   Example -2 1.5 -1.25 1.25';
let browser;
let site;

before(async () => {
  [browser, site] = await Promise.all([launchBrowser(), startSite()]);
});

after(async () => {
  await browser?.close();
  site?.server.close();
});

// One run in the page and the same natively: the status, both streams byte
// for byte, and the text screen as it ends.
async function dialogue({ query = '', environment = {}, typed }) {
  const native = await runNative(typed.map((line) => `${line}\n`).join(''), environment);
  const { page, context } = await openPage(browser, site, query);
  for (const line of typed) await typeLine(page, line);
  const status = await waitForStatus(page);
  const result = await run(page);
  const rows = await screenRows(page);
  await context.close();
  assert.equal(status, native.status);
  assert.equal(Buffer.from(result.stdout).toString('latin1'), native.stdout.toString('latin1'));
  assert.equal(Buffer.from(result.stderr).toString('latin1'), native.stderr.toString('latin1'));
  assert.equal(result.pictureShown, native.picture !== null);
  return { status, rows };
}

test('illegal data: the message and status 1, the picture never shown', async () => {
  for (const bounds of ['1 1 0 1', '0 1 5 -5']) {
    const { status, rows } = await dialogue({ typed: [bounds] });
    assert.equal(status, 1);
    assert.deepEqual(rows.slice(0, 4), [prompt, bounds, '', ' Illegal data']);
  }
});

test('?MANDELVIEW_ADAPTER=ega: no graphics mode, status 2; illegal data is still told first', async () => {
  const ega = await dialogue({
    query: '?MANDELVIEW_ADAPTER=ega',
    environment: { MANDELVIEW_ADAPTER: 'ega' },
    typed: ['-2 1.5 -1.25 1.25'],
  });
  assert.equal(ega.status, 2);
  assert.equal(ega.rows[3], ' Error: Cannot set graphics mode');
  const illegal = await dialogue({
    query: '?MANDELVIEW_ADAPTER=ega',
    environment: { MANDELVIEW_ADAPTER: 'ega' },
    typed: ['1 1 0 1'],
  });
  assert.equal(illegal.status, 1);
  assert.equal(illegal.rows[3], ' Illegal data');
});

test('a setting the program does not know: its line and status 2 before the prompt', async () => {
  const cases = [
    ['?MANDELVIEW_ADAPTER=svga', 'mandelview: unknown MANDELVIEW_ADAPTER value "svga"; accepted values: vga, mcga, ega, cga, mono, hercules'],
    ['?MANDELVIEW_DISPLAY=window', 'mandelview: MANDELVIEW_DISPLAY value "window" names a display this build leaves out; accepted values: offscreen, web'],
    ['?MANDELVIEW_SNAPSHOT=screen.png', 'mandelview: MANDELVIEW_SNAPSHOT names a file, and this build writes no snapshot files'],
  ];
  for (const [query, line] of cases) {
    const { page, context } = await openPage(browser, site, query);
    assert.equal(await waitForStatus(page), 2, query);
    // 80 columns a row: a longer line goes on on the next.
    const rows = await screenRows(page, { trim: false });
    const used = Math.ceil(line.length / 80);
    assert.equal(rows.slice(0, used).join('').trimEnd(), line, query);
    assert.equal(rows[used].trim(), '', query);
    assert.equal(Buffer.from((await run(page)).stderr).toString(), `${line}\n`);
    await context.close();
  }
});

test('?NO87=text prints the text before the prompt; ?NO87= prints nothing', async () => {
  const text = await dialogue({ query: '?NO87=text', environment: { NO87: 'text' }, typed: ['1 1 0 1'] });
  assert.deepEqual(text.rows.slice(0, 2), ['text', prompt]);
  const leading = await dialogue({ query: '?NO87=%20%20two%20words', environment: { NO87: '  two words' }, typed: ['1 1 0 1'] });
  assert.deepEqual(leading.rows.slice(0, 2), ['two words', prompt]);
  const empty = await dialogue({ query: '?NO87=', typed: ['1 1 0 1'] });
  assert.equal(empty.rows[0], prompt);
});

test('terminal commands in an address reach the program as bytes and show as characters', async () => {
  // Clear the screen, red, a window title, a link: none of them obeyed.
  const text = '\x1b[2J\x1b[31mred\x1b]0;title\x07\x1b]8;;http://example.invalid/\x07link';
  const { rows } = await dialogue({
    query: `?NO87=${encodeURIComponent(text)}`,
    environment: { NO87: text },
    typed: ['1 1 0 1'],
  });
  assert.deepEqual(rows.slice(0, 2), ['←[2J←[31mred←]0;title←]8;;http://example.invalid/link', prompt]);
});

test('the line input: four lines, Backspace, and a tab read as the native program reads them', async () => {
  const { page, context } = await openPage(browser, site);
  await page.keyboard.type('-29');
  await page.keyboard.press('Backspace');
  await page.keyboard.press('Enter');
  for (const line of ['1.5', '-1.25']) await typeLine(page, line);
  await page.keyboard.press('Tab');
  await typeLine(page, '1.25');
  await waitForState(page, 'waiting');
  await page.keyboard.press('Escape');
  assert.equal(await waitForStatus(page), 0);
  assert.equal((await screenRows(page))[0], ' Input values:   -2.000000   1.500000  -1.250000   1.250000');
  await context.close();
});

test('Ctrl-Z ends the input: the bounds not read stay zero, as natively', async () => {
  const native = await runNative('1 2\x1a 3 4\n');
  const { page, context } = await openPage(browser, site);
  await page.keyboard.type('1 2');
  await page.keyboard.press('Control+Z');
  const status = await waitForStatus(page);
  assert.equal(status, native.status);
  assert.equal(Buffer.from((await run(page)).stdout).toString('latin1'), native.stdout.toString('latin1'));
  assert.deepEqual((await screenRows(page)).slice(0, 4), [prompt, '1 2^Z', '', ' Illegal data']);
  await context.close();
});

test('Ctrl-C at the prompt ends the program as the interrupt key does', async () => {
  const { page, context } = await openPage(browser, site);
  await page.keyboard.type('1 2');
  await page.keyboard.press('Control+C');
  assert.equal(await waitForStatus(page), 130);
  assert.deepEqual((await screenRows(page)).slice(0, 2), [prompt, '1 2^C']);
  assert.equal(await page.textContent('#status'), 'exit status 130');
  await context.close();
});

test('Ctrl-C while the picture is drawn ends the program and leaves the picture', async () => {
  // A view inside the set, which plots no pixel at all, computed by the
  // program alone, so that it takes long enough (a quarter of a second and
  // more) for the key to come while it is drawn; with the page's workers it
  // may be over first (workers.test.mjs has Ctrl-C while they compute).
  const { page, context } = await openPage(browser, site, '?MANDELVIEW_THREADS=1');
  await typeLine(page, '-0.1 0.1 -0.1 0.1');
  await waitForState(page, 'drawing');
  await page.keyboard.press('Control+C');
  assert.equal(await waitForStatus(page), 130);
  assert.ok(await page.isVisible('#picture'), 'the picture stays');
  assert.equal((await run(page)).timings.pictureComplete, undefined);
  await context.close();
});
