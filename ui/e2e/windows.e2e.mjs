// End to end: the windows screen of the built velmora_ui in Debian's Chromium,
// with the bundle's VelmoraWM under velmora_ui's supervisor on a simulated
// desktop of two application windows. "창 관리 시작" turns the state line to
// "창 관리 중" and the windows get tiled frames; config.toml saved with an
// invalid value shows VelmoraWM's validation error and stays as it was; a valid
// edit is saved and applied; a file changed on disk meanwhile is refused.
//   VELMORA_UI_BIN=<velmora_ui> VELMORA_E2E_ARTIFACTS=<folder> node e2e/windows.e2e.mjs
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import test from 'node:test';
import assert from 'node:assert/strict';

import { makeTree, launchPage, requirePageTools, startVelmora, stopVelmora, tallScreenshot, waitFor } from './harness.mjs';

const chromium = await requirePageTools();
const tree = makeTree();
const DISPLAY = { x: 0, y: 0, width: 1440, height: 900 };
const START_FRAMES = {
  501: [100, 120, 700, 500],
  502: [260, 200, 700, 500],
};
writeFileSync(
  path.join(tree.tmp, 'desk.json'),
  JSON.stringify({
    displays: [{ id: 1, bounds: [DISPLAY.x, DISPLAY.y, DISPLAY.width, DISPLAY.height], main: true }],
    apps: [
      { pid: 812, bundleId: 'com.example.editor', name: 'Editor' },
      { pid: 813, bundleId: 'com.example.notes', name: 'Notes' },
    ],
    windows: [
      { id: 501, pid: 812, title: 'Editor', frame: START_FRAMES[501] },
      { id: 502, pid: 813, title: 'Notes', frame: START_FRAMES[502] },
    ],
    frontPid: 812,
    permissions: { accessibility: true, inputMonitoring: true },
  }),
);
// Window management starts paused, so that the page switches it on.
const windowsDir = path.join(tree.support, 'windows');
mkdirSync(windowsDir, { recursive: true });
writeFileSync(path.join(windowsDir, 'settings.json'), JSON.stringify({ enabled: false }));
const configFile = path.join(windowsDir, 'config.toml');
const runtime = path.join(tree.tmp, 'run');
mkdirSync(runtime, { recursive: true });

// The window manager's own simulated desktop answers on its control socket.
function wmWindows() {
  const socket = readdirSync(tree.control).find((f) => f.startsWith('VelmoraWM.') && f.endsWith('.sock'));
  if (!socket) return Promise.resolve(null);
  return new Promise((resolve) => {
    const conn = net.createConnection(path.join(tree.control, socket));
    let reply = '';
    conn.setEncoding('utf8');
    conn.on('connect', () => conn.write(`${JSON.stringify({ id: 1, cmd: 'windows' })}\n`));
    conn.on('data', (d) => {
      reply += d;
      if (reply.includes('\n')) {
        conn.end();
        try {
          resolve(JSON.parse(reply.slice(0, reply.indexOf('\n'))).windows ?? null);
        } catch {
          resolve(null);
        }
      }
    });
    conn.on('error', () => resolve(null));
    setTimeout(() => resolve(null), 5000).unref();
  });
}

const overlap = (a, b) => a[0] < b[0] + b[2] && b[0] < a[0] + a[2] && a[1] < b[1] + b[3] && b[1] < a[1] + a[3];
const inside = (f) => f[0] >= DISPLAY.x && f[1] >= DISPLAY.y && f[0] + f[2] <= DISPLAY.x + DISPLAY.width && f[1] + f[3] <= DISPLAY.y + DISPLAY.height;
const asRect = (frame) => (Array.isArray(frame) ? frame : [frame.x, frame.y, frame.width ?? frame.w, frame.height ?? frame.h]);

const { child, url } = startVelmora(tree, { VELMORA_SIM_DESKTOP: path.join(tree.tmp, 'desk.json'), XDG_RUNTIME_DIR: runtime });
let context;
try {
  await test('the windows screen in Chromium', async (t) => {
    const address = await url;
    const opened = await launchPage(chromium, tree);
    context = opened.context;
    const { page, pageErrors } = opened;
    await page.goto(address);
    await page.getByRole('button', { name: '창 관리', exact: true }).click();
    const main = page.getByRole('main', { name: '창 관리' });
    const editor = main.getByRole('textbox', { name: 'config.toml' });
    const save = main.getByRole('button', { name: '저장', exact: true });
    const badge = main.getByText('TOML', { exact: true });
    const alert = main.getByRole('alert');
    const onDisk = () => readFileSync(configFile, 'utf8');
    const shot = (name) => tallScreenshot(page, name, 1600);
    await waitFor(async () => (await editor.isEnabled()) && (await editor.inputValue()).includes('[settings]'), 'the loaded config.toml', 30000);
    const start = main.getByRole('button', { name: '창 관리 시작' });
    await waitFor(() => start.isEnabled(), 'a startable window manager', 60000).catch(async (e) => {
      throw new Error(`${e.message}; the screen shows: ${await main.textContent()}`);
    });

    await t.test('starting window management tiles the two windows', async () => {
      await start.click();
      await main.getByText('창 관리 중', { exact: true }).waitFor({ timeout: 60000 });
      await main.getByRole('button', { name: '일시정지', exact: true }).waitFor();
      const tiled = await waitFor(async () => {
        const windows = await wmWindows();
        const ours = (windows ?? []).filter((w) => w.id === 501 || w.id === 502);
        if (ours.length !== 2) return null;
        const frames = ours.map((w) => asRect(w.frame));
        const moved = ours.every((w, i) => JSON.stringify(frames[i]) !== JSON.stringify(START_FRAMES[w.id]));
        return moved && !overlap(frames[0], frames[1]) ? frames : null;
      }, 'tiled frames from the window manager', 60000);
      for (const frame of tiled) assert.ok(inside(frame), `frame ${JSON.stringify(frame)} inside the display`);
      await shot('windows-running.png');
    });

    const original = await editor.inputValue();
    assert.equal(original, onDisk());

    await t.test('an invalid value shows the validation error and leaves the file', async () => {
      assert.match(original, /animation_fps = [0-9.]+/);
      await editor.fill(original.replace(/animation_fps = [0-9.]+/, 'animation_fps = 0'));
      await main.getByText('수정됨', { exact: true }).waitFor();
      await save.click();
      await waitFor(async () => (await alert.count()) && (await alert.textContent()).includes('animation_fps must be positive'), 'the validation error', 60000);
      assert.equal(onDisk(), original);
      await shot('windows-invalid.png');
    });

    await t.test('a valid edit is saved and applied', async () => {
      const edited = `${original}\n# 편집: 페이지에서 저장\n`;
      await editor.fill(edited);
      await save.click();
      await badge.waitFor({ timeout: 60000 });
      assert.equal(onDisk(), edited);
      await waitFor(async () => (await alert.count()) === 0, 'the error cleared', 30000);
      // The save answers the restarted manager: saved and applied, running.
      await page.getByText('창 관리 설정을 저장하고 적용했습니다.').waitFor({ timeout: 60000 });
      await main.getByText('창 관리 중', { exact: true }).waitFor({ timeout: 60000 });
    });

    await t.test('a file changed on disk meanwhile is refused', async () => {
      const current = await editor.inputValue();
      const elsewhere = `${current}# 다른 곳에서 바꿈\n`;
      writeFileSync(configFile, elsewhere);
      await editor.fill(`${current}# 페이지의 편집\n`);
      await save.click();
      await waitFor(
        async () => (await alert.count()) && (await alert.textContent()).includes('다른 곳에서 설정이 바뀌었습니다. 다시 읽고 변경 내용을 병합하세요'),
        'the refusal',
        30000,
      );
      assert.equal(onDisk(), elsewhere);
      await main.getByText('수정됨', { exact: true }).waitFor();
    });

    assert.deepEqual(pageErrors, []);
  });
} finally {
  await context?.close();
  await stopVelmora(child);
  tree.remove();
}
