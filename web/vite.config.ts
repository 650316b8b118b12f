// The study centre's build: the app (index.html and its hashed assets), the PNG icons drawn from
// the program's own SVG icon, and the service worker with the list of files it keeps offline.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { transformSync } from 'esbuild';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));
const iconSvg = here('../assets/desktop/kestrova.svg');
const iconSizes = [192, 512];

function iconsAndServiceWorker(): Plugin {
  return {
    name: 'kestrova-icons-and-service-worker',
    apply: 'build',
    enforce: 'post',
    generateBundle(_options, bundle) {
      for (const size of iconSizes) {
        const png = execFileSync('rsvg-convert', ['-w', String(size), '-h', String(size), iconSvg]);
        this.emitFile({ type: 'asset', fileName: `icon-${size}.png`, source: png });
      }
      // The header's small icon: the drawing itself, a kilobyte, sharp at any pixel density.
      const drawing = readFileSync(iconSvg, 'utf8').replace(/<!--[\s\S]*?-->\s*/g, '');
      this.emitFile({ type: 'asset', fileName: 'icon.svg', source: drawing });
      const files = ['/', '/manifest.webmanifest', ...Object.keys(bundle).map((name) => `/${name}`)];
      // The install icons are the browser's to fetch; the page itself shows only icon.svg.
      const shell = [...new Set(files)].filter((name) => !name.endsWith('.map') && name !== '/index.html' && !/^\/icon-\d+\.png$/.test(name));
      // The cache's name changes with the files, so a new build replaces the old shell.
      const version = createHash('sha256').update(shell.join('\n')).digest('hex').slice(0, 12);
      const source = readFileSync(here('src/sw.ts'), 'utf8');
      const code = transformSync(source, { loader: 'ts', target: 'es2022', minify: true }).code
        .replace('__SHELL_FILES__', JSON.stringify(shell))
        .replace('__SHELL_VERSION__', JSON.stringify(version));
      this.emitFile({ type: 'asset', fileName: 'sw.js', source: code });
    },
  };
}

// `npm run dev` passes the API on to a running stack (KESTROVA_STACK, default the local one).
const stack = process.env.KESTROVA_STACK ?? 'http://127.0.0.1:8460';

export default defineConfig({
  plugins: [iconsAndServiceWorker()],
  server: { proxy: { '/web/': stack, '/study/': stack } },
  build: {
    target: 'es2022',
    outDir: 'dist',
    emptyOutDir: true,
    // No inline script or style may reach the page (the host's CSP is default-src 'self').
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  test: {
    include: ['tests/unit/**/*.test.ts'],
  },
});
