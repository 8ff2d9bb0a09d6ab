// A small static server for the built site, on the loopback address only:
// GET and HEAD of the files under one folder, nothing else. Where the build
// left a compressed copy beside a file (name.br, name.gz), the best one the
// request accepts goes out instead. Each file answers conditional requests
// (its ETag), so that a browser checking what it has loaded gets "not
// modified". A file that cannot be read, or that goes away, fails that
// request alone (404 or 500, and one line on stderr); the server goes on.
//   node serve.mjs <site folder> [port]     (PORT in the environment also sets it)
import { constants } from 'node:fs';
import { open, realpath, stat } from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';
import { pipeline } from 'node:stream';
import { fileURLToPath } from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
  '.txt': 'text/plain; charset=utf-8',
};

// Brotli before gzip where both are accepted as well.
const encodings = [
  { name: 'br', suffix: '.br' },
  { name: 'gzip', suffix: '.gz' },
];

// The encodings a request's Accept-Encoding accepts, by name, with their
// weights: "br;q=0.5, *" and the like. An encoding with q=0 is refused.
export function acceptedEncodings(header) {
  const weights = new Map();
  for (const part of (header ?? '').split(',')) {
    const [token, ...parameters] = part.trim().split(';');
    const name = token.trim().toLowerCase();
    if (name === '') continue;
    let weight = 1;
    for (const parameter of parameters) {
      const [key, value] = parameter.split('=').map((text) => text.trim());
      if (key === 'q') weight = Number(value);
    }
    weights.set(name === 'x-gzip' ? 'gzip' : name, Number.isFinite(weight) ? weight : 0);
  }
  const weightOf = (name) => weights.get(name) ?? weights.get('*') ?? 0;
  return encodings.filter(({ name }) => weightOf(name) > 0).sort((a, b) => weightOf(b.name) - weightOf(a.name));
}

// The path inside root a request path names, or null: a path that leaves
// the folder (through "..", or a symbolic link pointing out of it) is not
// served.
async function resolveInside(root, requestPath) {
  let relative;
  try {
    relative = decodeURIComponent(requestPath.split('?')[0]);
  } catch {
    return null;
  }
  if (relative.includes('\0')) return null;
  if (relative.endsWith('/')) relative += 'index.html';
  const candidate = path.resolve(root, `.${path.posix.normalize(`/${relative}`)}`);
  let real;
  try {
    real = await realpath(candidate);
  } catch (error) {
    if (error.code === 'ENOENT' || error.code === 'ENOTDIR') return null;
    throw error;
  }
  return real === root || real.startsWith(root + path.sep) ? real : null;
}

// The open file, with its size and modification time, or null when there is
// no regular file there. Looked at before it is opened, so that a FIFO, a
// device or a folder is answered at once without opening it (an open of a
// FIFO waits for a writer, holding one of node's few file-system threads
// and so every other request behind it); opened without waiting all the
// same, for a name that becomes one meanwhile, and looked at again once
// open, so that what is sent is the regular file examined, even if the
// name goes away meanwhile.
async function openFile(root, requestPath) {
  const real = await resolveInside(root, requestPath);
  if (!real) return null;
  let before;
  try {
    before = await stat(real);
  } catch (error) {
    if (error.code === 'ENOENT' || error.code === 'ENOTDIR') return null;
    throw error;
  }
  if (!before.isFile()) return null;
  let handle;
  try {
    handle = await open(real, constants.O_RDONLY | constants.O_NONBLOCK);
  } catch (error) {
    if (error.code === 'ENOENT' || error.code === 'ENOTDIR' || error.code === 'EISDIR') return null;
    throw error;
  }
  try {
    const info = await handle.stat();
    if (!info.isFile() || info.ino !== before.ino || info.dev !== before.dev) {
      await handle.close();
      return null;
    }
    return { handle, path: real, size: info.size, modified: info.mtime };
  } catch (error) {
    await handle.close();
    throw error;
  }
}

function entityTag(file) {
  return `"${file.size.toString(16)}-${Math.floor(file.modified.getTime()).toString(16)}"`;
}

// If-None-Match names the tag (weakly too), or is * for any file there is.
function notModified(request, tag) {
  const wanted = request.headers['if-none-match'];
  if (wanted === undefined) return false;
  return wanted.split(',').some((each) => {
    const named = each.trim();
    return named === '*' || named.replace(/^W\//, '') === tag;
  });
}

export async function startServer({ root, port = 8080, host = '127.0.0.1', log = console.error }) {
  const realRoot = await realpath(path.resolve(root));

  async function answer(request, response) {
    response.setHeader('X-Content-Type-Options', 'nosniff');
    response.setHeader('Cache-Control', 'no-cache');
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    const url = request.url ?? '/';
    const file = await openFile(realRoot, url);
    if (!file) {
      response.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' }).end('not found\n');
      return;
    }
    // The compressed copy the request accepts best, if the build left one.
    let sent = file;
    let encoding = null;
    const relative = path.relative(realRoot, file.path).split(path.sep).join('/');
    for (const candidate of acceptedEncodings(request.headers['accept-encoding'])) {
      const copy = await openFile(realRoot, `/${relative}${candidate.suffix}`).catch((error) => {
        log(`mandelview: ${url}: the ${candidate.name} copy, passed over: ${error.message}`);
        return null;
      });
      if (copy) {
        sent = copy;
        encoding = candidate.name;
        break;
      }
    }
    if (sent !== file) await file.handle.close();
    const headers = {
      'Content-Type': types[path.extname(file.path)] ?? 'application/octet-stream',
      Vary: 'Accept-Encoding',
      ETag: entityTag(sent),
      'Last-Modified': sent.modified.toUTCString(),
    };
    if (encoding) headers['Content-Encoding'] = encoding;
    if (notModified(request, headers.ETag)) {
      await sent.handle.close();
      response.writeHead(304, headers).end();
      return;
    }
    headers['Content-Length'] = sent.size;
    if (request.method === 'HEAD') {
      await sent.handle.close();
      response.writeHead(200, headers).end();
      return;
    }
    response.writeHead(200, headers);
    // A read that fails part way can only cut the response short.
    pipeline(sent.handle.createReadStream({ start: 0 }), response, (error) => {
      if (error && error.code !== 'ERR_STREAM_PREMATURE_CLOSE') {
        log(`mandelview: ${url}: cut short: ${error.message}`);
      }
    });
  }

  const server = http.createServer((request, response) => {
    answer(request, response).catch((error) => {
      log(`mandelview: ${request.url}: ${error.message}`);
      if (!response.headersSent) {
        response.writeHead(500, { 'Content-Type': 'text/plain; charset=utf-8' }).end('cannot read the file\n');
      } else {
        response.destroy();
      }
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, resolve);
  });
  const address = server.address();
  return { server, url: `http://${host}:${address.port}/` };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const root = process.argv[2];
  const port = Number(process.argv[3] ?? process.env.PORT ?? 8080);
  if (!root || !Number.isInteger(port) || port < 0 || port > 65535) {
    console.error('usage: node serve.mjs <site folder> [port]');
    process.exit(2);
  }
  try {
    const { url } = await startServer({ root, port });
    console.log(`mandelview: serving ${root} at ${url} (Ctrl+C stops)`);
  } catch (error) {
    console.error(`mandelview: cannot serve at 127.0.0.1:${port}: ${error.message}`);
    process.exit(1);
  }
}
