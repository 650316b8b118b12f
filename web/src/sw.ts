// The study centre's service worker. The app's own files are kept when it is installed, and pages
// open from them at once (the network is asked in the background, for the next opening; a new
// build comes with a new worker and a new shell). The bank and its pictures are kept and answered
// from the cache, the bank checked again in the background; the study service's reads are asked
// of the network first and kept as they are seen, so the current practice run goes on offline. Posting records is the page's work (the
// answers wait in IndexedDB), never this worker's.
declare const __SHELL_FILES__: string[];
declare const __SHELL_VERSION__: string;
const worker = self as unknown as ServiceWorkerGlobalScope;

const SHELL = `kestrova-shell-${__SHELL_VERSION__}`;
const DATA = 'kestrova-data';

worker.addEventListener('install', (event) => {
  event.waitUntil(caches.open(SHELL).then((cache) => cache.addAll(__SHELL_FILES__)).then(() => worker.skipWaiting()));
});

// Both subjects' questions are kept from the start, so practice goes on offline even for
// questions not yet seen, and the learner's progress in each, which the home page shows and
// 顺序练习 starts from; a failure here only leaves them to be kept as they are seen.
async function keepBanks() {
  const cache = await caches.open(DATA);
  const keep = (paths: string[]) => Promise.all(paths.map(async (path) => {
    const request = new Request(path);
    try {
      const response = await fetch(request);
      if (response.ok) await cache.put(request, response);
    } catch {
      // Offline at install: kept later, when it is read.
    }
  }));
  await keep(['/web/bank?subject=1', '/web/bank?subject=4']);
  await keep(['/study/progress?subject=1', '/study/progress?subject=4']);
}

worker.addEventListener('activate', (event) => {
  event.waitUntil(
    caches.keys()
      .then((names) => Promise.all(names.filter((n) => n.startsWith('kestrova-shell-') && n !== SHELL).map((n) => caches.delete(n))))
      .then(() => worker.clients.claim())
      .then(() => keepBanks()),
  );
});

async function networkFirst(request: Request, cacheName: string): Promise<Response> {
  const cache = await caches.open(cacheName);
  try {
    const response = await fetch(request);
    if (response.ok) await cache.put(request, response.clone());
    return response;
  } catch (error) {
    const kept = await cache.match(request);
    if (kept) return kept;
    throw error;
  }
}

async function cacheFirst(request: Request, cacheName: string): Promise<Response> {
  const kept = await caches.match(request);
  if (kept) return kept;
  const response = await fetch(request);
  if (response.ok) await (await caches.open(cacheName)).put(request, response.clone());
  return response;
}

// The kept copy (under key) at once, and a fresh one fetched for the next time; without a kept
// copy the network's answer.
async function staleWhileRevalidate(event: FetchEvent, request: Request, cacheName: string, key: RequestInfo = request): Promise<Response> {
  const cache = await caches.open(cacheName);
  const fresh = fetch(request).then(async (response) => {
    if (response.ok && !response.redirected) await cache.put(key, response.clone());
    return response;
  });
  const kept = await cache.match(key);
  if (kept) {
    event.waitUntil(fresh.catch(() => undefined));
    return kept;
  }
  return fresh.catch(async (error) => (await caches.match(key)) ?? Promise.reject(error));
}

worker.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== location.origin) return;
  const path = url.pathname;
  const api = path.startsWith('/web/') || path.startsWith('/study/');
  if (request.mode === 'navigate' && !api && !/\.[^/]*$/.test(path)) {
    // Every page is the app's one document (a file opened by itself is not: it is kept by its own
    // name below, never in the app's place).
    event.respondWith(staleWhileRevalidate(event, request, SHELL, '/'));
  } else if (path.startsWith('/assets/') || path.startsWith('/web/picture/')) {
    // Hashed or versioned names: a kept copy is always the right one.
    event.respondWith(cacheFirst(request, path.startsWith('/assets/') ? SHELL : DATA));
  } else if (path === '/web/bank') {
    event.respondWith(staleWhileRevalidate(event, request, DATA));
  } else if (path === '/web/me' || path === '/web/speech' || path.startsWith('/web/instructor/') || path.startsWith('/web/link/')) {
    return;
  } else if (api) {
    event.respondWith(networkFirst(request, DATA));
  } else {
    event.respondWith(staleWhileRevalidate(event, request, SHELL));
  }
});
