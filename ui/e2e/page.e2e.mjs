// End to end: the built velmora_ui on a temporary support folder, its page in
// Debian's Chromium. The page loads with its frame, carries the bridge
// bindings generated in the build tree, a theme switch reaches
// appearance.json, a menu item chosen in velmora_ui reaches the page as its
// velmora-menu event, and a screenshot is kept under the build tree.
//   VELMORA_UI_BIN=<velmora_ui> VELMORA_E2E_ARTIFACTS=<folder> node e2e/page.e2e.mjs
// Exits 77 (skipped) when the page or the browser is missing outside CI.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import test from 'node:test';
import assert from 'node:assert/strict';

import {
  artifacts,
  controlCommand,
  launchBrowser,
  makeTree,
  tallScreenshot,
  openPage,
  requirePageTools,
  startVelmora,
  stopVelmora,
  waitFor,
} from './harness.mjs';

const generatedDir = process.env.VELMORA_UI_GENERATED;

const chromium = await requirePageTools();
const tree = makeTree();
const { support, control } = tree;

// A video in the library, so that its panel with the fit control is on the
// library screen, and two displays of different sizes.
const FFMPEG = '/usr/bin/ffmpeg';
const clipDir = path.join(support, 'library', 'harbour');
mkdirSync(clipDir, { recursive: true });
const clipMade =
  existsSync(FFMPEG) &&
  spawnSync(FFMPEG, ['-y', '-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc2=size=160x90:rate=10', '-t', '1', '-c:v', 'mpeg4', path.join(clipDir, 'clip.mp4')])
    .status === 0;
if (clipMade)
  writeFileSync(path.join(clipDir, 'wall.json'), JSON.stringify({ spec: 0.2, id: 'harbour', type: 'video', title: 'Harbour', entry: 'clip.mp4' }));
else console.log(`no ${FFMPEG}: the library is checked without its video panel`);
const desktop = path.join(tree.tmp, 'desk.json');
writeFileSync(desktop, JSON.stringify({ displays: [{ id: 1, bounds: [0, 0, 1440, 900] }, { id: 2, bounds: [1440, 0, 1920, 1080] }] }));

// axe-core, from the page's own packages, run inside the page.
const axeSource = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
// What fails the check: every serious or critical finding, and the landmark
// and heading rules, which axe counts as moderate.
const STRICT_RULES = ['landmark-main-is-top-level', 'landmark-contentinfo-is-top-level', 'landmark-no-duplicate-main', 'heading-order'];
async function axeFindings(page) {
  // Evaluated, not added as a script tag: the page's policy allows no inline script.
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(`${readFileSync(axeSource, 'utf8')}\n;true`);
  return page.evaluate(async (strict) => {
    // A control that has just changed state may still be fading in (a button's opacity as it is
    // enabled); its colours are measured once they have arrived.
    // Endless ones (a spinner) are left running.
    const finite = document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity);
    await Promise.all(finite.map((a) => a.finished.catch(() => undefined)));
    const result = await window.axe.run(document);
    return result.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical' || strict.includes(v.id))
      .map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => `${n.target.join(' ')} ${n.failureSummary ?? ''}`).join(' | ')}`);
  }, STRICT_RULES);
}

const appearanceFile = path.join(support, 'appearance.json');
const readMode = () => (existsSync(appearanceFile) ? JSON.parse(readFileSync(appearanceFile, 'utf8')).mode : undefined);

const { child, url } = startVelmora(tree, { VELMORA_SIM_DESKTOP: desktop });
let context;
try {
  await test('the page in Chromium', async (t) => {
    const address = await url;
    assert.match(address, /^http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]{64}$/);
    context = await launchBrowser(chromium, tree);
    const { page, pageErrors: consoleErrors } = await openPage(context, address);

    await t.test('shows the frame with its tabs and the design tokens', async () => {
      await page.getByRole('navigation', { name: '화면 탐색' }).waitFor();
      assert.equal(await page.title(), 'Velmora');
      for (const label of ['라이브러리', '키보드', '창 관리', '설정']) {
        assert.equal(await page.getByRole('button', { name: label, exact: true }).count(), 1, label);
      }
      assert.equal(await page.getByRole('button', { name: '라이브러리', exact: true }).getAttribute('aria-current'), 'page');
      assert.equal(await page.locator('style#design-tokens-injection').count(), 1);
      // The token was taken out of the address once read.
      assert.ok(!page.url().includes('token='), page.url());
      assert.deepEqual(consoleErrors, []);
    });

    await t.test('the page was built from the bridge bindings generated in the build tree', async () => {
      assert.ok(generatedDir, 'VELMORA_UI_GENERATED is not set');
      const source = readFileSync(path.join(generatedDir, 'contract-hash.ts'), 'utf8');
      const hash = source.match(/GENERATED_CONTRACT_HASH = '([0-9a-f]{64})'/)?.[1];
      assert.ok(hash, `no contract hash in ${generatedDir}/contract-hash.ts`);
      // What velmora_ui serves is what it embedded.
      const carried = await page.evaluate(async (wanted) => {
        const scripts = [...document.querySelectorAll('script[src]')].map((s) => s.src);
        const texts = await Promise.all(scripts.map(async (src) => (await fetch(src)).text()));
        return texts.some((text) => text.includes(wanted));
      }, hash);
      assert.ok(carried, `the served page does not carry the generated contract hash ${hash}`);
    });

    await t.test('a theme switch reaches appearance.json and the document', async () => {
      await page.getByRole('button', { name: '설정', exact: true }).click();
      const group = page.getByRole('group', { name: '화면 테마' });
      await group.getByRole('button', { name: '다크' }).click();
      const status = page.getByRole('status');
      const outcome = await waitFor(async () => {
        if (readMode() === 'dark') return 'written';
        const text = (await status.count()) ? ((await status.textContent()) ?? '') : '';
        return text.includes('화면 테마를 저장하지 못했습니다') ? text : null;
      }, 'appearance.json or a failure message');
      if (outcome !== 'written') assert.fail(outcome);
      await waitFor(() => readMode() === 'dark', 'appearance.json to say dark');
      await page.waitForFunction(() => document.documentElement.classList.contains('dark'));
      assert.equal(await page.evaluate(() => localStorage.getItem('velmora-appearance')), 'dark');
      await page.screenshot({ path: path.join(artifacts, 'page-settings-dark.png') });

      await group.getByRole('button', { name: '라이트' }).click();
      await waitFor(() => readMode() === 'light', 'appearance.json to say light');
      await page.waitForFunction(() => !document.documentElement.classList.contains('dark'));
      assert.equal(await group.getByRole('button', { name: '라이트' }).getAttribute('aria-pressed'), 'true');
    });

    const nav = page.getByRole('navigation', { name: '화면 탐색' });
    const current = () => nav.locator('button[aria-current="page"]').getAttribute('aria-describedby');
    const screens = [
      ['library', '라이브러리', '내 라이브러리'],
      ['keyboard', '키보드', '키보드'],
      ['windows', '창 관리', '창 관리'],
      ['settings', '설정', '설정'],
    ];

    await t.test('every screen passes axe-core in both themes', async () => {
      const found = [];
      for (const [theme, choice] of [['light', '라이트'], ['dark', '다크']]) {
        await nav.getByRole('button', { name: '설정', exact: true }).click();
        await page.getByRole('group', { name: '화면 테마' }).getByRole('button', { name: choice }).click();
        await page.waitForFunction((dark) => document.documentElement.classList.contains('dark') === dark, theme === 'dark');
        for (const [id, label, main] of screens) {
          await nav.getByRole('button', { name: label, exact: true }).click();
          const screen = page.getByRole('main', { name: main });
          await screen.waitFor();
          if (id === 'library') {
            await screen.getByText(clipMade ? '1개의 배경' : '0개의 배경').waitFor({ timeout: 15000 });
            if (clipMade) {
              await screen.getByRole('button', { name: 'Harbour 배경화면 선택' }).click();
              await screen.getByRole('group', { name: '화면 맞춤 모드' }).waitFor();
            }
          }
          // Screens that read their service first settle on a state.
          if (id === 'keyboard' || id === 'windows')
            await waitFor(async () => (await screen.getByText('서비스 확인 중').count()) === 0, `${label} to read its service`, 15000);
          await tallScreenshot(page, `page-${id}-${theme}.png`, 1600);
          for (const finding of await axeFindings(page)) found.push(`${id}, ${theme}: ${finding}`);
          // The second sub-tab of the screens that have one.
          const second = { keyboard: ['입력 공유', '리매핑'], settings: ['상단 바', '일반'] }[id];
          if (second) {
            await screen.getByRole('tab', { name: second[0] }).click();
            await page.waitForFunction((name) => [...document.querySelectorAll('[role=tab]')].some((t) => t.textContent === name && t.getAttribute('aria-selected') === 'true'), second[0]);
            await tallScreenshot(page, `page-${id}-2-${theme}.png`, 1600);
            for (const finding of await axeFindings(page)) found.push(`${id} (${second[0]}), ${theme}: ${finding}`);
            await screen.getByRole('tab', { name: second[1] }).click();
          }
        }
      }
      assert.deepEqual(found, []);
    });

    await t.test('the shortcut keys the sidebar shows work in the tab', async () => {
      await nav.getByRole('button', { name: '라이브러리', exact: true }).click();
      for (const [keys, id] of [['Meta+2', 'keyboard'], ['Control+3', 'windows'], ['Meta+Comma', 'settings'], ['Control+1', 'library']]) {
        await page.keyboard.press(keys);
        await waitFor(async () => (await current()) === `sidebar-${id}-description`, `${keys} to open ${id}`);
      }
    });

    await t.test('a menu item chosen in velmora_ui switches the page to its screen', async () => {
      await page.getByRole('button', { name: '라이브러리', exact: true }).click();
      const reply = await controlCommand(control, { id: 1, cmd: 'click_menu_item', item: 'app::keyboard' }).catch((e) => ({
        ok: false,
        error: String(e),
      }));
      assert.ok(reply, 'no velmora_ui socket in VELMORA_SIM_CONTROL');
      assert.deepEqual(reply, { id: 1, ok: true });
      const keyboard = page.getByRole('button', { name: '키보드', exact: true });
      await page.waitForFunction(
        () => document.querySelector('button[aria-describedby="sidebar-keyboard-description"]')?.getAttribute('aria-current') === 'page',
      );
      assert.equal(await keyboard.getAttribute('aria-current'), 'page');
      await page.getByRole('main', { name: '키보드' }).waitFor();
    });

    await page.screenshot({ path: path.join(artifacts, 'page.png') });
    console.log(`screenshot: ${path.join(artifacts, 'page.png')}`);
  });
} finally {
  await context?.close().catch(() => undefined);
  await stopVelmora(child);
  tree.remove();
}
