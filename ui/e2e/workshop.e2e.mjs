// End to end: the workshop block of the add-wallpaper panel of the built
// velmora_ui in Debian's Chromium. A fake home holds a Steam library with a
// web item and an application item; the panel finds the workshop folder by
// itself, lists both, refuses the application and imports the web item,
// which lands in the library as the active wallpaper and is then marked as
// imported. A screenshot is kept under the build tree.
//   VELMORA_UI_BIN=<velmora_ui> VELMORA_E2E_ARTIFACTS=<folder> node e2e/workshop.e2e.mjs
// Exits 77 (skipped) when the page or the browser is missing outside CI.
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import assert from 'node:assert/strict';

import { launchBrowser, openPage, tallScreenshot, makeTree, readJsonFile, requirePageTools, startVelmora, stopVelmora, waitFor } from './harness.mjs';

const chromium = await requirePageTools();

const tree = makeTree();
const library = path.join(tree.support, 'library');
const content = path.join(tree.home, 'Library/Application Support/Steam/steamapps/workshop/content/431960');
function writeItem(folder, project, files = {}) {
  const dir = path.join(content, folder);
  mkdirSync(dir, { recursive: true });
  writeFileSync(path.join(dir, 'project.json'), JSON.stringify(project));
  for (const [name, text] of Object.entries(files)) writeFileSync(path.join(dir, name), text);
}
writeItem('1001', { title: 'Aurora Page', type: 'web', file: 'index.html' }, {
  'index.html': '<!doctype html><title>aurora</title><body style="background:#134"></body>',
});
writeItem('1002', { title: 'Old App', type: 'application', file: 'app.exe' }, { 'app.exe': 'MZ' });

const readJson = (file) => readJsonFile(path.join(tree.support, file));

const { child, url } = startVelmora(tree);
let context;
try {
  await test('the workshop import in Chromium', async (t) => {
    const address = await url;
    context = await launchBrowser(chromium, tree);
    const { page, pageErrors } = await openPage(context, address);
    const main = page.getByRole('main', { name: '내 라이브러리' });
    const status = page.getByRole('status').last();
    await main.getByRole('button', { name: '배경 추가' }).first().click();
    const panel = main.getByRole('region', { name: 'Steam Workshop 가져오기' });
    const items = panel.getByRole('listitem');

    await t.test('finds the workshop folder and lists its items', async () => {
      await waitFor(async () => (await items.count()) === 2, 'two workshop items', 20000);
      assert.equal(await panel.getByRole('textbox', { name: 'Workshop 폴더 경로' }).inputValue(), content);
      const aurora = items.filter({ hasText: 'Aurora Page' });
      await aurora.getByText('웹 배경 · 웹 배경 및 사용자 설정·오디오 반응 지원').waitFor();
      const app = items.filter({ hasText: 'Old App' });
      assert.ok(await app.getByRole('button', { name: '지원 안 함' }).isDisabled());
      await tallScreenshot(page, 'workshop-panel.png', 2400);
    });

    await t.test('imports the web item into the library as the active wallpaper', async () => {
      await items.filter({ hasText: 'Aurora Page' }).getByRole('button', { name: '가져오기' }).click();
      await waitFor(
        async () => {
          const text = (await status.textContent()) ?? '';
          if (text.includes('가져오기 실패')) throw new Error(text);
          return text.includes('Aurora Page을(를) 라이브러리로 가져왔습니다.');
        },
        'the import to finish',
        30000,
      );
      const folders = readdirSync(library);
      assert.equal(folders.length, 1, folders.join(', '));
      assert.match(folders[0], /^ws-aurora-page-1001-[0-9a-f]{8}$/);
      const manifest = JSON.parse(readFileSync(path.join(library, folders[0], 'wall.json'), 'utf8'));
      assert.equal(manifest.sourceKind, 'workshop-web');
      assert.ok((readJson('active.json')?.active ?? '').endsWith(`/${folders[0]}`));
      // The panel scans again: the item now says it was imported.
      await items.filter({ hasText: 'Aurora Page' }).getByText('이미 가져옴').waitFor({ timeout: 10000 });
    });

    assert.deepEqual(pageErrors, []);
  });
} finally {
  await context?.close().catch(() => undefined);
  await stopVelmora(child);
  tree.remove();
}
