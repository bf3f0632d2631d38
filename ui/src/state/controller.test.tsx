import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { type FakeHost, makeFakeHost, pkg, shellMock } from '../test/fake-host';

let host: FakeHost;
vi.mock('../shell/shell', () => shellMock(() => host));

import { getStatus, setStatus, subscribeStatus } from '../host/status';
import { useAppController } from './controller';

const ACTIVE = { active: '/lib/b', paused: false, gravity: 'contain', interactive: false };
const SNAPSHOT = { displayMode: 'clone', displays: {}, volume: 1, muted: false, rules: null };
const DISPLAYS = [
  { id: 'UUID-2', name: '디스플레이 2 (1280×800)', x: 1920, y: 0, width: 1280, height: 800, isMain: false, index: 1 },
  { id: 'UUID-1', name: '메인 디스플레이 (1920×1080)', x: 0, y: 0, width: 1920, height: 1080, isMain: true, index: 0 },
];

function standardHost() {
  host = makeFakeHost();
  host.on('read_appearance', () => 'dark');
  host.on('set_appearance', () => null);
  host.on('plexa_dispatch', () => [pkg('a'), pkg('b', { gravity: 'stretch' }), pkg('s', { packageType: 'scene', platforms: ['windows'] })]);
  host.on('read_active', () => ACTIVE);
  host.on('list_displays', () => DISPLAYS);
  host.on('read_wallpaper_config', () => SNAPSHOT);
}

async function started() {
  const view = renderHook(() => useAppController());
  await waitFor(() => expect(getStatus().message).toBe('라이브러리를 불러왔습니다.'));
  await waitFor(() => expect(view.result.current.wallpaperConfig).not.toBeNull());
  return view;
}

beforeEach(() => {
  standardHost();
  setStatus('');
  localStorage.clear();
  document.documentElement.classList.remove('dark');
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe('start-up', () => {
  it('reads in order: appearance, library, then active state, then displays and configuration', async () => {
    const view = await started();
    const order = host.commands().filter((c) => c !== 'plugin:window|set_theme');
    expect(order.slice(0, 3)).toEqual(['read_appearance', 'plexa_dispatch:scanLibrary', 'read_active']);
    expect(new Set(order.slice(3, 5))).toEqual(new Set(['list_displays', 'read_wallpaper_config']));
    expect(getStatus()).toEqual({ message: '라이브러리를 불러왔습니다.', kind: 'success' });
    const c = view.result.current;
    expect(c.appearance).toBe('dark');
    expect(localStorage.getItem('velmora-appearance')).toBe('dark');
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    const themes = host.calls.filter((x) => x.command === 'plugin:window|set_theme').map((x) => x.args.theme);
    expect(themes).toEqual([null, 'dark']);
    expect(c.selectedDisplayId).toBe('UUID-1');
    expect(c.selected?.id).toBe('b');
    expect(c.selectedGravity).toBe('contain');
    expect(c.loading).toBe(false);
    expect(host.listeners('velmora-menu')).toBe(1);
  });

  it('writes no library message when the active state cannot be read, only the read failure', async () => {
    host.on('read_active', () => {
      throw '설정 폴더를 찾을 수 없습니다';
    });
    const view = renderHook(() => useAppController());
    await waitFor(() => expect(view.result.current.loading).toBe(false));
    expect(view.result.current.packages).toHaveLength(3);
    expect(getStatus().message).toBe('재생 상태를 확인하지 못했습니다: 설정 폴더를 찾을 수 없습니다');
  });

  it('reports a failed scan with the bridge error and keeps an empty list', async () => {
    host.on('plexa_dispatch', () => {
      throw { code: 'internal', message: '라이브러리 폴더를 읽을 수 없습니다', retryable: false };
    });
    const view = renderHook(() => useAppController());
    await waitFor(() => expect(view.result.current.loading).toBe(false));
    expect(getStatus().message).toBe('라이브러리 스캔 실패: PlexaCommandError: 라이브러리 폴더를 읽을 수 없습니다');
    expect(host.commands()).not.toContain('read_active');
  });

  it('refuses a malformed package list whole', async () => {
    host.on('plexa_dispatch', () => [pkg('a'), { id: 'broken' }]);
    const view = renderHook(() => useAppController());
    await waitFor(() => expect(view.result.current.loading).toBe(false));
    expect(view.result.current.packages).toEqual([]);
    expect(getStatus().message).toBe('라이브러리 스캔 실패: Error: 라이브러리 목록 형식이 올바르지 않습니다.');
  });

  it('keeps the mode and says so when the appearance cannot be read', async () => {
    host.handlers.delete('read_appearance');
    const view = renderHook(() => useAppController());
    await waitFor(() => expect(view.result.current.loading).toBe(false));
    expect(view.result.current.appearance).toBe('system');
    const theme = host.calls.find((x) => x.command === 'plugin:window|set_theme');
    expect(theme?.args).toEqual({ theme: null });
  });
});

describe('appearance and focus', () => {
  it('saves a change, mirrors it and re-reads on focus', async () => {
    const view = await started();
    await act(() => view.result.current.changeAppearance('light'));
    expect(host.calls.at(-2)).toEqual({ command: 'set_appearance', args: { mode: 'light' } });
    expect(localStorage.getItem('velmora-appearance')).toBe('light');
    expect(document.documentElement.classList.contains('dark')).toBe(false);

    host.on('read_appearance', () => 'bogus');
    host.on('read_active', () => ({ ...ACTIVE, paused: true, gravity: 'fill' }));
    await act(async () => {
      window.dispatchEvent(new Event('focus'));
    });
    await waitFor(() => expect(view.result.current.activeState.paused).toBe(true));
    expect(view.result.current.activeState.gravity).toBeNull();
    expect(view.result.current.appearance).toBe('system');
  });

  it('keeps the mode when saving fails', async () => {
    host.handlers.delete('set_appearance');
    const view = await started();
    await act(() => view.result.current.changeAppearance('light'));
    expect(view.result.current.appearance).toBe('dark');
    expect(getStatus().message).toBe('화면 테마를 저장하지 못했습니다: 아직 사용할 수 없는 기능입니다: set_appearance');
  });
});

describe('selection', () => {
  it('refuses a scene of another platform without a command', async () => {
    const view = await started();
    const before = host.calls.length;
    await act(() => view.result.current.select(view.result.current.packages[2]));
    expect(host.calls.length).toBe(before);
    expect(getStatus().message).toBe('제목 s은(는) 이 플랫폼에서 재생할 수 없습니다.');
  });

  it('selects globally, resets the mirror and re-reads the configuration', async () => {
    host.on('select_wallpaper', () => null);
    const view = await started();
    await act(() => view.result.current.select(view.result.current.packages[0]));
    expect(host.calls.find((c) => c.command === 'select_wallpaper')?.args).toEqual({ id: 'a' });
    const c = view.result.current;
    expect(c.activeState).toEqual({ active: '/lib/a', paused: false, gravity: null, interactive: false, engine: null });
    expect(c.selected?.id).toBe('a');
    expect(c.selectedGravity).toBe('cover');
    expect(getStatus().message).toBe('제목 a을(를) 선택했습니다.');
    await waitFor(() => expect(host.commands().filter((x) => x === 'read_wallpaper_config')).toHaveLength(2));
  });

  it('follows the chosen display in per-display mode', async () => {
    host.on('read_wallpaper_config', () => ({
      displayMode: 'perDisplay',
      displays: { 'UUID-1': { active: '/lib/a', gravity: 'stretch' } },
    }));
    host.on('set_display_wallpaper_settings', () => ({
      displayMode: 'perDisplay',
      displays: { 'UUID-1': { active: '/lib/a', gravity: 'contain' } },
    }));
    const view = await started();
    expect(view.result.current.selected?.id).toBe('a');
    expect(view.result.current.selectedGravity).toBe('stretch');
    await act(() => view.result.current.changeGravity('contain'));
    expect(host.calls.find((c) => c.command === 'set_display_wallpaper_settings')?.args).toEqual({
      displayId: 'UUID-1',
      gravity: 'contain',
    });
    expect(view.result.current.selectedGravity).toBe('contain');
    expect(getStatus().message).toBe('제목 a 화면 맞춤을 맞추기로 바꿨습니다.');
  });

  it('selects nothing for a display set to none, and the active one for an unknown path', async () => {
    host.on('read_wallpaper_config', () => ({ displayMode: 'perDisplay', displays: { 'UUID-1': { active: 'none' } } }));
    const view = await started();
    expect(view.result.current.selected).toBeNull();
    expect(view.result.current.selectedGravity).toBe('cover');
    host.on('read_wallpaper_config', () => ({ displayMode: 'perDisplay', displays: { 'UUID-1': { active: '/gone' } } }));
    await act(() => view.result.current.scan());
    await waitFor(() => expect(view.result.current.selected?.id).toBe('b'));
  });

  it('restores the gravity shown before a failed change', async () => {
    const view = await started();
    await act(() => view.result.current.changeGravity('stretch'));
    expect(view.result.current.activeState.gravity).toBe('contain');
    expect(getStatus().message).toBe('화면 맞춤 변경 실패: 아직 사용할 수 없는 기능입니다: set_wallpaper_gravity');
  });
});

describe('configuration commands', () => {
  it('sends per-display values only in per-display mode and ignores answers without a snapshot', async () => {
    host.on('read_wallpaper_config', () => ({ displayMode: 'perDisplay', displays: {} }));
    host.on('set_display_wallpaper_settings', () => ({ displayMode: 'perDisplay', displays: {}, volume: 0.5 }));
    host.on('set_wallpaper_playback_rate', () => 'not a snapshot');
    const view = await started();
    await act(() => view.result.current.updateWallpaperAudio(0.5, true, 'UUID-1'));
    expect(host.calls.at(-1)).toEqual({ command: 'set_display_wallpaper_settings', args: { displayId: 'UUID-1', volume: 0.5 } });
    await act(() => view.result.current.updateWallpaperRate(1.5, null));
    expect(host.calls.at(-1)).toEqual({ command: 'set_wallpaper_playback_rate', args: { rate: 1.5 } });
    expect(view.result.current.wallpaperConfig?.volume).toBe(0.5);
    await act(() => view.result.current.updateWallpaperFpsLimit(30, null));
    expect(getStatus().message).toBe('FPS 설정 변경 실패: 아직 사용할 수 없는 기능입니다: set_wallpaper_fps_limit');
  });

  it('empties the display list on a failed listing but keeps the chosen display', async () => {
    const view = await started();
    host.handlers.delete('list_displays');
    host.on('select_wallpaper', () => null);
    await act(() => view.result.current.select(view.result.current.packages[0]));
    await waitFor(() => expect(view.result.current.displays).toEqual([]));
    expect(view.result.current.selectedDisplayId).toBe('UUID-1');
  });
});

describe('downloads and imports', () => {
  it('listens to progress before downloading and formats the megabytes', async () => {
    const seen: string[] = [];
    host.on('download_wallpaper', () => {
      expect(host.listeners('plexa://download-progress')).toBe(1);
      host.emit('plexa://download-progress', { receivedBytes: 1572864, totalBytes: 10485760 });
      seen.push(getStatus().message);
      host.emit('plexa://download-progress', { receivedBytes: 524288, totalBytes: 0 });
      seen.push(getStatus().message);
      return 'forest.wallpkg';
    });
    (globalThis as Record<string, unknown>).__VELMORA_SHELL__ = { event: { listen: host.listen } };
    const view = await started();
    act(() => view.result.current.setUrl('  https://example.test/forest.wallpkg '));
    await act(() => view.result.current.download());
    expect(seen).toEqual(['다운로드 중: 1.5 MB / 10.0 MB', '다운로드 중: 0.5 MB']);
    expect(host.calls.find((c) => c.command === 'download_wallpaper')?.args).toEqual({ url: 'https://example.test/forest.wallpkg' });
    expect(getStatus().message).toBe('forest.wallpkg 다운로드 완료');
    expect(view.result.current.url).toBe('');
    expect(host.listeners('plexa://download-progress')).toBe(0);
    delete (globalThis as Record<string, unknown>).__VELMORA_SHELL__;
  });

  it('fails the download before requesting it when listening fails', async () => {
    const view = await started();
    act(() => view.result.current.setUrl('https://example.test/x.wallpkg'));
    await act(() => view.result.current.download());
    expect(host.commands()).not.toContain('download_wallpaper');
    expect(getStatus().message).toMatch(/^다운로드 실패: PlexaCommandError: /);
    expect(view.result.current.downloading).toBe(false);
  });

  it('reports a cancelled import dialog as a failure and leaves the add panel open', async () => {
    host.on('import_video', () => {
      throw '파일 선택이 취소되었습니다';
    });
    const view = await started();
    act(() => view.result.current.setShowAdd(true));
    await act(() => view.result.current.importWallpaper('import_video'));
    expect(getStatus().message).toBe('가져오기 실패: 파일 선택이 취소되었습니다');
    expect(view.result.current.showAdd).toBe(true);
  });
});

describe('menu events', () => {
  it.each([
    ['settings', { tab: 'settings', settingsVisited: true }],
    ['keyboard', { tab: 'keyboard', keyboardVisited: true }],
    ['windows', { tab: 'windows', windowsVisited: true }],
    ['add', { tab: 'library', showAdd: true }],
    ['unknown-action', { tab: 'library', showAdd: false }],
  ])('routes %s', async (action, expected) => {
    const view = await started();
    act(() => host.emit('velmora-menu', action));
    await waitFor(() => expect(view.result.current).toMatchObject(expected));
  });

  it('goes back to the library without touching a visited flag', async () => {
    const view = await started();
    act(() => host.emit('velmora-menu', 'windows'));
    act(() => host.emit('velmora-menu', 'library'));
    expect(view.result.current).toMatchObject({ tab: 'library', windowsVisited: true, keyboardVisited: false, settingsVisited: false });
  });

  it('toggles playback from a fresh read, and changes nothing when the read fails', async () => {
    host.on('set_wallpaper_paused', () => null);
    const view = await started();
    host.on('read_active', () => ({ ...ACTIVE, paused: true }));
    await act(async () => host.emit('velmora-menu', 'toggle-playback'));
    await waitFor(() => expect(getStatus().message).toBe('배경 재생을 재개했습니다.'));
    expect(host.calls.find((c) => c.command === 'set_wallpaper_paused')?.args).toEqual({ paused: false });

    const count = host.calls.length;
    host.on('read_active', () => {
      throw '읽기 실패';
    });
    await act(async () => host.emit('velmora-menu', 'toggle-playback'));
    await waitFor(() => expect(getStatus().message).toBe('재생 상태를 확인하지 못했습니다: 읽기 실패'));
    expect(host.calls.slice(count).map((c) => c.command)).toEqual(['read_active']);
    expect(view.result.current.activeState.paused).toBe(false);
  });

  it('rescans on refresh and says when the menu cannot be connected', async () => {
    const view = await started();
    act(() => host.emit('velmora-menu', 'refresh'));
    await waitFor(() => expect(host.commands().filter((c) => c === 'plexa_dispatch:scanLibrary')).toHaveLength(2));
    view.unmount();
    expect(host.listeners('velmora-menu')).toBe(0);

    host.listenFails = '허용되지 않은 Origin입니다';
    const written: string[] = [];
    const stop = subscribeStatus(() => written.push(getStatus().message));
    renderHook(() => useAppController());
    await waitFor(() => expect(written).toContain('메뉴를 연결하지 못했습니다: 허용되지 않은 Origin입니다'));
    stop();
  });
});

describe('what other programs apply', () => {
  it('follows a playlist step on the host within seconds, without a word', async () => {
    const view = await started();
    setStatus('');
    host.on('read_active', () => ({ ...ACTIVE, active: '/lib/a' }));
    host.on('read_wallpaper_config', () => ({ displayMode: 'perDisplay', displays: { 'UUID-2': { active: '/lib/b' } } }));
    await waitFor(() => expect(view.result.current.activeState.active).toBe('/lib/a'), { timeout: 6000 });
    await waitFor(() => expect(view.result.current.wallpaperConfig?.displayMode).toBe('perDisplay'), { timeout: 6000 });
    expect(view.result.current.selected?.id).toBe('a');
    expect(getStatus().message).toBe('');
    view.unmount();
  });

  it('keeps a pick made while a re-read was under way', async () => {
    host.on('select_wallpaper', () => null);
    const view = await started();
    const answers: ((value: unknown) => void)[] = [];
    host.on('read_active', () => new Promise((resolve) => answers.push(resolve)));
    await waitFor(() => expect(answers.length).toBeGreaterThan(0), { timeout: 6000 });
    await act(() => view.result.current.select(view.result.current.packages[0]));
    await act(async () => answers.forEach((answer) => answer(ACTIVE)));
    expect(view.result.current.activeState.active).toBe('/lib/a');
    view.unmount();
  });
});
