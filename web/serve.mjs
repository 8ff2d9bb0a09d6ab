// A small static server for the built site, on the loopback address only:
// GET and HEAD of the files under one folder, nothing else.
//   node serve.mjs <site folder> [port]     (PORT in the environment also sets it)
import { createReadStream } from 'node:fs';
import { realpath, stat } from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.txt': 'text/plain; charset=utf-8',
};

// The file a request path names inside root, or null: a path that leaves the
// folder (through "..", or a symbolic link pointing out of it), a folder, or
// anything but a regular file is not served.
async function fileFor(root, requestPath) {
  let relative;
  try {
    relative = decodeURIComponent(requestPath.split('?')[0]);
  } catch {
    return null;
  }
  if (relative.includes('\0')) return null;
  if (relative.endsWith('/')) relative += 'index.html';
  const candidate = path.resolve(root, `.${path.posix.normalize(`/${relative}`)}`);
  try {
    const real = await realpath(candidate);
    if (real !== root && !real.startsWith(root + path.sep)) return null;
    const info = await stat(real);
    return info.isFile() ? { path: real, size: info.size } : null;
  } catch {
    return null;
  }
}

export async function startServer({ root, port = 8080, host = '127.0.0.1' }) {
  const realRoot = await realpath(path.resolve(root));
  const server = http.createServer(async (request, response) => {
    response.setHeader('X-Content-Type-Options', 'nosniff');
    response.setHeader('Cache-Control', 'no-cache');
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    const file = await fileFor(realRoot, request.url ?? '/');
    if (!file) {
      response.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' }).end('not found\n');
      return;
    }
    response.writeHead(200, {
      'Content-Type': types[path.extname(file.path)] ?? 'application/octet-stream',
      'Content-Length': file.size,
    });
    if (request.method === 'HEAD') {
      response.end();
      return;
    }
    createReadStream(file.path).pipe(response);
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
