// End to end: the keyboard screen of the built velmora_ui in Debian's
// Chromium, with the bundle's VelmoraInput and VelmoraShare on the simulated
// desktop and Debian's adb reaching a device of our own with one display
// (its helper the fake helper). The keymap summary follows typing; a valid
// keymap is saved and applied, an invalid one refused with the remapper's
// error while the file stays; remapping is paused and started again; on the
// sharing tab the device and the Mac display are offered, sharing starts and
// locks the remap tab, and stops again; a device that goes away while shared
// ends the session with its message.
// Screenshots are kept under the build tree.
//   VELMORA_UI_BIN=<velmora_ui> VELMORA_FAKE_HELPER=<fake_helper> VELMORA_ADB_DEVICE=<adb_device.py> \
//   VELMORA_PYTHON3=<python3> VELMORA_E2E_ARTIFACTS=<folder> node e2e/keyboard.e2e.mjs
// Exits 77 (skipped) when the page, the browser, adb or the fakes are missing outside CI.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import assert from 'node:assert/strict';

import { artifacts, launchBrowser, openPage, recordShown, tallScreenshot, makeTree, requirePageTools, skipRun, startVelmora, stopVelmora, waitFor } from './harness.mjs';
import { realAdbMissing, startRealAdb } from './real-adb.mjs';

const chromium = await requirePageTools();
const fakeHelper = process.env.VELMORA_FAKE_HELPER;
if (!fakeHelper || !existsSync(fakeHelper)) skipRun(`the fake helper is missing (${fakeHelper}): build fake_helper`);
const adbMissing = realAdbMissing();
if (adbMissing) skipRun(adbMissing);

const tree = makeTree();
const keymapFile = path.join(tree.support, 'keyboard/keymap.toml');
const files = {
  desktop: path.join(tree.tmp, 'desk.json'),
  helper: path.join(tree.tmp, 'helper.json'),
  helperLog: path.join(tree.tmp, 'helper.log'),
};
writeFileSync(
  files.desktop,
  JSON.stringify({
    // Two displays side by side: the sharing panel's drawing puts the device beside both.
    displays: [
      { id: 1, bounds: [0, 0, 1440, 900] },
      { id: 2, bounds: [1440, 0, 1920, 1080] },
    ],
    apps: [{ pid: 812, bundleId: 'com.example.editor' }],
    frontPid: 812,
    permissions: { accessibility: true, inputMonitoring: true },
  }),
);
writeFileSync(files.helper, '{}');
// No adb in the saved selection: velmora_ui finds Debian's. The device and the
// Mac display are chosen on the page.
writeFileSync(path.join(tree.support, 'input-sharing.json'), JSON.stringify({ edge: 'right', android_display_id: 0 }));
const adb = await startRealAdb(tree.tmp, { FAKE_HELPER_SCRIPT: files.helper, FAKE_HELPER_LOG: files.helperLog });

const VALID_KEYMAP = '# e2e\nversion = 1\n\n[caps]\ntap = "native"\n\n[keymap]\n"caps+h" = "key:right"\n"caps+j" = "key:down"\n';
const INVALID_KEYMAP = '[keymap\n"caps+h" = "key:left"\n';

const { child, url } = startVelmora(tree, { VELMORA_SIM_DESKTOP: files.desktop, ...adb.env });
let context;
try {
  await test('the keyboard screen in Chromium', async (t) => {
    const address = await url;
    context = await launchBrowser(chromium, tree);
    const { page, pageErrors } = await openPage(context, address);
    await page.getByRole('navigation', { name: '화면 탐색' }).getByRole('button', { name: '키보드' }).click();
    const main = page.getByRole('main', { name: '키보드' });
    const footer = page.getByRole('status').last();
    const card = main.getByRole('region', { name: '키보드 상태' });
    const summary = main.getByRole('region', { name: '키맵 요약' });
    const area = main.getByRole('textbox', { name: 'keymap.toml' });
    const save = main.getByRole('button', { name: '저장', exact: true });
    const cardTitle = async () => (await card.locator('p.font-semibold').textContent()) ?? '';

    await t.test('reads the seeded keymap with remapping on and sums it up', async () => {
      await waitFor(async () => (await area.inputValue()).includes('[keymap]'), 'the keymap in the editor', 30000);
      assert.equal(await area.inputValue(), readFileSync(keymapFile, 'utf8'));
      await waitFor(async () => (await cardTitle()) === '리매핑 중', 'remapping on', 30000);
      await summary.getByRole('list', { name: /^공통 규칙/ }).getByText('Caps + H').waitFor();
    });

    await t.test('follows typing in the summary', async () => {
      await area.fill('[caps]\ntap = "language"\n[macos]\nlanguage_switch = "f18"\n[keymap]\n');
      await area.press('End');
      await area.pressSequentially('"caps+k" = "command:open -a Terminal"');
      await summary.getByText('Caps Lock 혼자 누르기: 한/영 전환 (시스템에는 F18 키로 보냄)').waitFor();
      const rules = summary.getByRole('list', { name: '공통 규칙 (1)' });
      assert.equal(await rules.textContent(), 'Caps + K→명령 실행 (open -a Terminal)');
      await area.pressSequentially('\nnot a rule');
      await summary.getByRole('alert').filter({ hasText: '1개 줄을 해석하지 못했습니다.' }).waitFor();
      // A key the remapper does not know is named as written and marked.
      await area.fill('[keymap]\n"caps+u" = "key:pageup"\n');
      const refused = summary.locator('li[data-refused]');
      await refused.waitFor();
      assert.equal(await refused.textContent(), 'Caps + U→key:pageup· 리매퍼가 받지 않음');
      await summary.getByRole('alert').filter({ hasText: 'Unknown key in chord: pageup' }).waitFor();
    });

    await t.test('refuses an invalid keymap with the remapper error and keeps the file', async () => {
      const before = readFileSync(keymapFile, 'utf8');
      await area.fill(INVALID_KEYMAP);
      await save.click();
      // The remapper's own check of the candidate speaks for the refusal.
      const alert = card.getByRole('alert');
      await waitFor(async () => (await alert.count()) > 0 && ((await alert.textContent()) ?? '').includes('설정 오류'), 'the refusal', 30000);
      // In the remapper's words with its line, not its whole report.
      const refusal = (await alert.textContent()) ?? '';
      assert.match(refusal, /^설정 오류: TOML parse error: .*\(at line 1, column \d+\)keymap\.toml 1번째 줄$/);
      assert.ok(!refusal.includes('config_path') && !refusal.includes('{'), refusal);
      assert.equal(readFileSync(keymapFile, 'utf8'), before);
      assert.ok(!(await save.isDisabled()), 'the draft stays to be mended');
    });

    await t.test('saves a valid keymap into keymap.toml', async () => {
      await area.fill(VALID_KEYMAP);
      await save.click();
      await waitFor(
        async () => {
          const text = (await footer.textContent()) ?? '';
          return text.includes('키맵을 저장하고 적용했습니다.') || text.includes('키맵을 저장했습니다.');
        },
        'the saved text',
        30000,
      );
      assert.equal(readFileSync(keymapFile, 'utf8'), VALID_KEYMAP);
      await waitFor(async () => await save.isDisabled(), 'a clean draft');
      assert.equal(await card.getByRole('alert').count(), 0);
      await tallScreenshot(page, 'keyboard-remap.png', 1600);
    });

    await t.test('pauses and starts remapping', async () => {
      await card.getByRole('button', { name: '일시정지', exact: true }).click();
      await waitFor(async () => (await cardTitle()) === '일시정지', 'remapping paused', 30000);
      await card.getByRole('button', { name: '리매핑 시작' }).click();
      await waitFor(async () => (await cardTitle()) === '리매핑 중', 'remapping on again', 30000);
    });

    const panel = main.getByRole('region', { name: 'Mac에서 Android로 입력 공유' });
    const line = panel.getByRole('status');
    // The service may still be busy with its own discovery: start again until it answers otherwise.
    const startSharing = async () => {
      const start = panel.getByRole('button', { name: '공유 시작' });
      const busyText = '이전 공유 동작을 정리하고 있습니다. 잠시 후 다시 시도하세요.';
      await waitFor(
        async () => {
          const state = (await line.textContent()) ?? '';
          if (state === 'Mac에서 사용 중 · 가장자리 이동 대기') return true;
          const alert = panel.getByRole('alert');
          const error = (await alert.count()) > 0 ? ((await alert.textContent()) ?? '') : '';
          if (error !== '' && error !== busyText) throw new Error(`start failed: ${error}`);
          if (state === '공유 꺼짐' && (await start.isEnabled())) await start.click();
          return false;
        },
        'sharing to start',
        60000,
      );
    };

    await t.test('shares with the device across the Mac display and stops', async () => {
      await main.getByRole('tab', { name: '입력 공유' }).click();
      const deviceSelect = panel.getByRole('combobox', { name: 'Android 기기' });
      const displaySelect = panel.getByRole('combobox', { name: 'Mac 화면' });
      const refresh = panel.getByRole('button', { name: '공유 상태 새로고침' });
      await waitFor(async () => (await line.textContent()) === '공유 꺼짐', 'the stopped state', 30000);
      // Nothing was started and nothing failed: no failure is shown, in red or as an alert.
      const alarms = panel.locator('[role=alert], .text-destructive');
      assert.equal(await alarms.count(), 0, (await alarms.allTextContents()).join(' | '));
      await waitFor(
        async () => {
          if ((await deviceSelect.locator(`option[value="${adb.serial}"]`).count()) > 0) return true;
          if (await refresh.isEnabled()) await refresh.click();
          return false;
        },
        'the device to be offered',
        30000,
      );
      await deviceSelect.selectOption(adb.serial);
      const macOption = displaySelect.locator('option[value="1"]');
      await waitFor(async () => (await macOption.count()) > 0, 'the Mac display to be offered', 10000);
      assert.match((await macOption.textContent()) ?? '', / · 1440 × 900$/);
      await displaySelect.selectOption('1');
      await panel.getByRole('button', { name: 'Mac 화면 오른쪽에 Android 배치' }).click();
      // The drawing: the device beside the two displays, no box over another.
      const position = panel.getByRole('group', { name: 'Android 화면 위치' });
      await position.locator('[data-android]').waitFor();
      await position.screenshot({ path: path.join(artifacts, 'keyboard-sharing-position.png') });
      const boxes = await position.locator('[data-display-id], [data-android]').evaluateAll((els) =>
        els.map((e) => {
          const r = e.getBoundingClientRect();
          return { name: e.textContent, x: r.x, y: r.y, w: r.width, h: r.height };
        }),
      );
      assert.equal(boxes.length, 3, JSON.stringify(boxes));
      for (const [i, a] of boxes.entries())
        for (const b of boxes.slice(i + 1))
          assert.ok(a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y, `${a.name} over ${b.name}: ${JSON.stringify(boxes)}`);
      await startSharing();
      await tallScreenshot(page, 'keyboard-sharing.png', 1600);

      await main.getByRole('tab', { name: '리매핑' }).click();
      const keep = card.getByRole('button', { name: '리매핑 일시정지 유지' });
      await keep.waitFor();
      assert.ok(await keep.isEnabled());
      await main.getByText('입력 공유 중에는 리매핑 시작과 키맵 적용을 잠급니다.', { exact: false }).waitFor();
      await area.fill(`${VALID_KEYMAP}# while sharing\n`);
      assert.ok(await save.isDisabled());
      assert.ok(await main.getByRole('button', { name: '다시 읽기' }).isDisabled());

      await main.getByRole('tab', { name: '입력 공유' }).click();
      await panel.getByRole('button', { name: '공유 중지' }).click();
      await waitFor(async () => (await line.textContent()) === '공유 꺼짐', 'sharing to stop', 30000);
      await panel.getByText('입력 공유를 중지했습니다.').waitFor();
      await main.getByRole('tab', { name: '리매핑' }).click();
      await waitFor(async () => !(await save.isDisabled()), 'the keymap to be savable again', 10000);
    });

    await t.test('ends the session with its message when the device goes away', async () => {
      await main.getByRole('tab', { name: '입력 공유' }).click();
      await startSharing();
      // velmora_ui's connection check retires the ended service within five
      // seconds, and the panel goes on to '공유 꺼짐': the failure is only
      // shown until then, which a poll on a loaded machine can miss. The
      // panel's states are kept in the page from here instead.
      const shown = await recordShown(panel, { state: '[role=status]', alerts: '[role=alert]' });
      await adb.stopDevice();
      const ended = 'Android 연결이 종료되었습니다. 연결을 확인하고 다시 시작하세요.';
      await waitFor(
        async () =>
          (await shown()).some((s) => s.state.includes('공유를 시작할 수 없음') && s.alerts.some((a) => a.includes(ended))),
        'the session to end with its message',
        30000,
      );
      // The ended session leaves nothing to stop or come back from.
      await waitFor(async () => (await line.textContent()) === '공유 꺼짐', 'sharing to stop', 30000);
      assert.ok(await panel.getByRole('button', { name: '공유 중지' }).isDisabled());
      assert.ok(await panel.getByRole('button', { name: 'Mac으로 돌아오기' }).isDisabled());
    });

    assert.deepEqual(pageErrors, []);
  });
} finally {
  await context?.close().catch(() => undefined);
  await stopVelmora(child);
  await adb.stop();
  tree.remove();
}
