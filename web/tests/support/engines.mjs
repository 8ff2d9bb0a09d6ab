// The page in the two other engines: Firefox (Debian's firefox-esr, driven
// by puppeteer-core over WebDriver BiDi, headless) and WebKit, the engine of
// every iPhone browser (Debian's WebKitGTK: webkit2gtk-driver's
// WebKitWebDriver with its MiniBrowser, driven by selenium-webdriver, on a
// private X server that is started and stopped here). Both behind one small
// interface:
//   engine.open(url) -> { evaluate(fn, arg), type(text), press(key), wheel(x, y, deltaY), close() }
//   engine.close()
// where key is 'Enter', 'Tab' or a single character, and wheel turns the
// mouse's wheel at a point of the page.
import { spawn } from 'node:child_process';
import { accessSync, constants, readdirSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';

import puppeteer from 'puppeteer-core';
import { Builder, Key } from 'selenium-webdriver';

import { findExecutable } from './browser.mjs';

export async function launchFirefox() {
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: findExecutable(['firefox-esr', 'firefox'], 'MANDELVIEW_FIREFOX', 'Firefox'),
    headless: true,
    protocol: 'webDriverBiDi',
  });
  return {
    name: 'Firefox',
    async open(url) {
      const page = await browser.newPage();
      const errors = [];
      page.on('pageerror', (error) => errors.push(error.message));
      await page.goto(url);
      return {
        errors,
        evaluate: (fn, arg) => page.evaluate(fn, arg),
        type: (text) => page.keyboard.type(text),
        press: (key) => page.keyboard.press(key),
        async wheel(x, y, deltaY) {
          await page.mouse.move(x, y);
          await page.mouse.wheel({ deltaY });
        },
        close: () => page.close(),
      };
    },
    close: () => browser.close(),
  };
}

// A process started here and ended by its id, waited for; ended too when
// this process ends, however it ends (setpriv's parent-death signal).
function started(command, args, options = {}) {
  const child = spawn('setpriv', ['--pdeathsig', 'TERM', '--', command, ...args], {
    stdio: ['ignore', 'ignore', 'pipe', ...(options.extra ?? [])],
    env: options.env,
  });
  const said = [];
  child.stderr.on('data', (bytes) => said.push(bytes));
  const exited = new Promise((resolve) => child.on('exit', resolve));
  return {
    child,
    said: () => Buffer.concat(said).toString(),
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      await exited;
    },
  };
}

// A free port on the loopback address, as the system picks one.
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function accepting(port, deadline) {
  for (;;) {
    const ok = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1', () => {
        socket.destroy();
        resolve(true);
      });
      socket.once('error', () => resolve(false));
    });
    if (ok) return;
    if (Date.now() > deadline) throw new Error(`nothing answers on port ${port}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Xvfb on a display number of its own choosing (-displayfd), which it says
// on the pipe it is given, listening on an abstract socket alone, which goes
// with it.
async function startXvfb() {
  const args = ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp', '-nolisten', 'unix', '-noreset'];
  const xvfb = started(findExecutable(['Xvfb'], 'MANDELVIEW_XVFB', 'Xvfb'), args, { extra: ['pipe'] });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.child.stdio[3].on('data', (bytes) => {
      text += bytes;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    xvfb.child.once('exit', (status) => reject(new Error(`Xvfb ended with ${status}: ${xvfb.said()}`)));
  });
  return { ...xvfb, display };
}

const webKitKeys = { Enter: Key.ENTER, Tab: Key.TAB };

// WebKitGTK's MiniBrowser, which the driver starts: in the library's folder
// of the host's multiarch triplet.
function miniBrowser() {
  if (process.env.MANDELVIEW_MINIBROWSER) return process.env.MANDELVIEW_MINIBROWSER;
  for (const triplet of readdirSync('/usr/lib')) {
    const candidate = path.join('/usr/lib', triplet, 'webkit2gtk-4.1', 'MiniBrowser');
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      // not here
    }
  }
  throw new Error("no WebKitGTK MiniBrowser under /usr/lib; MANDELVIEW_MINIBROWSER can name one");
}

export async function launchWebKit() {
  const xvfb = await startXvfb();
  let driverProcess;
  let driver;
  try {
    const port = await freePort();
    driverProcess = started(findExecutable(['WebKitWebDriver'], 'MANDELVIEW_WEBKIT_DRIVER', 'WebKitWebDriver'), [`--port=${port}`], {
      env: { ...process.env, DISPLAY: xvfb.display, WAYLAND_DISPLAY: '' },
    });
    await accepting(port, Date.now() + 20_000);
    driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({
        browserName: 'MiniBrowser',
        'webkitgtk:browserOptions': { binary: miniBrowser(), args: ['--automation'] },
      })
      .build();
  } catch (error) {
    await driverProcess?.stop();
    await xvfb.stop();
    throw error;
  }
  return {
    name: 'WebKit',
    async open(url) {
      await driver.get(url);
      return {
        errors: [],
        evaluate: (fn, arg) => driver.executeScript(`return (${fn}).apply(null, arguments)`, arg),
        type: (text) => driver.actions().sendKeys(text).perform(),
        press: (key) => driver.actions().sendKeys(webKitKeys[key] ?? key).perform(),
        wheel: (x, y, deltaY) => driver.actions().scroll(Math.round(x), Math.round(y), 0, deltaY).perform(),
        async close() {},
      };
    },
    async close() {
      try {
        await driver.quit();
      } finally {
        await driverProcess.stop();
        await xvfb.stop();
      }
    },
  };
}
