// The browser tests' temporary folders (tests/support/temporary.mjs), seen
// from outside through node processes that import the module: their run
// folder goes when they exit, passed or failed; a killed one's goes with the
// next process, a live one's never.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { once } from 'node:events';
import { after, test } from 'node:test';

import { temporaryFolder } from '../support/temporary.mjs';

const moduleUrl = new URL('../support/temporary.mjs', import.meta.url).href;

// Whatever a failed test left running.
const children = [];
after(() => {
  for (const child of children) if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
});

// A node process that imports the module with TMPDIR at root, makes a folder
// with a file in it, prints its run folder, TMPDIR and the folder as one JSON
// line, then ends as told: 'pass', 'fail' (an uncaught error) or 'wait' (until
// its input ends).
function startChild(root, end) {
  const script = `
    import { writeFileSync } from 'node:fs';
    import { runFolder, temporaryFolder } from ${JSON.stringify(moduleUrl)};
    const folder = await temporaryFolder();
    writeFileSync(folder + '/file', 'kept');
    console.log(JSON.stringify({ runFolder, tmpdir: process.env.TMPDIR, folder }));
    if (${JSON.stringify(end)} === 'fail') throw new Error('the failure planted to show the folder going all the same');
    if (${JSON.stringify(end)} === 'wait') process.stdin.resume();
  `;
  const child = spawn(process.execPath, ['--input-type=module', '-e', script], {
    env: { ...process.env, TMPDIR: root },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  children.push(child);
  const reported = new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (bytes) => {
      out += bytes;
      if (out.includes('\n')) resolve(JSON.parse(out.slice(0, out.indexOf('\n'))));
    });
    child.on('error', reject);
    child.on('close', () => reject(new Error(`the child reported nothing: ${out}`)));
  });
  child.stderr.resume();
  const ended = once(child, 'close');
  return { child, reported, ended };
}

test('a run folder lies under TMPDIR, is the TMPDIR of what the process starts, and goes when it ends', async () => {
  const root = await temporaryFolder();
  for (const [end, code] of [
    ['pass', 0],
    ['fail', 1],
  ]) {
    const { reported, ended } = startChild(root, end);
    const report = await reported;
    assert.equal(path.dirname(report.runFolder), root);
    assert.match(path.basename(report.runFolder), /^mandelview-web-tests-/);
    assert.equal(report.tmpdir, report.runFolder);
    assert.equal(path.dirname(report.folder), report.runFolder);
    const [exitCode] = await ended;
    assert.equal(exitCode, code, end);
    assert.deepEqual(readdirSync(root), [], end);
  }
});

test("a killed process's run folder goes with the next one, a live one's stays", async () => {
  const root = await temporaryFolder();
  const live = startChild(root, 'wait');
  const liveReport = await live.reported;
  const killed = startChild(root, 'wait');
  const killedReport = await killed.reported;
  killed.child.kill('SIGKILL');
  await killed.ended;
  assert.deepEqual(readdirSync(root).sort(), [liveReport.runFolder, killedReport.runFolder].map((f) => path.basename(f)).sort());

  const next = startChild(root, 'pass');
  await next.reported;
  await next.ended;
  assert.deepEqual(readdirSync(root), [path.basename(liveReport.runFolder)]);
  assert.ok(existsSync(path.join(liveReport.folder, 'file')));

  live.child.stdin.end();
  const [exitCode] = await live.ended;
  assert.equal(exitCode, 0);
  assert.deepEqual(readdirSync(root), []);
});
