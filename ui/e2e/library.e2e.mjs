// End to end: the library screen of the built velmora_ui in Debian's Chromium.
// Two packages (one with properties) are listed in title order; selecting one
// reaches active.json; a property edit and a preset reach wallpaper-config.json;
// the package is exported through the held save dialog and the page says so;
// a playlist reaches playlists.json; a video found in the home folder is
// imported by its path. Screenshots are kept under the build tree.
//   VELMORA_UI_BIN=<velmora_ui> VELMORA_E2E_ARTIFACTS=<folder> node e2e/library.e2e.mjs
// Exits 77 (skipped) when the page, the browser or ffmpeg is missing outside CI.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import assert from 'node:assert/strict';

import { controlCommand, launchBrowser, openPage, tallScreenshot, makeTree, readJsonFile, requirePageTools, skipRun, startVelmora, stopVelmora, waitFor } from './harness.mjs';

const FFMPEG = '/usr/bin/ffmpeg';

const chromium = await requirePageTools();
if (!existsSync(FFMPEG)) skipRun(`${FFMPEG} is missing (Debian package ffmpeg)`);

const tree = makeTree();
// A support folder of its own (VELMORA_SUPPORT_DIR): the previews still load
// through file addresses, from its library.
const library = path.join(tree.support, 'library');

// Folder names sort the other way round from the titles.
function writePackage(id, manifest) {
  const dir = path.join(library, id);
  mkdirSync(dir, { recursive: true });
  writeFileSync(path.join(dir, 'wall.json'), JSON.stringify({ spec: 0.2, id, type: 'web', entry: 'index.html', ...manifest }));
  writeFileSync(path.join(dir, 'index.html'), '<!doctype html><title>x</title><body style="background:#234"></body>');
}
writePackage('a-plain', { title: 'Zephyr' });
writePackage('z-props', {
  title: 'Aurora',
  properties: {
    speed: { type: 'slider', text: '속도', min: 0, max: 10, step: 1, value: 5, order: 1 },
    glow: { type: 'bool', text: '빛 번짐', value: true, order: 2 },
    tint: { type: 'color', text: '색', value: '1 1 1', order: 3, condition: 'glow' },
  },
});

// A video of a little more than 1 MB where the finder looks by default.
const movies = path.join(tree.home, 'Movies');
mkdirSync(movies, { recursive: true });
const clip = path.join(movies, 'harbour.mp4');
const made = spawnSync(FFMPEG, [
  '-y', '-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc2=size=640x360:rate=30', '-t', '3',
  '-c:v', 'mpeg4', '-b:v', '6M', clip,
]);
assert.equal(made.status, 0, `ffmpeg could not make the test video: ${made.stderr}`);

const readJson = (file) => readJsonFile(path.join(tree.support, file));

const { child, url } = startVelmora(tree);
let context;
try {
  await test('the library screen in Chromium', async (t) => {
    const address = await url;
    context = await launchBrowser(chromium, tree);
    const { page, pageErrors } = await openPage(context, address);
    const main = page.getByRole('main', { name: '내 라이브러리' });
    const grid = main.getByRole('list', { name: '배경화면 그리드' });
    const status = page.getByRole('status').last();
    // The screens scroll inside the frame: a tall window shows a whole screen at once.
    const shot = (name) => tallScreenshot(page, name, 2400);

    await t.test('lists the packages in title order', async () => {
      await grid.waitFor();
      await waitFor(async () => (await grid.getByRole('listitem').count()) === 2, 'two cards');
      const names = await grid.locator('button[aria-pressed]').evaluateAll((b) => b.map((x) => x.getAttribute('aria-label')));
      assert.deepEqual(names, ['Aurora 배경화면 선택', 'Zephyr 배경화면 선택']);
      assert.ok(await main.getByText('2개의 배경').isVisible());
      assert.ok(await grid.getByText('설정 옵션').isVisible());
      await shot('library-grid.png');
    });

    await t.test('selecting a card reaches active.json and opens its panel', async () => {
      await grid.getByRole('button', { name: 'Aurora 배경화면 선택' }).click();
      await waitFor(() => readJson('active.json')?.active?.endsWith('/z-props'), 'active.json to name the package');
      // The file is written before the page hears back, so the card may mark itself a moment later.
      const card = grid.getByRole('button', { name: 'Aurora 배경화면 선택' });
      await waitFor(async () => (await card.getAttribute('aria-pressed')) === 'true', 'the card to show it is selected');
      const panel = main.getByRole('region', { name: '선택한 배경 설정' });
      await panel.getByText('배경화면 사용자 설정 (3)').waitFor();
      await panel.getByText('Aurora', { exact: true }).waitFor();
    });

    await t.test('a property edit and a saved preset reach wallpaper-config.json', async () => {
      const panel = main.getByRole('region', { name: '선택한 배경 설정' });
      await panel.getByRole('slider', { name: '속도' }).fill('8');
      await waitFor(() => readJson('wallpaper-config.json')?.perWallpaperProperties?.['z-props']?.speed === 8, 'the stored speed');
      // Switching the glow off hides the colour at once.
      await panel.getByRole('switch', { name: '빛 번짐' }).click();
      await panel.getByText('배경화면 사용자 설정 (2)').waitFor();
      await waitFor(() => readJson('wallpaper-config.json')?.perWallpaperProperties?.['z-props']?.glow === false, 'the stored glow');
      await panel.getByRole('textbox', { name: '새 프리셋 이름' }).fill('조용한 밤');
      await panel.getByRole('button', { name: '프리셋 저장' }).click();
      const presets = await waitFor(() => readJson('wallpaper-config.json')?.presets?.['z-props'], 'the stored preset');
      assert.equal(presets.length, 1);
      assert.equal(presets[0].name, '조용한 밤');
      assert.deepEqual({ speed: presets[0].properties.speed, glow: presets[0].properties.glow }, { speed: 8, glow: false });
      const select = panel.getByRole('combobox', { name: '저장된 프리셋 선택' });
      await waitFor(async () => (await select.inputValue()) === presets[0].id, 'the preset to be chosen');
      await waitFor(async () => ((await status.textContent()) ?? '').includes("'조용한 밤' 프리셋을 저장했습니다."), 'the saved text');
      await shot('library-properties.png');
    });

    await t.test('an export through the save dialog is confirmed', async () => {
      const panel = main.getByRole('region', { name: '선택한 배경 설정' });
      await panel.getByRole('button', { name: '내보내기' }).click();
      const dialog = await waitFor(async () => {
        const listed = await controlCommand(tree.control, { id: 1, cmd: 'dialogs' });
        return listed?.dialogs?.find((d) => d.kind === 'save');
      }, 'the save dialog');
      assert.equal(dialog.defaultName, 'z-props.wallpkg');
      const archive = path.join(tree.tmp, 'aurora.wallpkg');
      const answered = await controlCommand(tree.control, { id: 2, cmd: 'answer_dialog', dialog: dialog.dialog, path: archive });
      assert.equal(answered?.ok, true);
      await waitFor(async () => ((await status.textContent()) ?? '').includes('Aurora을(를) 내보냈습니다.'), 'the export text');
      assert.ok(statSync(archive).size > 0);
    });

    await t.test('a new playlist reaches playlists.json', async () => {
      await main.getByRole('button', { name: '플레이리스트', exact: true }).click();
      const panel = main.getByRole('region', { name: '배경화면 플레이리스트' });
      await panel.getByRole('button', { name: '새 플레이리스트' }).click();
      await panel.getByRole('textbox', { name: '플레이리스트 이름' }).fill('출근길');
      await panel.getByRole('combobox', { name: '전환 주기' }).selectOption('5');
      await panel.getByRole('button', { name: '저장', exact: true }).click();
      const playlist = await waitFor(() => {
        const list = readJson('playlists.json');
        return Array.isArray(list) && list.find((p) => p.name === '출근길');
      }, 'playlists.json to hold the playlist');
      assert.deepEqual(playlist.items, ['z-props', 'a-plain']);
      assert.equal(playlist.intervalMinutes, 5);
      await panel.getByText('2개 · 순차 · 5분').waitFor();
      await shot('library-playlists.png');
      await main.getByRole('button', { name: '플레이리스트', exact: true }).click();
    });

    await t.test('a video found in the home folder is imported by its path', async () => {
      await main.getByRole('button', { name: '배경 추가' }).first().click();
      const finder = main.getByTestId('video-finder');
      await finder.getByRole('button', { name: '내 Mac에서 찾기' }).click();
      const found = finder.getByRole('list', { name: '찾은 영상' });
      await found.waitFor();
      assert.equal(await found.getByRole('listitem').count(), 1);
      assert.match((await found.getByRole('listitem').textContent()) ?? '', /harbour/);
      await shot('library-add.png');
      await found.getByRole('button', { name: '추가' }).click();
      await waitFor(
        async () => {
          const text = (await status.textContent()) ?? '';
          if (text.includes('가져오기 실패')) throw new Error(text);
          return text.includes('영상을 가져왔습니다.');
        },
        'the import to finish',
        60000,
      );
      await waitFor(async () => (await grid.getByRole('listitem').count()) === 3, 'three cards', 20000);
      const folders = readdirSync(library).filter((f) => f !== 'a-plain' && f !== 'z-props');
      assert.equal(folders.length, 1, folders.join(', '));
      const active = readJson('active.json')?.active ?? '';
      assert.ok(active.endsWith(`/${folders[0]}`), `active.json names ${active}`);
      // Its still preview is served to the card through the shell's file address.
      const poster = grid.getByRole('img', { name: /장면 미리보기$/ });
      await poster.waitFor({ timeout: 20000 });
      await waitFor(() => poster.evaluate((img) => img.complete && img.naturalWidth > 0), 'the preview image to load', 20000);
      await shot('library-screen.png');
    });

    assert.deepEqual(pageErrors, []);
  });
} finally {
  await context?.close().catch(() => undefined);
  await stopVelmora(child);
  tree.remove();
}
