// Shared by the end-to-end tests of the page: the built velmora_ui on a
// temporary support folder, Debian's Chromium driven by playwright-core, the
// control socket and polling helpers.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { createInterface } from 'node:readline';

export const CHROMIUM = '/usr/bin/chromium';
export const SKIP = 77;
export const bin = process.env.VELMORA_UI_BIN;
export const artifacts = process.env.VELMORA_E2E_ARTIFACTS ?? path.resolve('test-artifacts');

export function skipRun(reason) {
  console.log(`SKIP: ${reason}`);
  process.exit(process.env.CI ? 1 : SKIP);
}

/** Skips the run when velmora_ui, the page, the browser or playwright-core is missing; gives Chromium's launcher. */
export async function requirePageTools() {
  if (!bin || !existsSync(bin)) skipRun(`velmora_ui not found at ${bin}`);
  if (process.env.VELMORA_PAGE_BUILT === 'OFF') skipRun('the page was not built (run scripts/setup, then rebuild)');
  if (!existsSync(CHROMIUM)) skipRun(`${CHROMIUM} is missing (Debian package chromium, see scripts/packages.txt)`);
  try {
    const { chromium } = await import('playwright-core');
    return chromium;
  } catch {
    return skipRun('playwright-core is not installed (npm ci in ui/)');
  }
}

/** A fresh temporary tree: support folder, home folder and the simulator's control folder. */
export function makeTree(prefix = '/tmp/vt-e2e-') {
  const tmp = mkdtempSync(prefix);
  const tree = {
    tmp,
    support: path.join(tmp, 'support'),
    home: path.join(tmp, 'home'),
    control: path.join(tmp, 'ctl'),
    remove: () => rmSync(tmp, { recursive: true, force: true }),
  };
  for (const dir of [tree.support, tree.home, tree.control]) mkdirSync(dir, { recursive: true });
  mkdirSync(artifacts, { recursive: true });
  return tree;
}

/** Starts velmora_ui without a browser of its own; `url` resolves with its page address. */
export function startVelmora(tree, extraEnv = {}) {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  Object.assign(env, {
    VELMORA_SUPPORT_DIR: tree.support,
    HOME: tree.home,
    XDG_CONFIG_HOME: path.join(tree.home, '.config'),
    VELMORA_NO_BROWSER: '1',
    VELMORA_SIM_CONTROL: tree.control,
    ...extraEnv,
  });
  // Unless the run names its outside programs (as real-adb.mjs does for a
  // server of its own), velmora_ui finds an adb that is no program and takes
  // it as missing: its sharing would otherwise list devices at once through
  // the system's adb, whose server on the default port outlives the run.
  if (!env.VELMORA_OUTSIDE_BIN) {
    const noAdb = path.join(tree.tmp, 'no-adb');
    mkdirSync(noAdb, { recursive: true });
    writeFileSync(path.join(noAdb, 'adb'), '', { mode: 0o600 });
    env.VELMORA_OUTSIDE_BIN = noAdb;
  }
  const child = spawn(bin, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const url = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no VELMORA_UI_URL line in 20 s; stderr: ${stderr}`)), 20000);
    createInterface({ input: child.stdout }).on('line', (line) => {
      if (line.startsWith('VELMORA_UI_URL ')) {
        clearTimeout(timer);
        resolve(line.slice('VELMORA_UI_URL '.length).trim());
      }
    });
    child.on('exit', (code) => reject(new Error(`velmora_ui exited (${code}) before its address; stderr: ${stderr}`)));
  });
  // What it wrote on its standard error so far (its helpers' lines included).
  return { child, url, stderr: () => stderr };
}

export async function stopVelmora(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 10000);
  await once(child, 'exit');
  clearTimeout(timer);
}

/** Debian's Chromium, headless, with a profile inside the temporary tree. */
export function launchBrowser(chromium, tree) {
  return chromium.launchPersistentContext(path.join(tree.tmp, 'chromium'), {
    executablePath: CHROMIUM,
    headless: true,
    viewport: { width: 1000, height: 700 },
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// One JSON line to velmora_ui's control socket, one reply line back.
export function controlCommand(control, command) {
  const socket = readdirSync(control).find((f) => f.startsWith('velmora_ui.') && f.endsWith('.sock'));
  if (!socket) return Promise.resolve(null);
  return new Promise((resolve, reject) => {
    const conn = net.createConnection(path.join(control, socket));
    let reply = '';
    conn.setEncoding('utf8');
    conn.on('connect', () => conn.write(`${JSON.stringify(command)}\n`));
    conn.on('data', (d) => {
      reply += d;
      if (reply.includes('\n')) {
        conn.end();
        resolve(JSON.parse(reply.slice(0, reply.indexOf('\n'))));
      }
    });
    conn.on('error', reject);
    setTimeout(() => reject(new Error('no reply from the control socket')), 5000).unref();
  });
}

/** Polls `check` until it gives a truthy value (the result), or fails after `ms`. */
export async function waitFor(check, what, ms = 5000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

/**
 * Keeps, inside the page, what the element shows at each change from now on:
 * for every name of `parts`, the texts of the elements within it that match
 * that name's selector. A state that lasts shorter than one round of polling
 * from here is kept all the same. Resolves with the function that reads what
 * was shown so far, oldest first.
 */
export async function recordShown(locator, parts) {
  const key = await locator.evaluate((element, parts) => {
    const shown = [];
    const note = () => {
      const entry = {};
      for (const [name, selector] of Object.entries(parts))
        entry[name] = [...element.querySelectorAll(selector)].map((e) => e.textContent ?? '');
      const last = shown.at(-1);
      if (!last || JSON.stringify(last) !== JSON.stringify(entry)) shown.push(entry);
    };
    note();
    new MutationObserver(note).observe(element, { subtree: true, childList: true, characterData: true });
    const records = (window.__shownRecords ??= []);
    records.push(shown);
    return records.length - 1;
  }, parts);
  return () => locator.page().evaluate((key) => window.__shownRecords[key], key);
}

/** The context's page, with the page errors it throws collected. */
async function watchedPage(context) {
  const page = context.pages()[0] ?? (await context.newPage());
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  return { page, pageErrors };
}

/** The context's page at `address`, with the page errors it throws collected. */
export async function openPage(context, address) {
  const opened = await watchedPage(context);
  await opened.page.goto(address);
  return opened;
}

/** Chromium for a test: its context, the page and the page's uncaught errors (the caller opens the address). */
export async function launchPage(chromium, tree) {
  const context = await launchBrowser(chromium, tree);
  return { context, ...(await watchedPage(context)) };
}

/** A screenshot of a whole screen: the screens scroll inside the frame, so the window is made tall for it. */
export async function tallScreenshot(page, name, height) {
  await page.setViewportSize({ width: 1000, height });
  await page.screenshot({ path: path.join(artifacts, name) });
  await page.setViewportSize({ width: 1000, height: 700 });
}

/** A JSON file's value, or null while it is missing or half written. */
export function readJsonFile(file) {
  try {
    return JSON.parse(readFileSync(file, 'utf8'));
  } catch {
    return null;
  }
}
