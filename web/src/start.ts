// The service worker is registered once the first screen a learner waits for is shown: its install
// downloads the app again and both subjects' banks, which on a slow network would otherwise stand
// in the way of the page's own requests. Pages that show nothing worth waiting for leave it to a
// timer after the page has loaded.
let registered = false;

export function firstScreenShown() {
  if (registered || !('serviceWorker' in navigator)) return;
  registered = true;
  navigator.serviceWorker.register('/sw.js').catch(() => {
    // Without a service worker the app still runs; only offline use is lost.
  });
}

export function registerAfterLoad(delayMs: number) {
  const later = () => window.setTimeout(firstScreenShown, delayMs);
  if (document.readyState === 'complete') later();
  else window.addEventListener('load', later, { once: true });
}
