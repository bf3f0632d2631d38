// Builds the page into a folder of the build's own (each build folder has its
// own, so two builds never write one page at once) when its inputs changed
// since the last build.
//   node scripts/build-page.mjs <stamp file> <output folder>
// The stamp holds a hash of every input (sources, configuration, lock file
// and the generated bridge folder named by VELMORA_UI_GENERATED); it is
// rewritten only after a build, so what depends on it rebuilds only then.
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ui = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const [stamp, outDir] = process.argv.slice(2);
if (!stamp || !outDir) {
  console.error('usage: build-page.mjs <stamp file> <output folder>');
  process.exit(2);
}

function files(dir) {
  if (!existsSync(dir)) return [];
  const out = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...files(full));
    else if (entry.isFile()) out.push(full);
  }
  return out;
}

const generated = process.env.VELMORA_UI_GENERATED ?? '';
if (generated && !existsSync(generated)) {
  console.error(`build-page: VELMORA_UI_GENERATED names ${generated}, which does not exist (build plexa_ts_bindings)`);
  process.exit(1);
}
const inputs = [
  ...['index.html', 'package.json', 'package-lock.json', 'vite.config.ts', 'tsconfig.json'].map((f) => path.join(ui, f)),
  ...files(path.join(ui, 'src')).filter((f) => !/\.test\.tsx?$/.test(f)),
  ...(generated ? files(generated) : []),
].sort();

const hash = createHash('sha256');
hash.update(`generated=${generated && existsSync(generated) ? generated : ''}\n`);
for (const file of inputs) {
  if (!existsSync(file) || !statSync(file).isFile()) continue;
  hash.update(`${path.relative(ui, file)}\n`);
  hash.update(readFileSync(file));
}
const digest = hash.digest('hex');

const previous = existsSync(stamp) ? readFileSync(stamp, 'utf8') : '';
if (previous === digest && existsSync(path.join(outDir, 'index.html'))) process.exit(0);

const bin = (name) => path.join(ui, 'node_modules/.bin', name);
if (!existsSync(bin('vite'))) {
  console.error('build-page: ui/node_modules is missing: run scripts/setup (npm ci in ui/)');
  process.exit(1);
}
// The generated files are checked against the page's bridge client with the
// page's own compiler settings, beside the page itself.
const steps = [['tsc', ['--noEmit', '-p', '.']]];
if (generated) {
  const config = `${stamp}.generated-tsconfig.json`;
  writeFileSync(
    config,
    JSON.stringify({
      extends: path.join(ui, 'tsconfig.json'),
      compilerOptions: { paths: { '@plexa-bridge/types': [path.join(ui, 'src/bridge/index.ts')] }, types: [] },
      include: [path.join(generated, '*.ts')],
    }),
  );
  steps.push(['tsc', ['--noEmit', '-p', config]]);
}
steps.push(['vite', ['build', '--logLevel', 'warn', '--outDir', path.resolve(outDir), '--emptyOutDir']]);
for (const [tool, args] of steps) {
  const run = spawnSync(bin(tool), args, { cwd: ui, stdio: 'inherit' });
  if (run.status !== 0) {
    console.error(`build-page: ${tool} failed`);
    process.exit(1);
  }
}
writeFileSync(stamp, digest);
