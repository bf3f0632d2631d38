// End to end: the settings screen of the built velmora_ui in Debian's Chromium.
// The Dock switch reaches desktop.json, login start the XDG autostart file,
// a rule choice and an application rule wallpaper-config.json; on the top bar
// tab an item toggle, a stepper and "기본값 복원" reach bar.json, and a
// bar.json whose topOffset is 150 is shown as 120 with "+" disabled.
//   VELMORA_UI_BIN=<velmora_ui> VELMORA_E2E_ARTIFACTS=<folder> node e2e/settings.e2e.mjs
import { existsSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import assert from 'node:assert/strict';

import { makeTree, launchPage, readJsonFile, requirePageTools, startVelmora, stopVelmora, tallScreenshot, waitFor } from './harness.mjs';

const chromium = await requirePageTools();
const tree = makeTree();
// The bar stays off so that no bar helper runs beside the test.
writeFileSync(path.join(tree.support, 'bar.json'), JSON.stringify({ enabled: false, topOffset: 150 }));

const readJson = (file) => readJsonFile(path.join(tree.support, file));
// The rules object wherever the file keeps it.
function findRules(value) {
  if (value === null || typeof value !== 'object') return null;
  if ('onBattery' in value && Array.isArray(value.appRules)) return value;
  for (const inner of Object.values(value)) {
    const found = findRules(inner);
    if (found) return found;
  }
  return null;
}
const autostartFile = path.join(tree.home, '.config/autostart/dev.brackmoor.velmora.desktop');

const { child, url } = startVelmora(tree);
let context;
try {
  await test('the settings screen in Chromium', async (t) => {
    const address = await url;
    const opened = await launchPage(chromium, tree);
    context = opened.context;
    const { page, pageErrors } = opened;
    await page.goto(address);
    await page.getByRole('button', { name: '설정', exact: true }).click();
    const main = page.getByRole('main', { name: '설정' });
    const shot = (name) => tallScreenshot(page, name, 2000);
    const dock = main.getByRole('switch', { name: 'Dock에 표시' });
    await waitFor(async () => (await dock.isEnabled()) && (await dock.getAttribute('aria-checked')) === 'true', 'the loaded switches', 20000);

    await t.test('the Dock switch reaches desktop.json', async () => {
      await dock.click();
      await waitFor(() => readJson('desktop.json')?.showDockIcon === false, 'showDockIcon false in desktop.json', 10000);
      await waitFor(async () => (await dock.getAttribute('aria-checked')) === 'false', 'the switch off');
    });

    await t.test('login start writes the autostart entry', async () => {
      const login = main.getByRole('switch', { name: '로그인 시 자동 실행' });
      await waitFor(() => login.isEnabled(), 'the login switch free');
      await login.click();
      await waitFor(() => existsSync(autostartFile), autostartFile, 10000);
      await waitFor(async () => (await login.getAttribute('aria-checked')) === 'true', 'the login switch on');
    });

    await t.test('a rule choice and an application rule reach wallpaper-config.json', async () => {
      await main.getByRole('combobox', { name: '배터리 사용 시' }).selectOption('pause');
      await main.getByRole('textbox', { name: '규칙 대상 앱 이름 또는 번들 ID' }).fill('Final Cut Pro');
      await main.getByRole('combobox', { name: '앱 규칙 동작' }).selectOption('mute');
      await main.getByRole('button', { name: '규칙 추가' }).click();
      const rules = await waitFor(() => {
        const found = findRules(readJson('wallpaper-config.json'));
        return found?.onBattery === 'pause' && found.appRules.length === 1 ? found : null;
      }, 'the rules in wallpaper-config.json', 10000);
      assert.deepEqual(
        { appName: rules.appRules[0].appName, bundleId: rules.appRules[0].bundleId, action: rules.appRules[0].action },
        { appName: 'Final Cut Pro', bundleId: '', action: 'mute' },
      );
      await main.getByRole('button', { name: 'Final Cut Pro 규칙 삭제' }).waitFor();
      await shot('settings-general.png');
    });

    await t.test('the top bar tab edits bar.json', async () => {
      await main.getByRole('tab', { name: '상단 바' }).click();
      const top = main.getByRole('group', { name: '화면 위 여백' });
      const plus = main.getByRole('button', { name: '화면 위 여백 늘리기' });
      await waitFor(async () => (await top.textContent()).includes('120pt'), 'the clamped top offset');
      assert.equal(await plus.isDisabled(), true);
      const cpu = main.getByRole('button', { name: 'CPU', exact: true });
      await cpu.click();
      await waitFor(() => readJson('bar.json')?.showCpu === false, 'showCpu false in bar.json', 10000);
      await waitFor(async () => (await cpu.getAttribute('aria-pressed')) === 'false', 'CPU shown off');
      await main.getByRole('button', { name: '화면 위 여백 줄이기' }).click();
      await waitFor(() => readJson('bar.json')?.topOffset === 119, 'topOffset 119 in bar.json', 10000);
      await waitFor(async () => (await top.textContent()).includes('119pt'), 'the stepped offset');
      assert.equal(await plus.isDisabled(), false);
      await shot('settings-bar.png');
      await main.getByRole('button', { name: '기본값 복원' }).click();
      await waitFor(() => {
        const bar = readJson('bar.json');
        return bar?.topOffset === 0 && bar.showCpu === true;
      }, 'the defaults in bar.json', 10000);
      await waitFor(async () => /[^0-9]0pt/.test(await top.textContent()), 'the default offset shown');
    });

    assert.deepEqual(pageErrors, []);
  });
} finally {
  await context?.close();
  await stopVelmora(child);
  tree.remove();
}
