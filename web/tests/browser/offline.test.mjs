// The page installed and offline: the manifest with the icons the program
// drew, installable as Chromium judges it; after one visit the page loads
// and draws exactly with no server at all, from a folder below the host's
// root; a new build is picked up on the next visit; the files arrive
// compressed and the program's code is fetched once.
import assert from 'node:assert/strict';
import { cp, readdir, readFile, rename, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { decode } from 'fast-png';

import { startServer } from '../../serve.mjs';
import { axeViolations } from '../support/accessibility.mjs';
import { expectNativePicture, launchBrowser, screenRows, typeLine, waitForState, waitForStatus } from '../support/browser.mjs';
import { nativeProgram, runNative } from '../support/native.mjs';
import { temporaryFolder } from '../support/temporary.mjs';

const example = '-2 1.5 -1.25 1.25';
const subpath = 'some/folder/mandelview/';
let browser;
let folder;

before(async () => {
  browser = await launchBrowser();
  folder = await temporaryFolder('offline-');
});

after(async () => {
  await browser?.close();
  await rm(folder, { recursive: true, force: true });
});

// A copy of the site of its own for each test, under the subpath of a
// folder; its root.
let copies = 0;
async function copySite() {
  copies += 1;
  const root = path.join(folder, String(copies));
  await cp(process.env.MANDELVIEW_SITE, path.join(root, subpath), { recursive: true });
  return root;
}

// A copy of the site served from the root of its folder; every answer kept
// as [path, status].
async function serve(root, port = 0) {
  const { server, url } = await startServer({ root, port });
  const answers = [];
  server.on('request', (request, response) => {
    response.on('finish', () => answers.push([request.url, response.statusCode]));
  });
  return {
    url: `${url}${subpath}`,
    port: server.address().port,
    answers,
    stop: () =>
      new Promise((resolve) => {
        server.close(resolve);
        server.closeAllConnections();
      }),
  };
}

async function whenWorkerControls(page) {
  await page.evaluate(async () => {
    await navigator.serviceWorker.ready;
    if (!navigator.serviceWorker.controller) {
      await new Promise((resolve) => navigator.serviceWorker.addEventListener('controllerchange', resolve, { once: true }));
    }
  });
}

const cacheNames = (page) => page.evaluate(() => caches.keys());

test('installable: the manifest, the icons the program drew, Chromium finds nothing missing', async () => {
  const site = await serve(await copySite());
  const context = await browser.newContext();
  const page = await context.newPage();
  try {
    await page.goto(site.url);
    await waitForState(page, 'reading');
    await whenWorkerControls(page);
    const manifest = await (await page.request.get(`${site.url}manifest.webmanifest`)).json();
    assert.equal(manifest.name, 'mandelview');
    assert.equal(manifest.display, 'standalone');
    assert.equal(manifest.start_url, './');
    assert.deepEqual(
      manifest.icons.map((icon) => `${icon.sizes}${icon.purpose ? ` ${icon.purpose}` : ''}`),
      ['48x48', '128x128', '192x192', '256x256', '512x512', '512x512 maskable'],
    );
    // The screenshots, and the maskable icon: the picture drawn, inside the
    // middle 80 % every mask keeps, on black.
    assert.deepEqual(
      manifest.screenshots.map((shot) => `${shot.form_factor} ${shot.sizes}`),
      ['wide 1280x800', 'narrow 720x1280'],
    );
    for (const shot of manifest.screenshots) {
      const png = decode(await (await page.request.get(new URL(shot.src, site.url).href)).body());
      assert.equal(`${png.width}x${png.height}`, shot.sizes, shot.src);
    }
    const maskable = decode(await (await page.request.get(`${site.url}icon-maskable-512.png`)).body());
    const at = (x, y) => [...maskable.data.subarray((y * 512 + x) * maskable.channels, (y * 512 + x) * maskable.channels + 3)];
    assert.deepEqual(at(0, 0), [0, 0, 0]);
    assert.deepEqual(at(256, 256), [0, 0, 0], 'the set\'s inside at the middle');
    assert.notDeepEqual(at(70, 256), [0, 0, 0], 'the picture reaches out to the safe zone');
    // A link's preview: its title, words and picture.
    const preview = await page.evaluate(() =>
      Object.fromEntries([...document.querySelectorAll('meta[property^="og:"], meta[name^="twitter:"]')].map((meta) => [meta.getAttribute('property') ?? meta.name, meta.content])),
    );
    assert.equal(preview['og:title'], 'mandelview');
    assert.equal(preview['og:image'], 'screenshot-wide.png');
    assert.equal(preview['twitter:card'], 'summary_large_image');
    assert.ok((await page.request.get(new URL(preview['og:image'], site.url).href)).ok());
    for (const icon of manifest.icons.filter((each) => !each.purpose)) {
      const bytes = await (await page.request.get(new URL(icon.src, site.url).href)).body();
      const png = decode(bytes);
      assert.equal(`${png.width}x${png.height}`, icon.sizes);
      // The desktop's icon of the same size, drawn by the native program, where
      // that build has drawn them: the same file.
      const size = png.width;
      const desktop = path.resolve(nativeProgram(), `../../packaging/icons/hicolor/${size}x${size}/apps/mandelview.png`);
      const desktopBytes = await readFile(desktop).catch(() => null);
      if (desktopBytes) assert.ok(bytes.equals(desktopBytes), `icon ${icon.sizes} differs from ${desktop}`);
    }
    const session = await context.newCDPSession(page);
    const { errors } = await session.send('Page.getAppManifest');
    assert.deepEqual(errors, []);
    const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
    // The test's profile is a private one, where nothing is installed.
    assert.deepEqual(installabilityErrors.filter((error) => error.errorId !== 'in-incognito'), []);
  } finally {
    await context.close();
    await site.stop();
  }
});

test('offline after one visit, from a folder below the root; a new build on the next visit', async () => {
  const native = await runNative(`${example}\n`);
  const copy = await copySite();
  let site = await serve(copy);
  const context = await browser.newContext();
  const page = await context.newPage();
  try {
    await page.goto(site.url);
    await waitForState(page, 'reading');
    await whenWorkerControls(page);
    const firstCaches = await cacheNames(page);
    assert.equal(firstCaches.length, 1);
    // Everything came once in full: what the worker kept, it checked.
    const full = site.answers.filter(([, status]) => status === 200).map(([url]) => url);
    assert.equal(full.filter((url) => url.endsWith('/mandelview.wasm')).length, 1, full.join('\n'));

    // No server, no network.
    await site.stop();
    await context.setOffline(true);
    await page.reload();
    await waitForState(page, 'reading');
    await typeLine(page, example);
    await waitForState(page, 'waiting');
    await expectNativePicture(page, native);
    await page.keyboard.press('x');
    assert.equal(await waitForStatus(page), 0);
    // The page's settings and any other query string, from the same cache.
    await page.goto(`${site.url}?NO87=offline`);
    await waitForState(page, 'reading');
    assert.equal((await screenRows(page))[0], 'offline');

    // A new build: another page, another worker (its version).
    const root = path.join(copy, subpath);
    const index = await readFile(path.join(root, 'index.html'), 'utf8');
    await writeFile(path.join(root, 'index.html'), index.replace('<title>', '<meta name="build" content="second">\n<title>'));
    const worker = await readFile(path.join(root, 'sw.js'), 'utf8');
    const version = firstCaches[0].split(' ').at(-1);
    assert.ok(worker.includes(version), `the worker names its version ${version}`);
    await writeFile(path.join(root, 'sw.js'), worker.replaceAll(version, '0123456789abcdef'));
    for (const suffix of ['.br', '.gz']) {
      await rm(path.join(root, `index.html${suffix}`));
      await rm(path.join(root, `sw.js${suffix}`));
    }
    site = await serve(copy, site.port);
    await context.setOffline(false);
    await page.goto(site.url);
    await waitForState(page, 'reading');
    for (let tries = 0; ; ++tries) {
      const names = await cacheNames(page);
      if (names.length === 1 && names[0].endsWith(' 0123456789abcdef')) break;
      if (tries === 100) assert.fail(`the new build's cache did not replace the old one: ${names} ${JSON.stringify(site.answers)}`);
      await page.waitForTimeout(100);
    }
    await page.goto(site.url);
    await waitForState(page, 'reading');
    assert.equal(await page.getAttribute('meta[name="build"]', 'content'), 'second');
  } finally {
    await context.close();
    await site.stop();
  }
});

test('a tab open across a new build: its own build\'s files, and word that the new one is ready, with Reload', async () => {
  const native = await runNative(`${example}\n`);
  const copy = await copySite();
  const site = await serve(copy);
  const context = await browser.newContext();
  const page = await context.newPage();
  try {
    // More workers than the page makes as the first prompt shows: the rest
    // are made, and load their script, as the picture starts.
    await page.goto(`${site.url}?MANDELVIEW_THREADS=32`);
    await waitForState(page, 'reading');
    await whenWorkerControls(page);
    assert.ok(await page.isHidden('#new-version-said'));
    // A new build deployed while the tab waits at the prompt: the workers'
    // files under new names, the old ones gone, another service worker.
    const root = path.join(copy, subpath);
    let worker = await readFile(path.join(root, 'sw.js'), 'utf8');
    const version = (await cacheNames(page))[0].split(' ').at(-1);
    worker = worker.replaceAll(version, 'fedcba9876543210');
    const renamed = [];
    for (const name of await readdir(root)) {
      const named = /^(columns-worker|columns-dealer|mandelview-columns)\.([0-9a-f]{16})(\.js|\.wasm)$/.exec(name);
      if (!named) continue;
      const newName = `${named[1]}.0123456789abcdef${named[3]}`;
      await rename(path.join(root, name), path.join(root, newName));
      for (const suffix of ['.br', '.gz']) await rm(path.join(root, `${name}${suffix}`), { force: true });
      worker = worker.replaceAll(name, newName);
      renamed.push(newName);
    }
    assert.equal(renamed.length, 3);
    await writeFile(path.join(root, 'sw.js'), worker);
    for (const suffix of ['.br', '.gz']) await rm(path.join(root, `sw.js${suffix}`));
    await page.evaluate(() => navigator.serviceWorker.getRegistration().then((registration) => registration.update()));
    await page.waitForSelector('#new-version-said', { state: 'visible' });
    assert.match(await page.textContent('#new-version'), /A new version of mandelview is ready/);
    assert.deepEqual(await axeViolations(page), []);
    // The old tab's run goes on with its own build: none of the new build's
    // files, and the same picture (the parts of workers that cannot load
    // are the program's own).
    const before = site.answers.length;
    await typeLine(page, example);
    await waitForState(page, 'waiting');
    await expectNativePicture(page, native);
    const loaded = site.answers.slice(before).map(([url]) => url);
    assert.ok(loaded.every((url) => !renamed.some((name) => url.endsWith(name))), loaded.join(' '));
    await page.keyboard.press('x');
    assert.equal(await waitForStatus(page), 0);
    // Reload: the new build, the same view, and no word of it any more.
    await Promise.all([page.waitForEvent('load'), page.click('#reload')]);
    // The address keeps the view, which the new page draws again.
    await waitForState(page, 'waiting');
    assert.ok(await page.isHidden('#new-version-said'));
    assert.ok((await cacheNames(page)).some((name) => name.endsWith(' fedcba9876543210')));
  } finally {
    await context.close();
    await site.stop();
  }
});

test('the files arrive compressed, each as the best the browser accepts', async () => {
  const site = await serve(await copySite());
  const context = await browser.newContext();
  const page = await context.newPage();
  const encodings = new Map();
  page.on('response', (response) => {
    const name = new URL(response.url()).pathname.split('/').pop();
    encodings.set(name, response.headers()['content-encoding']);
  });
  try {
    await page.goto(site.url);
    await waitForState(page, 'reading');
    for (const name of ['', 'app.js', 'app.css', 'mandelview.wasm']) {
      assert.equal(encodings.get(name), 'br', name || 'the page');
    }
  } finally {
    await context.close();
    await site.stop();
  }
});
