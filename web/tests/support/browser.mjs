// The page in a real browser: Debian's Chromium (or whichever the setting
// MANDELVIEW_CHROMIUM or the PATH names), headless, driven by playwright-core,
// against the built site (MANDELVIEW_SITE) served on the loopback address.
// The browser's profile lies in the test process's run folder
// (temporary.mjs), which goes when the process ends, however the browser
// ends.
import assert from 'node:assert/strict';
import { accessSync, constants } from 'node:fs';
import path from 'node:path';
import { after, before } from 'node:test';

import { chromium } from 'playwright-core';

import { startServer } from '../../serve.mjs';
import { temporaryRoot } from './temporary.mjs';

// The program the setting names, or the first of names on the PATH; what
// says what it is when there is none.
export function findExecutable(names, setting, what) {
  if (process.env[setting]) return process.env[setting];
  for (const folder of (process.env.PATH ?? '').split(path.delimiter)) {
    for (const name of names) {
      const candidate = path.join(folder, name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  throw new Error(`no ${what} on the PATH; ${setting} can name one`);
}

export function findChromium() {
  return findExecutable(['chromium', 'chromium-browser', 'google-chrome'], 'MANDELVIEW_CHROMIUM', 'Chromium');
}

// Without the background services, which this machine's closed network
// refuses; the sandbox off only for root, where Chromium will not start with it.
// Chromium keeps the temporary folder the tests were given, as the socket it
// makes in there must have a short path; it removes what it made there when
// it closes.
export async function launchBrowser() {
  return chromium.launch({
    executablePath: findChromium(),
    headless: true,
    env: { ...process.env, TMPDIR: temporaryRoot },
    chromiumSandbox: process.getuid?.() !== 0,
    args: [
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

export async function startSite() {
  const root = process.env.MANDELVIEW_SITE;
  if (!root) throw new Error('MANDELVIEW_SITE names no built site');
  return startServer({ root, port: 0 });
}

// A page of the site with the query string given, in a context of its own
// (a desktop's window unless options say otherwise: a phone's, say); every
// request it makes is kept, to show that none leaves the site.
export async function openPage(browser, site, query = '', options = {}) {
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1024, height: 800 }, ...options });
  const page = await context.newPage();
  const requests = [];
  const errors = [];
  page.on('request', (request) => requests.push(request.url()));
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(new URL(query, site.url).href);
  await waitForState(page, 'reading', 'ended');
  return { page, context, requests, errors };
}

export function waitForState(page, ...states) {
  return page.waitForFunction((wanted) => wanted.includes(window.mandelview?.run?.state), states, {
    polling: 10,
    timeout: 60_000,
  });
}

export async function waitForStatus(page) {
  await waitForState(page, 'ended');
  await page.waitForFunction(() => document.getElementById('status').textContent !== '');
  return page.evaluate(() => window.mandelview.run.status);
}

// The text screen's rows as the DOM renderer shows them, trailing blanks cut
// unless asked to keep them.
export async function screenRows(page, { trim = true } = {}) {
  // Everything written parsed, then the renderer's next frame drawn.
  await page.evaluate(
    () =>
      new Promise((resolve) =>
        window.mandelview.textScreen.terminal.write('', () =>
          requestAnimationFrame(() => requestAnimationFrame(resolve)),
        ),
      ),
  );
  const rows = await page.evaluate(() =>
    [...document.querySelectorAll('#text .xterm-rows > div')].map((row) => row.textContent.replace(/\u00a0/g, ' ')),
  );
  return trim ? rows.map((row) => row.trimEnd()) : rows;
}

export async function typeLine(page, text) {
  await page.keyboard.type(text);
  await page.keyboard.press('Enter');
}

export async function run(page) {
  return page.evaluate(() => {
    const { run } = window.mandelview;
    return {
      state: run.state,
      status: run.status,
      stdout: run.stdout,
      stderr: run.stderr,
      timings: run.timings,
      pictureShown: run.pictureShown,
      presents: run.presents,
    };
  });
}

// The screen's 64,000 colour indices and 768 DAC bytes as the program holds them.
export async function screenContents(page) {
  const contents = await page.evaluate(() => {
    const got = window.mandelview.picture.contents();
    return got && { indices: [...got.indices], dac: [...got.dac] };
  });
  return contents && { indices: Buffer.from(contents.indices), dac: Buffer.from(contents.dac) };
}

// The canvas's backing store, 320 x 200 RGBA.
export async function canvasPixels(page) {
  const rgba = await page.evaluate(() => {
    const canvas = document.getElementById('picture');
    return [...canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data];
  });
  return Buffer.from(rgba);
}

export function foreignRequests(requests, site) {
  return requests.filter((url) => !url.startsWith(site.url) && !url.startsWith('blob:') && !url.startsWith('data:'));
}

// The picture the page shows, as indices and as canvas colours, is the one
// the native program left (runNative's picture): each pixel in the colour the
// native snapshot's palette gives its index. Returns the page's screen.
export async function expectNativePicture(page, native) {
  const contents = await screenContents(page);
  assert.equal(contents.indices.length, 320 * 200);
  assert.ok(contents.indices.equals(native.picture.indices), 'the indices differ from the native picture');
  const rgba = await canvasPixels(page);
  const palette = native.picture.palette;
  for (let pixel = 0; pixel < contents.indices.length; ++pixel) {
    const index = contents.indices[pixel];
    const shown = rgba.subarray(4 * pixel, 4 * pixel + 4);
    const expected = [...palette.subarray(3 * index, 3 * index + 3), 255];
    if (!shown.equals(Buffer.from(expected))) {
      assert.fail(`pixel (${pixel % 320}, ${Math.floor(pixel / 320)}) shows ${[...shown]}, not ${expected}`);
    }
  }
  return contents;
}

// One browser and the site for all the tests of a file, started before them
// and stopped after them: { browser, site } once they have started.
export function sharedBrowserAndSite() {
  const shared = {};
  before(async () => {
    [shared.browser, shared.site] = await Promise.all([launchBrowser(), startSite()]);
  });
  after(async () => {
    await shared.browser?.close();
    shared.site?.server.close();
  });
  return shared;
}
