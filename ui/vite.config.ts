/// <reference types="vitest/config" />
import { existsSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { defineConfig, type Plugin } from 'vite';

const here = path.dirname(fileURLToPath(import.meta.url));
const bridgeClient = path.join(here, 'src/bridge/index.ts');
const fallback = path.join(here, 'src/bridge/generated-fallback.ts');

// The bridge package's generated TypeScript lives in the C++ build tree; the
// build that runs the page build names the folder in VELMORA_UI_GENERATED.
// Without it (a page built on its own) the hand-held fallback is used, which
// talks to the same wire.
function generatedBridge(): Plugin {
  const id = 'virtual:velmora-generated';
  const resolved = `\0${id}`;
  const dir = process.env.VELMORA_UI_GENERATED;
  const files =
    dir && existsSync(dir)
      ? readdirSync(dir)
          .filter((f) => f.endsWith('.ts') && !f.endsWith('.d.ts') && !f.endsWith('.test.ts'))
          .sort()
          .map((f) => path.join(dir, f))
      : [];
  return {
    name: 'velmora-generated-bridge',
    resolveId(source) {
      return source === id ? resolved : null;
    },
    load(source) {
      if (source !== resolved) return null;
      const imports = [fallback, ...files].map((f, i) => `import * as m${i} from ${JSON.stringify(f)};`);
      const merged = `const all = Object.assign({}, ${[fallback, ...files].map((_, i) => `m${i}`).join(', ')});`;
      return [
        ...imports,
        merged,
        'export const scanLibrary = all.scanLibrary;',
        'export const onDownloadProgress = all.onDownloadProgress;',
        'export const GENERATED_CONTRACT_HASH = all.GENERATED_CONTRACT_HASH;',
        `export const generatedFrom = ${JSON.stringify(files.length ? dir : null)};`,
      ].join('\n');
    },
  };
}

export default defineConfig({
  plugins: [react(), tailwindcss(), generatedBridge()],
  resolve: { alias: { '@plexa-bridge/types': bridgeClient } },
  build: { outDir: 'dist', emptyOutDir: true, assetsInlineLimit: 0, chunkSizeWarningLimit: 1024 },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    restoreMocks: true,
  },
});
