// End to end: what the page calls applied is what the engine shows, on a
// desktop of two displays, with the bundle's VelmoraEngine beside the page.
// A web package the engine would refuse (a page without <!doctype or <html>)
// is refused at selection, and as an archive at its import, with the file and
// the rule in words, nothing called applied and nothing left in the library;
// with the battery rule set to pause and the machine on battery, the settings
// line says the rule holds the wallpaper while the engine's pictures stand
// still;
// a playlist step the page did not make shows on the page within seconds;
// the display cards follow every change of mode and pick, and a restart,
// next to the engine's own wallpaper windows on each display. Screenshots are kept under
// the build tree.
//   VELMORA_UI_BIN=<velmora_ui> VELMORA_E2E_ARTIFACTS=<folder> node e2e/applied.e2e.mjs
// Exits 77 (skipped) when the page, the browser or ffmpeg is missing outside CI.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import test from 'node:test';
import assert from 'node:assert/strict';

import {
  controlCommand,
  launchBrowser,
  makeTree,
  openPage,
  readJsonFile,
  requirePageTools,
  skipRun,
  startVelmora,
  stopVelmora,
  tallScreenshot,
  waitFor,
} from './harness.mjs';

const FFMPEG = '/usr/bin/ffmpeg';
const chromium = await requirePageTools();
if (!existsSync(FFMPEG)) skipRun(`${FFMPEG} is missing (Debian package ffmpeg)`);

const tree = makeTree();
const library = path.join(tree.support, 'library');
const desk = path.join(tree.tmp, 'desk.json');
writeFileSync(
  desk,
  JSON.stringify({
    displays: [
      { id: 1, bounds: [0, 0, 1440, 900] },
      { id: 2, bounds: [1440, 0, 1920, 1080] },
    ],
  }),
);
const LEFT = [0, 0, 1440, 900];
const RIGHT = [1440, 0, 1920, 1080];

// Two video packages the engine plays, and a web package it refuses.
function videoPackage(id, title, colour) {
  const dir = path.join(library, id);
  mkdirSync(dir, { recursive: true });
  const made = spawnSync(FFMPEG, ['-y', '-loglevel', 'error', '-f', 'lavfi', '-i', `color=c=${colour}:s=64x64:r=10`, '-t', '1', '-c:v', 'mpeg4', path.join(dir, 'video.mp4')]);
  assert.equal(made.status, 0, `ffmpeg could not make the test video: ${made.stderr}`);
  writeFileSync(path.join(dir, 'wall.json'), JSON.stringify({ spec: 0.2, id, title, type: 'video', entry: 'video.mp4' }));
}
videoPackage('calm', 'Calm', 'red');
videoPackage('dawn', 'Dawn', 'blue');
// A video whose every frame differs (a counter runs in it), to tell playing from still.
{
  const dir = path.join(library, 'tide');
  mkdirSync(dir, { recursive: true });
  const made = spawnSync(FFMPEG, ['-y', '-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc=s=160x120:r=10', '-t', '20', '-c:v', 'mpeg4', path.join(dir, 'video.mp4')]);
  assert.equal(made.status, 0, `ffmpeg could not make the test video: ${made.stderr}`);
  writeFileSync(path.join(dir, 'wall.json'), JSON.stringify({ spec: 0.2, id: 'tide', title: 'Tide', type: 'video', entry: 'video.mp4' }));
}
// An archive of a web package whose page has neither <!doctype nor <html>.
const plainArchive = path.join(tree.tmp, 'plain.wallpkg');
{
  const dir = path.join(tree.tmp, 'plainpage');
  mkdirSync(dir, { recursive: true });
  writeFileSync(path.join(dir, 'wall.json'), JSON.stringify({ spec: 0.2, id: 'plainpage', title: 'PlainPage', type: 'web', entry: 'index.html' }));
  writeFileSync(path.join(dir, 'index.html'), '<body>no doctype</body>');
  const zipped = spawnSync('zip', ['-q', '-j', plainArchive, path.join(dir, 'wall.json'), path.join(dir, 'index.html')]);
  if (zipped.error) skipRun('zip is missing (Debian package zip)');
  assert.equal(zipped.status, 0, `zip could not make the archive: ${zipped.stderr}`);
}
mkdirSync(path.join(library, 'nodoctype'), { recursive: true });
writeFileSync(path.join(library, 'nodoctype', 'wall.json'), JSON.stringify({ spec: 0.2, id: 'nodoctype', title: 'NoDoctype', type: 'web', entry: 'index.html' }));
writeFileSync(path.join(library, 'nodoctype', 'index.html'), '<body style="background:#123">no doctype</body>');
// A playlist of both videos, stepped by the host during the test.
writeFileSync(
  path.join(tree.support, 'playlists.json'),
  JSON.stringify([{ id: 'walk', name: '산책', items: ['calm', 'dawn'], order: 'sequential', intervalMinutes: 5, active: false, currentIndex: 0, lastRotatedAt: 0 }]),
);

const readJson = (file) => readJsonFile(path.join(tree.support, file));

// One JSON line to the engine's control socket, its reply (null without one).
function engineCommand(command) {
  const socket = readdirSync(tree.control).find((f) => f.startsWith('VelmoraEngine.') && f.endsWith('.sock'));
  if (!socket) return Promise.resolve(null);
  return new Promise((resolve) => {
    const conn = net.createConnection(path.join(tree.control, socket));
    let reply = '';
    conn.setEncoding('utf8');
    conn.on('connect', () => conn.write(`${JSON.stringify(command)}\n`));
    conn.on('data', (d) => {
      reply += d;
      if (!reply.includes('\n')) return;
      conn.end();
      resolve(JSON.parse(reply.slice(0, reply.indexOf('\n'))));
    });
    conn.on('error', () => resolve(null));
    setTimeout(() => resolve(null), 5000).unref();
  });
}
// The engine's wallpaper windows.
const WALLPAPER_LEVEL = -2147483610;
async function wallpaperWindows() {
  const answer = await engineCommand({ id: 1, cmd: 'windows' });
  if (answer === null) return null;
  return (answer.windows ?? []).filter((w) => w.level === WALLPAPER_LEVEL && typeof w.title === 'string');
}
// The engine's wallpaper windows, by frame: the package each shows.
async function engineShows() {
  const windows = await wallpaperWindows();
  if (windows === null) return null;
  const shown = windows.map((w) => [JSON.stringify(w.frame), path.basename(w.title.split(' — ').at(-1))]);
  // In the order of the frames, so that two answers compare as text.
  return Object.fromEntries(shown.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)));
}
// The engine's picture of one of its windows, as bytes.
let shots = 0;
async function picture(window) {
  const file = path.join(tree.tmp, `shot-${(shots += 1)}.png`);
  const answer = await engineCommand({ id: 2, cmd: 'snapshot', window: window.id, path: file });
  assert.ok(answer && answer.ok !== false, JSON.stringify(answer));
  return readFileSync(file);
}
// Whether the wallpaper in `window` stands still: two pictures 3 s apart.
async function standsStill(window) {
  const first = await picture(window);
  await new Promise((r) => setTimeout(r, 3000));
  return first.equals(await picture(window));
}
const frameKey = (f) => JSON.stringify(f);

let running = startVelmora(tree, { VELMORA_SIM_DESKTOP: desk });
let context;
try {
  await test('what the page calls applied, in Chromium', async (t) => {
    const address = await running.url;
    const origin = new URL(address).origin;
    const token = new URL(address).hash.replace('#token=', '');
    const invoke = async (command, args = {}) => {
      const r = await fetch(`${origin}/ipc/${command}`, {
        method: 'POST',
        headers: { 'X-Velmora-Token': token, 'Content-Type': 'application/json' },
        body: JSON.stringify(args),
      });
      return { status: r.status, body: await r.json() };
    };
    context = await launchBrowser(chromium, tree);
    const { page, pageErrors } = await openPage(context, address);
    const main = page.getByRole('main', { name: '내 라이브러리' });
    const grid = main.getByRole('list', { name: '배경화면 그리드' });
    const status = page.getByRole('status').last();
    const panel = main.getByRole('region', { name: '디스플레이 구성' });
    const modes = panel.getByRole('group', { name: '멀티 모니터 모드' });
    const card = (title) => grid.getByRole('button', { name: `${title} 배경화면 선택` });
    const applied = async () => {
      const out = [];
      for (const title of ['Calm', 'Dawn', 'NoDoctype', 'Tide']) if ((await card(title).getAttribute('aria-pressed')) === 'true') out.push(title);
      return out;
    };
    await waitFor(async () => (await grid.getByRole('listitem').count()) === 4, 'four cards', 30000);
    const listed = (await invoke('list_displays')).body;
    const main1 = listed.find((d) => d.isMain);
    const side = listed.find((d) => !d.isMain);
    const tile = (d) => panel.locator(`[data-display-id="${d.id}"]`);
    const tileSays = async (d) => (await tile(d).locator('p[title]').textContent()) ?? '';
    // The cards and the engine's windows, once both say what `want` says.
    const cardsAndEngine = async (want, what) => {
      let seen = {};
      try {
        await waitFor(
          async () => {
            seen = { cards: [await tileSays(main1), await tileSays(side)], engine: await engineShows() };
            const engine = Object.fromEntries(Object.entries(want.engine).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)));
            return JSON.stringify(seen) === JSON.stringify({ ...want, engine });
          },
          what,
          30000,
        );
      } catch (error) {
        throw new Error(`${error.message}: saw ${JSON.stringify(seen)}, wanted ${JSON.stringify(want)}`);
      }
    };

    await t.test('a package the engine would refuse is refused, and nothing is called applied', async () => {
      const before = readJson('active.json');
      await card('NoDoctype').click();
      await waitFor(async () => ((await status.textContent()) ?? '').startsWith('선택 실패: '), 'the refusal', 15000);
      assert.equal(await status.textContent(), '선택 실패: 배경화면 엔진이 재생할 수 없는 패키지입니다: nodoctype/index.html: <html이나 <!doctype이 없습니다');
      assert.deepEqual(await applied(), []);
      assert.deepEqual(readJson('active.json'), before);
      assert.equal(await main.getByText('적용 중인 배경').count(), 0);
    });

    await t.test('an archive of such a package is refused at its import, with the same words', async () => {
      const before = readdirSync(library).sort();
      await main.getByRole('button', { name: '배경 추가' }).first().click();
      await main.getByRole('button', { name: /패키지 가져오기/ }).click();
      const dialog = await waitFor(async () => {
        const listed = await controlCommand(tree.control, { id: 1, cmd: 'dialogs' });
        return listed?.dialogs?.find((d) => d.kind === 'open');
      }, 'the open dialog');
      const answered = await controlCommand(tree.control, { id: 2, cmd: 'answer_dialog', dialog: dialog.dialog, path: plainArchive });
      assert.equal(answered?.ok, true);
      await waitFor(async () => ((await status.textContent()) ?? '').startsWith('가져오기 실패: '), 'the refusal', 15000);
      assert.equal(await status.textContent(), '가져오기 실패: 배경화면 엔진이 재생할 수 없는 패키지입니다: plainpage/index.html: <html이나 <!doctype이 없습니다');
      assert.deepEqual(readdirSync(library).sort(), before);
      await tallScreenshot(page, 'applied-import-refused.png', 1000);
      await page.keyboard.press('Escape');
    });

    await t.test('a pick for one display changes only that display, and each mode shows what the engine shows', async () => {
      await modes.getByRole('button', { name: '모니터별 개별 설정' }).click();
      await tile(side).click();
      await card('Dawn').click();
      await cardsAndEngine({ cards: ['배경: 없음', '배경: Dawn'], engine: { [frameKey(RIGHT)]: 'dawn' } }, 'Dawn on the side display only');
      assert.equal(readJson('active.json')?.active, 'none');
      await tallScreenshot(page, 'applied-per-display.png', 1400);

      await modes.getByRole('button', { name: '모든 모니터 동일' }).click();
      await cardsAndEngine({ cards: ['배경: 없음', '배경: 없음'], engine: {} }, 'nothing on either display');
      await card('Calm').click();
      await cardsAndEngine(
        { cards: ['배경: Calm', '배경: Calm'], engine: { [frameKey(LEFT)]: 'calm', [frameKey(RIGHT)]: 'calm' } },
        'Calm on both displays',
      );
      await modes.getByRole('button', { name: '모니터 가로 확장' }).click();
      await cardsAndEngine({ cards: ['배경: Calm', '배경: Calm'], engine: { [frameKey([0, 0, 3360, 1080])]: 'calm' } }, 'Calm across both');
      await modes.getByRole('button', { name: '모니터별 개별 설정' }).click();
      await cardsAndEngine(
        { cards: ['배경: Calm', '배경: Dawn'], engine: { [frameKey(LEFT)]: 'calm', [frameKey(RIGHT)]: 'dawn' } },
        'each display its own again',
      );
      await modes.getByRole('button', { name: '모든 모니터 동일' }).click();
      await cardsAndEngine(
        { cards: ['배경: Calm', '배경: Calm'], engine: { [frameKey(LEFT)]: 'calm', [frameKey(RIGHT)]: 'calm' } },
        'Calm on both displays again',
      );
    });

    await t.test('a playlist step shows on the page without a reload', async () => {
      await waitFor(async () => JSON.stringify(await applied()) === '["Calm"]', 'Calm applied');
      const stepped = await invoke('advance_playlist_now', { id: 'walk' });
      assert.equal(stepped.status, 200, JSON.stringify(stepped.body));
      assert.equal(stepped.body, 'dawn');
      await waitFor(async () => JSON.stringify(await applied()) === '["Dawn"]', 'the page to call Dawn applied', 10000);
      await cardsAndEngine(
        { cards: ['배경: Dawn', '배경: Dawn'], engine: { [frameKey(LEFT)]: 'dawn', [frameKey(RIGHT)]: 'dawn' } },
        'Dawn on both displays',
      );
      assert.equal(realpathSync(readJson('active.json')?.active), realpathSync(path.join(library, 'dawn')));
    });

    await t.test('on battery the battery rule holds the video, and the settings line says so', async () => {
      await card('Tide').click();
      await cardsAndEngine(
        { cards: ['배경: Tide', '배경: Tide'], engine: { [frameKey(LEFT)]: 'tide', [frameKey(RIGHT)]: 'tide' } },
        'Tide on both displays',
      );
      const left = async () => (await wallpaperWindows()).find((w) => JSON.stringify(w.frame) === frameKey(LEFT));
      await waitFor(async () => !(await standsStill(await left())), 'Tide to play', 30000);
      await page.getByRole('navigation', { name: '화면 탐색' }).getByRole('button', { name: '설정', exact: true }).click();
      const settings = page.getByRole('main', { name: '설정' });
      await settings.getByRole('combobox', { name: '배터리 사용 시' }).selectOption('pause');
      await waitFor(() => readJson('active.json')?.rules?.onBattery === 'pause', 'the battery rule in active.json', 10000);
      const line = async () => (await settings.getByText(/선택한 배경이 지금/).textContent()) ?? '';
      assert.equal(await line(), '선택한 배경이 지금 재생되고 있습니다.');

      const unplugged = await engineCommand({ id: 3, cmd: 'set_power', onBattery: true });
      assert.ok(unplugged && unplugged.ok !== false, JSON.stringify(unplugged));
      const held = "'배터리 사용 시' 규칙으로 선택한 배경이 지금 멈춰 있습니다.";
      await waitFor(async () => (await line()) === held, `"${held}" on the settings screen`, 15000);
      assert.equal(await standsStill(await left()), true, 'the engine plays on while the page says it is held');
      assert.ok(await settings.getByRole('button', { name: '일시정지', exact: true }).isEnabled());
      await tallScreenshot(page, 'applied-battery-held.png', 1400);

      const plugged = await engineCommand({ id: 4, cmd: 'set_power', onBattery: false });
      assert.ok(plugged && plugged.ok !== false, JSON.stringify(plugged));
      await waitFor(async () => (await line()) === '선택한 배경이 지금 재생되고 있습니다.', 'the line to say it plays', 15000);
      assert.equal(await standsStill(await left()), false, 'the page says it plays while the engine holds it');
      await page.getByRole('navigation', { name: '화면 탐색' }).getByRole('button', { name: '라이브러리', exact: true }).click();
    });

    await t.test('after a restart the cards still show what each display shows', async () => {
      // The side display keeps its own slot (Dawn) for the per-display mode;
      // the desktop shows Calm on both.
      await card('Calm').click();
      await cardsAndEngine(
        { cards: ['배경: Calm', '배경: Calm'], engine: { [frameKey(LEFT)]: 'calm', [frameKey(RIGHT)]: 'calm' } },
        'Calm on both displays before the restart',
      );
      assert.equal(readJson('active.json')?.displays?.[side.id.toUpperCase()]?.active?.endsWith('/dawn'), true);
      await context.close();
      context = undefined;
      await stopVelmora(running.child);
      running = startVelmora(tree, { VELMORA_SIM_DESKTOP: desk });
      context = await launchBrowser(chromium, tree);
      const reopened = await openPage(context, await running.url);
      const again = reopened.page.getByRole('main', { name: '내 라이브러리' }).getByRole('region', { name: '디스플레이 구성' });
      const says = async (d) => (await again.locator(`[data-display-id="${d.id}"] p[title]`).textContent()) ?? '';
      let seen = {};
      await waitFor(
        async () => {
          seen = { cards: [await says(main1), await says(side)], engine: await engineShows() };
          return JSON.stringify(seen) === JSON.stringify({ cards: ['배경: Calm', '배경: Calm'], engine: { [frameKey(LEFT)]: 'calm', [frameKey(RIGHT)]: 'calm' } });
        },
        "Calm on both cards and displays after the restart",
        30000,
      ).catch((error) => {
        throw new Error(`${error.message}: saw ${JSON.stringify(seen)}`);
      });
      assert.deepEqual(reopened.pageErrors, []);
    });

    assert.deepEqual(pageErrors, []);
  });
} finally {
  await context?.close().catch(() => undefined);
  await stopVelmora(running.child);
  tree.remove();
}
