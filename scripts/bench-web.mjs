// The web study centre's figures, each beside its goal (run by scripts/bench-web):
//  - bytes shipped: the app's script and style, gzipped (goal: at most 80 KB);
//  - time to the first question interactive on an emulated Fast 3G phone (DevTools' and
//    Lighthouse's figures: 562.5 ms round trip, 1.4475 Mbit/s down, 675 kbit/s up): from opening the
//    practice page, choosing 顺序练习 the moment it shows, to the first question's option buttons
//    taking a tap; from a cold cache (goal: at most 2.0 s) and again with the service worker in place
//    (goal: at most 0.5 s); median of several runs each. The link is a throttling relay between the
//    browser and the stack, not the DevTools Protocol's Network.emulateNetworkConditions: that one
//    holds back the page's requests only, and the service worker's own fetches (its install, the
//    banks it keeps, every page it answers from the network) would go at full speed;
//  - Lighthouse (phone form factor): performance, accessibility and best practices of the logged-in
//    home page (goal: at least 95 each).
//
//   node scripts/bench-web.mjs --services BIN --dist DIR --lighthouse CLI [--bank DIR] [--runs N]
//                              [--report FILE]
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { createConnection, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { gzipSync } from 'node:zlib';
import { startStack } from '../web/tests/e2e/stack.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const { chromium } = createRequire(join(root, 'web/package.json'))('playwright-core');
const { values: options } = parseArgs({
  options: {
    services: { type: 'string', default: join(root, 'build/bin/kestrova-services') },
    dist: { type: 'string', default: join(root, 'build/share/kestrova/web') },
    bank: { type: 'string', default: join(root, 'services/bank') },
    chromium: { type: 'string', default: '/usr/bin/chromium' },
    lighthouse: { type: 'string' },
    runs: { type: 'string', default: '5' },
    // Keeps Lighthouse's whole report (JSON) there.
    report: { type: 'string' },
  },
});

// Fast 3G as DevTools and Lighthouse publish it: round trip in ms, bytes a second each way.
const FAST_3G = { latency: 562.5, download: (1.4475 * 1e6) / 8, upload: (675 * 1e3) / 8 };

// A relay to the stack on a port of its own, one link for every connection through it: each byte
// waits its turn on the link's bandwidth, then half a round trip; a new connection costs a round
// trip before its first byte. Counts the bytes sent down.
async function throttledRelay(port, link) {
  const free = { up: 0, down: 0 };
  const relay = { received: 0 };
  const server = createServer((client) => {
    const upstream = createConnection({ host: '127.0.0.1', port });
    const opened = Date.now() + link.latency;
    const pass = (from, to, direction, rate) => {
      let last = 0;
      from.on('data', (chunk) => {
        const now = Math.max(Date.now(), direction === 'up' ? opened : 0);
        free[direction] = Math.max(now, free[direction]) + (chunk.length / rate) * 1000;
        const at = Math.max(last, free[direction] + link.latency / 2);
        last = at;
        if (direction === 'down') relay.received += chunk.length;
        setTimeout(() => to.destroyed || to.write(chunk), at - Date.now());
      });
      from.on('end', () => setTimeout(() => to.end(), Math.max(0, last - Date.now())));
      from.on('error', () => to.destroy());
    };
    pass(client, upstream, 'up', link.upload);
    pass(upstream, client, 'down', link.download);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  relay.origin = `http://127.0.0.1:${server.address().port}`;
  relay.close = () => new Promise((resolve) => server.close(resolve));
  return relay;
}
const LEARNER = { name: '李雷', password: 'secret-123' };
const PHONE = { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 3 };
const CHROME_FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];

const kb = (bytes) => (bytes / 1024).toFixed(1);
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const line = (label, value, goal) => console.log(`${label.padEnd(52)} ${String(value).padStart(9)}  (goal: ${goal})`);

for (const [what, path] of [['kestrova-services', options.services], ['the built app', join(options.dist, 'index.html')],
  ['Chromium', options.chromium]]) {
  if (!existsSync(path)) throw new Error(`${what} is missing: ${path}`);
}

// --- bytes shipped -------------------------------------------------------------------------------
const shipped = readdirSync(join(options.dist, 'assets'))
  .filter((name) => name.endsWith('.js') || name.endsWith('.css'))
  .map((name) => join('assets', name));
shipped.push('sw.js');
let raw = 0;
let zipped = 0;
for (const file of shipped) {
  const bytes = readFileSync(join(options.dist, file));
  raw += bytes.length;
  zipped += gzipSync(bytes, { level: 9 }).length;
}
console.log(`The web study centre (${options.dist})`);
line(`script and style shipped, gzipped (${shipped.length} files)`, `${kb(zipped)} KB`, 'at most 80 KB');
console.log(`${'  the same, uncompressed'.padEnd(52)} ${`${kb(raw)} KB`.padStart(9)}`);

const stack = await startStack({ services: options.services, bank: options.bank, dist: options.dist, users: [LEARNER] });
const browser = await chromium.launch({ executablePath: options.chromium, args: CHROME_FLAGS });
try {
  const login = await fetch(`${stack.origin}/web/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Origin: stack.origin },
    body: JSON.stringify({ user: LEARNER.name, password: LEARNER.password }),
  });
  const cookie = /KestrovaSession=([^;]*)/.exec(login.headers.get('set-cookie') ?? '')?.[1];
  if (!cookie) throw new Error(`the log-in failed: ${login.status} ${await login.text()}`);

  // --- the first question on Fast 3G -------------------------------------------------------------
  const relay = await throttledRelay(stack.port, FAST_3G);
  // One opening of the practice page: milliseconds to the first question's options taking a tap,
  // and the bytes sent down on the way (the service worker's included).
  const firstQuestion = async (page) => {
    const before = relay.received;
    const started = Date.now();
    await page.goto('/practise/1', { waitUntil: 'commit' });
    // Looked for at every frame: a locator's wait checks ever more rarely, at last only every
    // half second, which would add up to that much to a figure whose goal is half a second.
    await page.waitForFunction(() => [...document.querySelectorAll('button')].some((b) => b.textContent.includes('顺序练习')),
      null, { polling: 'raf', timeout: 60_000 });
    await page.getByRole('button', { name: /顺序练习/ }).click();
    await page.waitForFunction(() => document.querySelector('button.option:enabled') !== null, null, { polling: 'raf', timeout: 60_000 });
    return { elapsed: Date.now() - started, received: relay.received - before };
  };
  const runs = Number(options.runs);
  const cold = [];
  const warm = [];
  let coldBytes = 0;
  let warmBytes = 0;
  for (let run = 0; run < runs; ++run) {
    // A context of its own: no HTTP cache, no service worker, no storage; only the session.
    const context = await browser.newContext({ ...PHONE, locale: 'zh-CN', serviceWorkers: 'allow', baseURL: relay.origin });
    await context.addCookies([{ name: 'KestrovaSession', value: cookie, url: relay.origin }]);
    const page = await context.newPage();
    const first = await firstQuestion(page);
    cold.push(first.elapsed);
    coldBytes = first.received;
    // The service worker installed and in control, its banks kept, before the second opening.
    await page.evaluate(async () => {
      await navigator.serviceWorker.ready;
      const kept = async () => (await caches.has('kestrova-data')) && (await (await caches.open('kestrova-data')).keys()).length >= 2;
      for (let i = 0; i < 600 && !(await kept()); ++i) await new Promise((resolve) => setTimeout(resolve, 100));
    });
    await page.close();
    const again = await context.newPage();
    const second = await firstQuestion(again);
    warm.push(second.elapsed);
    warmBytes = second.received;
    await context.close();
  }
  await relay.close();
  const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;
  console.log(`First question interactive, phone on Fast 3G (562.5 ms round trip, 1.4475/0.675 Mbit/s), median of ${runs}:`);
  line('  cold cache', seconds(median(cold)), 'at most 2.0 s');
  console.log(`${'    runs (ms); bytes sent down in the last'.padEnd(52)} ${cold.join(' ')}; ${kb(coldBytes)} KB`);
  line('  from the service worker', seconds(median(warm)), 'at most 0.5 s');
  console.log(`${'    runs (ms); bytes sent down in the last'.padEnd(52)} ${warm.join(' ')}; ${kb(warmBytes)} KB`);

  // --- Lighthouse ----------------------------------------------------------------------------------
  if (options.lighthouse) {
    const folder = mkdtempSync(join(tmpdir(), 'kestrova-lighthouse-'));
    try {
      const report = options.report ? resolve(options.report) : join(folder, 'report.json');
      execFileSync(process.execPath, [options.lighthouse, `${stack.origin}/`, '--quiet', '--form-factor=mobile',
        '--only-categories=performance,accessibility,best-practices', '--output=json', `--output-path=${report}`,
        `--extra-headers=${JSON.stringify({ Cookie: `KestrovaSession=${cookie}` })}`,
        `--chrome-flags=${CHROME_FLAGS.join(' ')}`],
      { stdio: ['ignore', 'ignore', 'inherit'], env: { ...process.env, CHROME_PATH: options.chromium } });
      const result = JSON.parse(readFileSync(report, 'utf8'));
      console.log(`Lighthouse ${result.lighthouseVersion}, phone, the home page logged in (${result.configSettings.throttlingMethod} throttling):`);
      for (const id of ['performance', 'accessibility', 'best-practices']) {
        const category = result.categories[id];
        line(`  ${category.title}`, Math.round(category.score * 100), 'at least 95');
        // What cost points, so a missed goal says why.
        const missed = category.auditRefs
          .map((ref) => result.audits[ref.id])
          .filter((audit) => audit && audit.score !== null && audit.score < 0.9 && audit.scoreDisplayMode !== 'informative' &&
            audit.scoreDisplayMode !== 'manual' && audit.scoreDisplayMode !== 'notApplicable');
        for (const audit of missed) console.log(`      ${audit.title}${audit.displayValue ? `: ${audit.displayValue}` : ''}`);
      }
      for (const id of ['first-contentful-paint', 'largest-contentful-paint', 'total-blocking-time', 'cumulative-layout-shift'])
        console.log(`      ${result.audits[id].title}: ${result.audits[id].displayValue}`);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  }
} finally {
  await browser.close();
  await stack.stop();
}
