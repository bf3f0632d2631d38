/// <reference types="vitest/config" />
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { defineConfig, type Plugin } from 'vite';

import { PAGE_POLICY_FILE, pagePolicyRecord } from './src/theme/page-policy.ts';
import { designTokenStyleText } from './src/theme/tokens.ts';

const here = path.dirname(fileURLToPath(import.meta.url));
const bridgeClient = path.join(here, 'src/bridge/index.ts');
const fallback = path.join(here, 'src/bridge/generated-fallback.ts');

// The bridge package's generated TypeScript lives in the C++ build tree; the
// build that runs the page build names the folder in VELMORA_UI_GENERATED, and
// then every name comes from there: a name the generator stops writing fails
// the build instead of being filled in by hand-held code. Only a page built
// without the C++ tree (Vitest, a bare `npm run build`) uses the fallback,
// which talks to the same wire.
const GENERATED_NAMES = {
  'commands.ts': ['scanLibrary'],
  'events.ts': ['onDownloadProgress'],
  'contract-hash.ts': ['GENERATED_CONTRACT_HASH'],
} as const;

function generatedBridgeSource(dir: string | undefined): string {
  const from = (file: string) => JSON.stringify(file);
  if (!dir) {
    const names = Object.values(GENERATED_NAMES).flat().join(', ');
    return [`export { ${names} } from ${from(fallback)};`, 'export const generatedFrom = null;'].join('\n');
  }
  const lines: string[] = [];
  for (const [file, names] of Object.entries(GENERATED_NAMES)) {
    const full = path.join(dir, file);
    if (!existsSync(full)) {
      throw new Error(`VELMORA_UI_GENERATED names ${dir}, which has no ${file}: build the plexa_ts_bindings target`);
    }
    lines.push(`export { ${names.join(', ')} } from ${from(full)};`);
  }
  lines.push(`export const generatedFrom = ${JSON.stringify(dir)};`);
  return lines.join('\n');
}

function generatedBridge(): Plugin {
  const id = 'virtual:velmora-generated';
  const resolved = `\0${id}`;
  const dir = process.env.VELMORA_UI_GENERATED || undefined;
  return {
    name: 'velmora-generated-bridge',
    resolveId(source) {
      return source === id ? resolved : null;
    },
    load(source) {
      return source === resolved ? generatedBridgeSource(dir) : null;
    },
  };
}

// The hashes of the page's Content-Security-Policy, from the built document
// and the token module; velmora_ui embeds them beside the page files.
function pagePolicy(): Plugin {
  let outDir = 'dist';
  return {
    name: 'velmora-page-policy',
    apply: 'build',
    configResolved(config) {
      outDir = path.resolve(config.root, config.build.outDir);
    },
    closeBundle() {
      const html = readFileSync(path.join(outDir, 'index.html'), 'utf8');
      const record = pagePolicyRecord(html, designTokenStyleText());
      writeFileSync(path.join(outDir, PAGE_POLICY_FILE), `${JSON.stringify(record, null, 2)}\n`);
    },
  };
}

export default defineConfig({
  plugins: [react(), tailwindcss(), generatedBridge(), pagePolicy()],
  resolve: { alias: { '@plexa-bridge/types': bridgeClient } },
  build: { outDir: 'dist', emptyOutDir: true, assetsInlineLimit: 0, chunkSizeWarningLimit: 1024 },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    restoreMocks: true,
    // Rendering tests share a busy machine with the C++ build: a generous limit.
    testTimeout: 30_000,
  },
});
