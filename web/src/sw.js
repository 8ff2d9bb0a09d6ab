// The service worker: keeps the whole site in a cache of its own on the
// first visit, so that the page loads, and installs, with no network. The
// build names the site's files and a version drawn from their contents
// (SITE_FILES, SITE_VERSION): a new build is a new worker, which caches the
// new files under the new version as it installs, takes over at once and
// drops the caches of older versions, so the next visit gets the new build.
// Everything is relative to the worker's own address, so the site works from
// any folder of any static host.
/* global SITE_FILES, SITE_VERSION */
const scope = self.registration.scope;
const cachePrefix = `mandelview ${scope} `;
const cacheName = `${cachePrefix}${SITE_VERSION}`;
const page = new URL('index.html', scope).href;
// What the page left of what it loaded (main.js).
const loadedName = `${cachePrefix}loaded`;

// A file the page has already loaded is kept if the server says it has not
// changed since (not every engine asks its own cache of the page's loads);
// every other file is checked with the server, which answers "not modified"
// for what the browser's cache holds.
async function fetchFile(file, loaded) {
  const url = new URL(file, scope);
  const kept = await loaded.match(url);
  const tag = kept?.headers.get('ETag');
  const modified = kept?.headers.get('Last-Modified');
  if (kept && (tag || modified)) {
    const headers = {};
    if (tag) headers['If-None-Match'] = tag;
    if (modified) headers['If-Modified-Since'] = modified;
    const answer = await fetch(url, { cache: 'no-store', headers });
    if (answer.status === 304) return kept;
    if (answer.ok) return answer;
  }
  const answer = await fetch(url, { cache: 'no-cache' });
  if (!answer.ok) throw new Error(`${file}: ${answer.status}`);
  return answer;
}

self.addEventListener('install', (event) => {
  event.waitUntil(
    (async () => {
      const cache = await caches.open(cacheName);
      const loaded = await caches.open(loadedName);
      await Promise.all(SITE_FILES.map(async (file) => cache.put(new URL(file, scope), await fetchFile(file, loaded))));
      await self.skipWaiting();
    })(),
  );
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    (async () => {
      // Older versions, and what the page left.
      for (const name of await caches.keys()) {
        if (name.startsWith(cachePrefix) && name !== cacheName) await caches.delete(name);
      }
      await self.clients.claim();
    })(),
  );
});

// The site's files from the cache, the page whatever its query string (the
// settings, a view); anything else, and what the cache lacks, from the
// network as usual.
self.addEventListener('fetch', (event) => {
  const { request } = event;
  if (request.method !== 'GET' || !request.url.startsWith(scope)) return;
  const path = request.url.split(/[?#]/)[0];
  const toPage = path === scope || path === page;
  event.respondWith(
    (async () => {
      const cache = await caches.open(cacheName);
      const cached = await cache.match(toPage ? page : request, { ignoreVary: true });
      return cached ?? fetch(request);
    })(),
  );
});
