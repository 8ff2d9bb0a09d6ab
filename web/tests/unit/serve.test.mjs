// The site's server: the compressed copy a request accepts best, "not
// modified" for what a browser has, and a file that cannot be read or goes
// away failing that request alone.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { chmod, mkdir, rm, unlink, writeFile } from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, brotliDecompressSync, gunzipSync, gzipSync } from 'node:zlib';

import { acceptedEncodings, startServer } from '../../serve.mjs';
import { temporaryFolder } from '../support/temporary.mjs';

const serverScript = fileURLToPath(new URL('../../serve.mjs', import.meta.url));
const script = Buffer.from('console.log("the page");\n'.repeat(200));
let folder;

before(async () => {
  folder = await temporaryFolder('serve-');
  await writeFile(path.join(folder, 'index.html'), '<!doctype html><title>page</title>\n');
  await writeFile(path.join(folder, 'app.js'), script);
  await writeFile(path.join(folder, 'app.js.br'), brotliCompressSync(script));
  await writeFile(path.join(folder, 'app.js.gz'), gzipSync(script));
  await writeFile(path.join(folder, 'plain.css'), 'body { color: red; }\n');
});

after(async () => {
  await rm(folder, { recursive: true, force: true });
});

// One request; the whole body, unless pause is given: then it is called once
// the first bytes are in, and the rest is read when it has returned.
function get(url, { method = 'GET', headers = {}, pause } = {}) {
  return new Promise((resolve, reject) => {
    const request = http.request(url, { method, headers, agent: false }, (response) => {
      const chunks = [];
      let paused = false;
      response.on('data', (chunk) => {
        chunks.push(chunk);
        if (pause && !paused) {
          paused = true;
          response.pause();
          Promise.resolve(pause()).then(() => response.resume(), reject);
        }
      });
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks) }));
      response.on('error', reject);
      response.on('aborted', () => resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks), aborted: true }));
    });
    request.on('error', reject);
    request.end();
  });
}

test('Accept-Encoding: the weights, the wildcard and refusals', () => {
  const cases = [
    ['br, gzip', ['br', 'gzip']],
    ['gzip, deflate, br, zstd', ['br', 'gzip']],
    ['gzip', ['gzip']],
    ['x-gzip', ['gzip']],
    ['gzip;q=1, br;q=0.5', ['gzip', 'br']],
    ['br;q=0, gzip', ['gzip']],
    ['*', ['br', 'gzip']],
    ['*;q=0.1, br;q=0', ['gzip']],
    ['identity', []],
    ['', []],
    [undefined, []],
    ['br;q=nonsense, GZIP', ['gzip']],
  ];
  for (const [header, names] of cases) {
    assert.deepEqual(acceptedEncodings(header).map((encoding) => encoding.name), names, header);
  }
});

test('the best compressed copy the request accepts, with Vary, and the file itself otherwise', async () => {
  const { server, url } = await startServer({ root: folder, port: 0 });
  try {
    const cases = [
      ['br, gzip', 'br', brotliDecompressSync],
      ['gzip', 'gzip', gunzipSync],
      ['gzip;q=1, br;q=0.5', 'gzip', gunzipSync],
      ['identity', undefined, (body) => body],
      ['', undefined, (body) => body],
    ];
    for (const [accepted, encoding, decode] of cases) {
      const response = await get(`${url}app.js`, { headers: { 'Accept-Encoding': accepted } });
      assert.equal(response.status, 200, accepted);
      assert.equal(response.headers['content-encoding'], encoding, accepted);
      assert.equal(response.headers.vary, 'Accept-Encoding', accepted);
      assert.equal(response.headers['content-type'], 'text/javascript; charset=utf-8', accepted);
      assert.equal(Number(response.headers['content-length']), response.body.length, accepted);
      assert.ok(decode(response.body).equals(script), accepted);
    }
    // HEAD says the same as GET, and sends nothing.
    const head = await get(`${url}app.js`, { method: 'HEAD', headers: { 'Accept-Encoding': 'br' } });
    assert.equal(head.headers['content-encoding'], 'br');
    assert.equal(head.body.length, 0);
    // A file without copies goes as it is, whatever is accepted.
    const plain = await get(`${url}plain.css`, { headers: { 'Accept-Encoding': 'br, gzip' } });
    assert.equal(plain.headers['content-encoding'], undefined);
    assert.equal(plain.body.toString(), 'body { color: red; }\n');
  } finally {
    server.close();
  }
});

test('a browser checking what it has gets "not modified", for the copy it was sent', async () => {
  const { server, url } = await startServer({ root: folder, port: 0 });
  try {
    const first = await get(`${url}app.js`, { headers: { 'Accept-Encoding': 'br' } });
    const again = await get(`${url}app.js`, { headers: { 'Accept-Encoding': 'br', 'If-None-Match': first.headers.etag } });
    assert.equal(again.status, 304);
    assert.equal(again.body.length, 0);
    // Another encoding is another copy: sent in full.
    const other = await get(`${url}app.js`, { headers: { 'Accept-Encoding': 'gzip', 'If-None-Match': first.headers.etag } });
    assert.equal(other.status, 200);
    assert.ok(gunzipSync(other.body).equals(script));
  } finally {
    server.close();
  }
});

test('If-None-Match: * is "not modified" for any file there is, and a 404 where there is none', async () => {
  const { server, url } = await startServer({ root: folder, port: 0 });
  try {
    for (const header of ['*', ' * ', '"nothing", *']) {
      const answer = await get(`${url}app.js`, { headers: { 'Accept-Encoding': 'br', 'If-None-Match': header } });
      assert.equal(answer.status, 304, header);
      assert.equal(answer.headers.etag !== undefined, true, header);
    }
    assert.equal((await get(`${url}missing.js`, { headers: { 'If-None-Match': '*' } })).status, 404);
    assert.equal((await get(`${url}app.js`, { headers: { 'If-None-Match': '"nothing"' } })).status, 200);
  } finally {
    server.close();
  }
});

test('a FIFO, a device and a folder in the site are answered at once, without opening them; the rest is served meanwhile', async () => {
  const fifo = path.join(folder, 'pipe.js');
  const device = path.join(folder, 'null.js');
  const inner = path.join(folder, 'inner.js');
  execFileSync('mkfifo', [fifo]);
  await mkdir(inner);
  // A character device where this process may make one (as root).
  let withDevice = true;
  try {
    execFileSync('mknod', [device, 'c', '1', '3'], { stdio: 'ignore' });
  } catch {
    withDevice = false;
  }
  const { server, url } = await startServer({ root: folder, port: 0 });
  try {
    // More than node's file-system threads: were any of them opened, the
    // FIFO's open would hold a thread until a writer came, and app.js would
    // wait behind them.
    const names = ['pipe.js', 'inner.js', ...(withDevice ? ['null.js'] : [])];
    const odd = await Promise.all(Array.from({ length: 8 }, (_, i) => get(`${url}${names[i % names.length]}`)));
    for (const answer of odd) assert.equal(answer.status, 404);
    const script = await get(`${url}app.js`);
    assert.equal(script.status, 200);
    assert.equal((await get(`${url}pipe.js`, { headers: { 'Accept-Encoding': 'br' } })).status, 404);
  } finally {
    server.close();
    await rm(fifo, { force: true });
    await rm(device, { force: true });
    await rm(inner, { recursive: true, force: true });
  }
});

test('a file removed while it is sent: that response completes, the next is a 404, the server goes on', async () => {
  const big = Buffer.alloc(16 * 1024 * 1024, 'x');
  const name = path.join(folder, 'big.txt');
  await writeFile(name, big);
  const logged = [];
  const { server, url } = await startServer({ root: folder, port: 0, log: (line) => logged.push(line) });
  try {
    const during = await get(`${url}big.txt`, { pause: () => unlink(name) });
    assert.equal(during.status, 200);
    assert.ok(during.body.equals(big), 'the response holds the file as it was opened');
    assert.equal((await get(`${url}big.txt`)).status, 404);

    // Removed and written again while many ask for it: each answer is the
    // whole file or a 404.
    const small = Buffer.from('present\n');
    let churning = true;
    const churn = (async () => {
      for (let round = 0; churning && round < 2000; ++round) {
        await writeFile(name, small);
        await unlink(name);
      }
    })();
    const answers = await Promise.all(Array.from({ length: 200 }, () => get(`${url}big.txt`)));
    churning = false;
    await churn;
    for (const answer of answers) {
      assert.ok(
        (answer.status === 200 && answer.body.equals(small)) || answer.status === 404,
        `${answer.status}: ${answer.body.length} bytes`,
      );
    }
    assert.equal((await get(`${url}index.html`)).status, 200);
    assert.deepEqual(logged, []);
  } finally {
    server.close();
  }
});

// The server as ./scripts/web starts it, in a process of its own; as root,
// without the capabilities by which root reads any file.
async function startServerProcess(root) {
  const command = process.getuid?.() === 0 ? 'setpriv' : process.execPath;
  const dropped = '-dac_override,-dac_read_search';
  const args = process.getuid?.() === 0
    ? [`--inh-caps=${dropped}`, `--bounding-set=${dropped}`, process.execPath, serverScript, root, '0']
    : [serverScript, root, '0'];
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  const stderr = [];
  child.stderr.on('data', (bytes) => stderr.push(bytes));
  const url = await new Promise((resolve, reject) => {
    let said = '';
    child.stdout.on('data', (bytes) => {
      said += bytes;
      const found = / at (http:\S+) /.exec(said);
      if (found) resolve(found[1]);
    });
    child.on('exit', (status) => reject(new Error(`the server ended with ${status}: ${Buffer.concat(stderr)}`)));
  });
  return {
    url,
    stderrLines: () => Buffer.concat(stderr).toString().split('\n').filter((line) => line !== ''),
    // The lines on stderr once there are count of them (the server writes
    // each before its answer, but the two arrive here on pipes of their own,
    // in either order), or as they stand after a few seconds.
    async stderrLinesOnceThere(count) {
      const lines = () => Buffer.concat(stderr).toString().split('\n').filter((line) => line !== '');
      const deadline = Date.now() + 5000;
      while (lines().length < count && Date.now() < deadline) {
        await new Promise((resolve) => {
          const arrived = () => {
            clearTimeout(timer);
            resolve();
          };
          const timer = setTimeout(() => {
            child.stderr.off('data', arrived);
            resolve();
          }, 50);
          child.stderr.once('data', arrived);
        });
      }
      return lines();
    },
    async stop() {
      child.kill();
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.on('exit', resolve)));
    },
  };
}

test('an unreadable file: a 500 and one line on stderr; an unreadable copy: the file itself; the server goes on', async () => {
  const secret = path.join(folder, 'secret.txt');
  await writeFile(secret, 'not for you\n');
  await chmod(secret, 0o000);
  await chmod(path.join(folder, 'app.js.br'), 0o000);
  const server = await startServerProcess(folder);
  try {
    const refused = await get(`${server.url}secret.txt`);
    assert.equal(refused.status, 500);
    assert.ok(!refused.body.toString().includes('not for you'));
    const fallback = await get(`${server.url}app.js`, { headers: { 'Accept-Encoding': 'br, gzip' } });
    assert.equal(fallback.status, 200);
    assert.equal(fallback.headers['content-encoding'], 'gzip');
    assert.ok(gunzipSync(fallback.body).equals(script));
    assert.equal((await get(`${server.url}index.html`)).status, 200);
    assert.equal((await get(`${server.url}secret.txt`)).status, 500);
    const lines = await server.stderrLinesOnceThere(3);
    assert.equal(lines.length, 3, lines.join('\n'));
    assert.match(lines[0], /^mandelview: \/secret\.txt: EACCES/);
    assert.match(lines[1], /^mandelview: \/app\.js: the br copy, passed over: EACCES/);
  } finally {
    await server.stop();
    await chmod(secret, 0o644);
    await chmod(path.join(folder, 'app.js.br'), 0o644);
  }
});
