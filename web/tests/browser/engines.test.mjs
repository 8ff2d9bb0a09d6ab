// The page's exactness and its dialogue in Firefox and in WebKit, against
// the native program: the example, the overflow part way through and the
// view inside the set, every index and every canvas pixel; illegal data and
// the line input; and the program's code fetched once in each engine.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { startServer } from '../../serve.mjs';
import { launchFirefox, launchWebKit } from '../support/engines.mjs';
import { runNative } from '../support/native.mjs';

const prompt = ' Enter: Min X  Max X  Min Y  Max Y;   Example -2 1.5 -1.25 1.25';

// In the page: the run's state, and the screen as the tests read it.
const stateOf = () => window.mandelview?.run?.state ?? null;
const ended = () => window.mandelview?.run?.state === 'ended' && document.getElementById('status').textContent !== '';
const runOf = () => {
  const { run } = window.mandelview;
  return { status: run.status, stdout: run.stdout, stderr: run.stderr };
};
const rowsOf = () =>
  new Promise((resolve) =>
    window.mandelview.textScreen.terminal.write('', () =>
      requestAnimationFrame(() =>
        requestAnimationFrame(() =>
          resolve([...document.querySelectorAll('#text .xterm-rows > div')].map((row) => row.textContent.replace(/\u00a0/g, ' ').trimEnd())),
        ),
      ),
    ),
  );
// The screen's indices and the canvas's RGBA, in base64.
const pictureOf = () => {
  const base64 = (bytes) => {
    let text = '';
    for (let at = 0; at < bytes.length; at += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(at, at + 0x8000));
    return btoa(text);
  };
  const canvas = document.getElementById('picture');
  const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  return { indices: base64(window.mandelview.picture.contents().indices), rgba: base64(new Uint8Array(rgba.buffer)) };
};

async function until(session, check, what) {
  const deadline = Date.now() + 60_000;
  while (!(await session.evaluate(check))) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

async function expectNativePicture(session, native) {
  const shown = await session.evaluate(pictureOf);
  const indices = Buffer.from(shown.indices, 'base64');
  const rgba = Buffer.from(shown.rgba, 'base64');
  assert.ok(indices.equals(native.picture.indices), 'the indices differ from the native picture');
  let differing = 0;
  for (let pixel = 0; pixel < indices.length; ++pixel) {
    const colour = native.picture.palette.subarray(3 * indices[pixel], 3 * indices[pixel] + 3);
    if (!rgba.subarray(4 * pixel, 4 * pixel + 3).equals(colour) || rgba[4 * pixel + 3] !== 255) differing += 1;
  }
  assert.equal(differing, 0, 'canvas pixels differ from the native colours');
}

for (const launch of [launchFirefox, launchWebKit]) {
  describe(launch.name.replace('launch', ''), () => {
    let engine;
    let site;
    const answers = [];

    before(async () => {
      [engine, site] = await Promise.all([launch(), startServer({ root: process.env.MANDELVIEW_SITE, port: 0 })]);
      site.server.on('request', (request, response) => {
        response.on('finish', () => answers.push([request.url, response.statusCode]));
      });
    });

    after(async () => {
      await engine?.close();
      site?.server.close();
    });

    // One run typed line by line, against the native program.
    async function dialogue(lines, { query = '', keep } = {}) {
      const native = await runNative(lines.map((line) => `${line}\n`).join(''));
      const session = await engine.open(new URL(query, site.url).href);
      try {
        await until(session, () => window.mandelview?.run?.state === 'reading', 'the prompt');
        for (const line of lines) {
          await session.type(line);
          await session.press('Enter');
        }
        if (native.status === 0 || native.status === 132) {
          await until(session, () => ['waiting', 'ended'].includes(window.mandelview.run.state), 'the picture');
          await expectNativePicture(session, native);
          if (native.status === 0) await session.press('x');
        }
        await until(session, ended, 'the end');
        const result = await session.evaluate(runOf);
        assert.equal(result.status, native.status);
        assert.equal(Buffer.from(result.stdout).toString('latin1'), native.stdout.toString('latin1'));
        assert.equal(Buffer.from(result.stderr).toString('latin1'), native.stderr.toString('latin1'));
        const rows = await session.evaluate(rowsOf);
        await keep?.(session);
        assert.deepEqual(session.errors, []);
        return rows;
      } finally {
        await session.close();
      }
    }

    test('the first visit fetches the program once', async () => {
      const session = await engine.open(site.url);
      try {
        await until(session, () => window.mandelview?.run?.state === 'reading', 'the prompt');
        // The service worker, where the engine runs one, has cached the site.
        await session.evaluate(() =>
          'serviceWorker' in navigator
            ? Promise.race([navigator.serviceWorker.ready, new Promise((resolve) => setTimeout(resolve, 5000))]).then(() => true)
            : true,
        );
        const full = answers.filter(([url, status]) => url.endsWith('/mandelview.wasm') && status === 200);
        assert.equal(full.length, 1, JSON.stringify(answers));
      } finally {
        await session.close();
      }
    });

    test('the example: every index and canvas pixel, the echo, status 0', async () => {
      const rows = await dialogue(['-2 1.5 -1.25 1.25']);
      assert.equal(rows[0], ' Input values:   -2.000000   1.500000  -1.250000   1.250000');
    });

    test('an overflow part way through: the partial picture and the report', async () => {
      const rows = await dialogue(['-2 1e155 -1 1']);
      assert.deepEqual(rows.slice(2, 5), ['', 'run-time error M6104: MATH', '- floating-point error: overflow']);
    });

    test('a view inside the set, typed on four lines', async () => {
      const rows = await dialogue(['-0.1', '0.1', '-0.1', '0.1']);
      assert.equal(rows[0], ' Input values:   -0.100000   0.100000  -0.100000   0.100000');
    });

    test('zoom by the wheel about the pointer and by + and -, each picture exact; Tab does not end the wait', async () => {
      const session = await engine.open(site.url);
      try {
        await until(session, () => window.mandelview?.run?.state === 'reading', 'the prompt');
        await session.type('-2 1.5 -1.25 1.25');
        await session.press('Enter');
        await until(session, () => window.mandelview.run.state === 'waiting', 'the picture');
        const zooms = [
          ['the wheel', 1.75, async () => {
            const point = await session.evaluate(() => {
              const box = document.getElementById('picture').getBoundingClientRect();
              return { x: box.left + (box.width * 100.4) / 320, y: box.top + (box.height * 62.4) / 200 };
            });
            await session.wheel(point.x, point.y, -100);
          }],
          ['+', 0.875, () => session.press('+')],
          ['-', 1.75, () => session.press('-')],
        ];
        // Each by two: the width of the view after it.
        for (const [what, width, zoom] of zooms) {
          await session.evaluate(() => {
            window.before = window.mandelview.run;
            document.getElementById('picture').focus();
          });
          await zoom();
          await until(session, () => window.mandelview.run !== window.before && window.mandelview.run.state === 'waiting', `the picture after ${what}`);
          const typed = Buffer.from(await session.evaluate(() => window.mandelview.run.input)).toString('latin1');
          assert.equal(typed.trimEnd().split(' ').length, 4, `${what}: ${typed}`);
          const native = await runNative(typed);
          assert.equal(native.status, 0, typed);
          await expectNativePicture(session, native);
          const [minX, maxX] = await session.evaluate(() => window.mandelview.run.view);
          assert.ok(Math.abs(maxX - minX - width) < 1e-9, `${what}: ${maxX - minX} wide`);
        }
        await session.evaluate(() => {
          window.before = window.mandelview.run;
          document.getElementById('picture').focus();
        });
        await session.press('Tab');
        assert.deepEqual(await session.evaluate(() => [window.mandelview.run === window.before, window.mandelview.run.state, document.activeElement.id]), [true, 'waiting', 'example']);
        assert.deepEqual(session.errors, []);
      } finally {
        await session.close();
      }
    });

    test('illegal data, and NO87 from the address', async () => {
      const rows = await dialogue(['1 1 0 1'], { query: '?NO87=' });
      assert.deepEqual(rows.slice(0, 4), [prompt, '1 1 0 1', '', ' Illegal data']);
    });
  });
}
