// Pictures that the arithmetic decides, in the page against the native
// program's software path: a trap part way through, a deep zoom and a view of
// subnormal numbers, each index for index.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import {
  expectNativePicture,
  launchBrowser,
  openPage,
  run,
  screenContents,
  screenRows,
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

test('an overflow part way through: the report, status 132 and the partial picture as natively', async () => {
  // Columns from about 43 on lie beyond 1.34e154, where |z|^2 overflows.
  const bounds = '-2 1e155 -1 1';
  const native = await runNative(`${bounds}\n`);
  assert.equal(native.status, 132);
  const { page, context } = await openPage(browser, site);
  await typeLine(page, bounds);
  assert.equal(await waitForStatus(page), 132);
  const result = await run(page);
  assert.equal(Buffer.from(result.stderr).toString('latin1'), native.stderr.toString('latin1'));
  assert.equal(Buffer.from(result.stderr).toString('latin1'), '\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n');
  assert.ok(native.picture.indices.some((index) => index !== 0), 'the native picture is partial, not empty');
  await expectNativePicture(page, native);
  // The picture stays, and the report shows on the text screen under it.
  assert.ok(await page.isVisible('#picture'));
  assert.ok(await page.isVisible('#text .xterm-rows'));
  const rows = await screenRows(page);
  assert.deepEqual(rows.slice(2, 5), ['', 'run-time error M6104: MATH', '- floating-point error: overflow']);
  assert.equal(await page.textContent('#status'), 'exit status 132');
  await context.close();
});

test('an infinite bound: the invalid-operation report and status 129 before any pixel', async () => {
  const native = await runNative('-1e400 1 -1 1\n');
  const { page, context } = await openPage(browser, site);
  await typeLine(page, '-1e400 1 -1 1');
  assert.equal(await waitForStatus(page), native.status);
  assert.equal(native.status, 129);
  assert.equal(Buffer.from((await run(page)).stderr).toString('latin1'), native.stderr.toString('latin1'));
  assert.ok((await screenContents(page)).indices.every((index) => index === 0));
  await context.close();
});

const views = [
  ['a deep zoom, 1e-14 wide', '-0.743643887037151 -0.743643887037137 0.131825904205311 0.131825904205322'],
  ['subnormal coordinates', '-1e-310 1e-310 -1e-310 1e-310'],
  ['steps below the spacing of doubles', '1 1.0000000000000002 -1 1'],
];
for (const [name, bounds] of views) {
  test(`${name}: the native software path's picture`, async () => {
    const native = await runNative(`${bounds}\n`);
    assert.equal(native.status, 0);
    const { page, context } = await openPage(browser, site);
    await typeLine(page, bounds);
    await waitForState(page, 'waiting');
    await expectNativePicture(page, native);
    await page.keyboard.press('Enter');
    assert.equal(await waitForStatus(page), 0);
    assert.equal(Buffer.from((await run(page)).stdout).toString('latin1'), native.stdout.toString('latin1'));
    await context.close();
  });
}
