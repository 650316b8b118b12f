// The study centre's service worker. The app's own files are kept when it is installed, so the
// app opens without a network. Pages are asked of the network first and fall back to the kept
// app; the bank, its pictures and the study service's reads are kept as they are seen, so the
// questions and the current practice run go on offline. Posting records is the page's work (the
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
// questions not yet seen; a failure here only leaves them to be kept as they are seen.
async function keepBanks() {
  const cache = await caches.open(DATA);
  await Promise.all([1, 4].map(async (subject) => {
    const request = new Request(`/web/bank?subject=${subject}`);
    try {
      const response = await fetch(request);
      if (response.ok) await cache.put(request, response);
    } catch {
      // Offline at install: kept later, when the bank is read.
    }
  }));
}

worker.addEventListener('activate', (event) => {
  event.waitUntil(
    caches.keys()
      .then((names) => Promise.all(names.filter((n) => n.startsWith('kestrova-shell-') && n !== SHELL).map((n) => caches.delete(n))))
      .then(() => worker.clients.claim())
      .then(() => keepBanks()),
  );
});

async function networkFirst(request: Request, cacheName: string, fallback?: string): Promise<Response> {
  const cache = await caches.open(cacheName);
  try {
    const response = await fetch(request);
    if (response.ok) await cache.put(request, response.clone());
    return response;
  } catch (error) {
    const kept = (await cache.match(request)) ?? (fallback ? await caches.match(fallback) : undefined);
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

worker.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== location.origin) return;
  const path = url.pathname;
  if (request.mode === 'navigate') {
    event.respondWith(networkFirst(request, SHELL, '/'));
  } else if (path.startsWith('/assets/') || path.startsWith('/web/picture/')) {
    // Hashed or versioned names: a kept copy is always the right one.
    event.respondWith(cacheFirst(request, path.startsWith('/assets/') ? SHELL : DATA));
  } else if (path === '/web/me' || path === '/web/speech' || path.startsWith('/web/instructor/') || path.startsWith('/web/link/')) {
    return;
  } else if (path.startsWith('/web/') || path.startsWith('/study/')) {
    event.respondWith(networkFirst(request, DATA));
  } else {
    event.respondWith(networkFirst(request, SHELL));
  }
});
