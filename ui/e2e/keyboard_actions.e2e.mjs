// End to end: the keyboard screen of the built velmora_ui in Debian's
// Chromium, with the bundle's VelmoraInput on the simulated desktop. A keymap
// action whose program is missing (the window manager's command line for
// "workspace:next") says so on the keyboard screen after Caps + N, and the
// remapper's line for it reaches standard error and velmora_ui's log; without
// a sharing session the sharing tab offers nothing to stop or come back from.
//   VELMORA_UI_BIN=<velmora_ui> VELMORA_E2E_ARTIFACTS=<folder> node e2e/keyboard_actions.e2e.mjs
// Exits 77 (skipped) when the page or the browser is missing outside CI.
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import test from 'node:test';
import assert from 'node:assert/strict';

import { launchBrowser, makeTree, openPage, requirePageTools, startVelmora, stopVelmora, tallScreenshot, waitFor } from './harness.mjs';

const chromium = await requirePageTools();
const tree = makeTree();
mkdirSync(path.join(tree.support, 'keyboard'), { recursive: true });
// Where the remapper looks for the window manager's command line by default:
// not on this desktop.
writeFileSync(path.join(tree.support, 'keyboard', 'keymap.toml'), 'version = 1\n\n[caps]\ntap = "native"\n\n[keymap]\n"caps+n" = "workspace:next"\n');
const desk = path.join(tree.tmp, 'desk.json');
writeFileSync(desk, JSON.stringify({ displays: [{ id: 1, bounds: [0, 0, 1440, 900] }], permissions: { accessibility: true, inputMonitoring: true } }));

// One key event through VelmoraInput's own control socket.
function key(keyCode, down) {
  const socket = readdirSync(tree.control).find((f) => f.startsWith('VelmoraInput.') && f.endsWith('.sock'));
  assert.ok(socket, 'VelmoraInput runs');
  return new Promise((resolve, reject) => {
    const conn = net.createConnection(path.join(tree.control, socket));
    conn.on('connect', () => conn.write(`${JSON.stringify({ cmd: 'key', keyCode, down })}\n`));
    conn.on('data', () => {
      conn.end();
      resolve();
    });
    conn.on('error', reject);
  });
}
const CAPS = 57;
const N = 45;

const { child, url, stderr } = startVelmora(tree, { VELMORA_SIM_DESKTOP: desk });
const log = path.join(tree.home, 'Library/Logs/dev.brackmoor.velmora/velmora.jsonl');
const logged = () =>
  existsSync(log)
    ? readFileSync(log, 'utf8')
        .split('\n')
        .filter((l) => l !== '')
        .map((l) => JSON.parse(l))
    : [];
let context;
try {
  await test('keymap actions and sharing on the keyboard screen', async (t) => {
    const address = await url;
    context = await launchBrowser(chromium, tree);
    const { page, pageErrors } = await openPage(context, address);
    await page.getByRole('navigation', { name: '화면 탐색' }).getByRole('button', { name: '키보드' }).click();
    const main = page.getByRole('main', { name: '키보드' });
    const card = main.getByRole('region', { name: '키보드 상태' });
    const said = card.locator('[data-remapper-message]');

    await t.test('a failed keymap action says why on the keyboard screen', async () => {
      await waitFor(async () => ((await card.locator('p.font-semibold').textContent()) ?? '') === '리매핑 중', 'remapping on', 30000);
      await key(CAPS, true);
      await key(N, true);
      await key(N, false);
      await key(CAPS, false);
      const failed = '리매퍼: AeroSpace executable not found: /opt/homebrew/bin/aerospace';
      await waitFor(async () => (await said.count()) > 0 && (await said.textContent()) === failed, 'the failure on the page', 20000);
      await tallScreenshot(page, 'keyboard-action-failed.png', 1200);
    });

    await t.test("the remapper's lines reach standard error and velmora_ui's log", async () => {
      const line = 'ERROR kr.ossk.chordmap::engine: action failed: AeroSpace executable not found: /opt/homebrew/bin/aerospace';
      await waitFor(() => stderr().split('\n').includes(line), `"${line}" on standard error`, 10000);
      // The decision that led to it, at the information level.
      assert.ok(stderr().includes('INFO kr.ossk.chordmap::engine: decision code=45 '), stderr());
      const record = await waitFor(
        () => logged().find((r) => r.message === 'VelmoraInput: kr.ossk.chordmap::engine: action failed: AeroSpace executable not found: /opt/homebrew/bin/aerospace'),
        'the line in velmora_ui\'s log',
        10000,
      ).catch((error) => {
        throw new Error(`${error.message}; the log holds ${JSON.stringify(logged().map((r) => r.message).slice(-8))}`);
      });
      assert.equal(record.level, 'ERROR');
    });

    await t.test('without a session there is nothing to stop or come back from', async () => {
      await main.getByRole('tab', { name: '입력 공유' }).click();
      const panel = main.getByRole('region', { name: 'Mac에서 Android로 입력 공유' });
      await waitFor(async () => (await panel.getByRole('status').textContent()) !== '공유 상태 확인 중', 'the sharing state', 30000);
      assert.ok(await panel.getByRole('button', { name: '공유 중지' }).isDisabled());
      assert.ok(await panel.getByRole('button', { name: 'Mac으로 돌아오기' }).isDisabled());
    });

    assert.deepEqual(pageErrors, []);
  });
} finally {
  await context?.close().catch(() => undefined);
  await stopVelmora(child);
  tree.remove();
}
