import { act, cleanup, configure, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { type FakeHost, makeFakeHost, shellMock } from '../test/fake-host';

let host: FakeHost;
vi.mock('../shell/shell', () => shellMock(() => host));
vi.setConfig({ testTimeout: 30_000 });
configure({ asyncUtilTimeout: 10_000 });

import { DEFAULT_BAR_SETTINGS } from '../host/shapes';
import type { EnginePlayback } from '../state/active';
import { nextTabIndex, SettingsScreen } from './SettingsScreen';
import { DEFAULT_PERFORMANCE_RULES } from './settings/PerformanceRulesEditor';

const onStatus = vi.fn();
const desktop = { showDockIcon: true, showMenuBarIcon: false, keyboardEnabledOnLaunch: true, syncLockScreen: true };
const toggle = (name: string) => screen.getByRole('switch', { name }) as HTMLButtonElement;
const sent = (command: string) => host.calls.filter((c) => c.command === command).map((c) => c.args);

function deferred() {
  let resolve: (value?: unknown) => void = () => undefined;
  let reject: (failure: unknown) => void = () => undefined;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function renderScreen(props: { paused?: boolean; hasWallpaper?: boolean; engine?: EnginePlayback | null } = {}) {
  return render(
    <SettingsScreen
      appearance="system"
      onAppearanceChange={vi.fn()}
      paused={props.paused ?? false}
      engine={props.engine ?? null}
      hasWallpaper={props.hasWallpaper ?? true}
      onPauseChange={vi.fn()}
      onStatus={onStatus}
    />,
  );
}

async function ready() {
  renderScreen();
  await waitFor(() => expect(toggle('Dock에 표시').disabled).toBe(false));
}

beforeEach(() => {
  host = makeFakeHost();
  onStatus.mockReset();
  host.on('read_desktop_settings', () => desktop);
  host.on('read_lock_screen_settings', () => ({ supported: true, enabled: false, extra: 1 }));
  host.on('read_autostart', () => false);
  host.on('read_wallpaper_config', () => ({ displayMode: 'clone', rules: { ...DEFAULT_PERFORMANCE_RULES, onBattery: 'pause' } }));
  host.on('read_bar_settings', () => DEFAULT_BAR_SETTINGS);
});
afterEach(cleanup);

describe('nextTabIndex', () => {
  it.each([
    ['ArrowRight', 0, 1],
    ['ArrowRight', 1, 0],
    ['ArrowLeft', 0, 1],
    ['Home', 1, 0],
    ['End', 0, 1],
    ['ArrowDown', 0, null],
    ['a', 1, null],
  ] as const)('%s from %d gives %s', (key, from, to) => {
    expect(nextTabIndex(key, from, 2)).toBe(to);
  });
});

describe('the settings screen', () => {
  it('moves between its tabs with the keys, focus following, both panels mounted', async () => {
    await ready();
    const general = screen.getByRole('tab', { name: '일반' });
    const bar = screen.getByRole('tab', { name: '상단 바' });
    expect(general.getAttribute('tabindex')).toBe('0');
    expect(bar.getAttribute('tabindex')).toBe('-1');
    expect(general.getAttribute('aria-controls')).toBe(general.id.replace(/-tab$/, '-panel'));
    fireEvent.keyDown(general, { key: 'ArrowRight' });
    expect(bar.getAttribute('aria-selected')).toBe('true');
    expect(document.activeElement).toBe(bar);
    expect((document.getElementById(general.id.replace(/-tab$/, '-panel')) as HTMLElement).hidden).toBe(true);
    fireEvent.keyDown(bar, { key: 'ArrowRight' });
    expect(document.activeElement).toBe(general);
    fireEvent.keyDown(general, { key: 'End' });
    expect(document.activeElement).toBe(bar);
    fireEvent.keyDown(bar, { key: 'Home' });
    expect(general.getAttribute('aria-selected')).toBe('true');
    // The bar panel loaded with the screen.
    expect(sent('read_bar_settings')).toHaveLength(1);
  });

  it('disables the switches until the three reads are in, then takes the stored rules', async () => {
    const autostart = deferred();
    host.on('read_autostart', () => autostart.promise);
    renderScreen();
    await waitFor(() => expect((screen.getByRole('combobox', { name: '배터리 사용 시' }) as HTMLSelectElement).value).toBe('pause'));
    expect(toggle('Dock에 표시').disabled).toBe(true);
    expect(screen.getByRole('region', { name: '배경' }).getAttribute('aria-busy')).toBe('true');
    await act(async () => autostart.resolve(true));
    await waitFor(() => expect(toggle('로그인 시 자동 실행').disabled).toBe(false));
    expect(toggle('로그인 시 자동 실행').getAttribute('aria-checked')).toBe('true');
    expect(toggle('메뉴 막대 아이콘 표시').getAttribute('aria-checked')).toBe('false');
  });

  it('sends the whole desktop record back with one field inverted, extra keys untouched', async () => {
    host.on('set_desktop_settings', () => null);
    await ready();
    fireEvent.click(toggle('Dock에 표시'));
    await waitFor(() => expect(toggle('Dock에 표시').getAttribute('aria-checked')).toBe('false'));
    expect(sent('set_desktop_settings')).toEqual([{ settings: { ...desktop, showDockIcon: false } }]);
  });

  it.each([
    ['a string keyboardEnabledOnLaunch', 'read_desktop_settings', { ...desktop, keyboardEnabledOnLaunch: 'yes' }, '표시 설정을 불러오지 못했습니다: Error: 표시 설정 형식이 올바르지 않습니다.'],
    ['a lock-screen record without enabled', 'read_lock_screen_settings', { supported: true }, '잠금 화면 설정을 불러오지 못했습니다: Error: 잠금 화면 설정 형식이 올바르지 않습니다.'],
    ['a non-boolean autostart', 'read_autostart', 'on', '로그인 시작 설정을 불러오지 못했습니다: Error: 자동 실행 설정 형식이 올바르지 않습니다.'],
  ])('fails the load on %s and retries from the alert', async (_name, command, answer, text) => {
    const good = host.handlers.get(command)!;
    host.on(command, () => answer);
    renderScreen();
    await waitFor(() => expect(onStatus).toHaveBeenCalledWith(text));
    await waitFor(() => expect(screen.getByRole('alert', { name: '설정 불러오기 실패' })).toBeTruthy());
    for (const name of ['Dock에 표시', '메뉴 막대 아이콘 표시', '로그인 시 자동 실행']) expect(toggle(name).disabled).toBe(true);
    // The theme buttons, the pause button and the rules editor stay usable.
    expect((screen.getByRole('button', { name: '다크' }) as HTMLButtonElement).disabled).toBe(false);
    expect((screen.getByRole('button', { name: '일시정지' }) as HTMLButtonElement).disabled).toBe(false);
    expect((screen.getByRole('combobox', { name: '배터리 사용 시' }) as HTMLSelectElement).disabled).toBe(false);
    host.on(command, good);
    fireEvent.click(screen.getByRole('button', { name: '다시 불러오기' }));
    await waitFor(() => expect(toggle('Dock에 표시').disabled).toBe(false));
    expect(screen.queryByRole('alert', { name: '설정 불러오기 실패' })).toBeNull();
  });

  it('hides the lock-screen row when unsupported and keeps default rules after a failed config read', async () => {
    host.on('read_lock_screen_settings', () => ({ supported: false, enabled: true }));
    host.on('read_wallpaper_config', () => {
      throw 'no config';
    });
    await ready();
    expect(screen.queryByRole('switch', { name: '배경 변경 시 잠금 화면도 변경' })).toBeNull();
    expect(screen.queryByText(/잠금 화면/)).toBeNull();
    expect((screen.getByRole('combobox', { name: '배터리 사용 시' }) as HTMLSelectElement).value).toBe('throttle');
    expect(onStatus).not.toHaveBeenCalled();
  });

  it('writes one switch at a time: a second click meanwhile is ignored', async () => {
    const write = deferred();
    host.on('set_autostart', () => write.promise);
    host.on('set_desktop_settings', () => null);
    await ready();
    fireEvent.click(toggle('로그인 시 자동 실행'));
    fireEvent.click(toggle('Dock에 표시'));
    fireEvent.click(toggle('배경 변경 시 잠금 화면도 변경'));
    expect(host.commands().filter((c) => c.startsWith('set_'))).toEqual(['set_autostart']);
    expect(toggle('로그인 시 자동 실행').getAttribute('aria-checked')).toBe('false');
    await act(async () => write.reject('login item refused'));
    expect(onStatus).toHaveBeenCalledWith('로그인 시작 설정을 저장하지 못했습니다: login item refused');
    expect(toggle('로그인 시 자동 실행').getAttribute('aria-checked')).toBe('false');
    host.on('set_lock_screen_enabled', () => null);
    fireEvent.click(toggle('배경 변경 시 잠금 화면도 변경'));
    await waitFor(() => expect(toggle('배경 변경 시 잠금 화면도 변경').getAttribute('aria-checked')).toBe('true'));
    expect(sent('set_lock_screen_enabled')).toEqual([{ enabled: true }]);
  });

  it('shows rule changes at once but sends one write at a time, then only the newest record', async () => {
    const writes: ReturnType<typeof deferred>[] = [];
    host.on('set_performance_rules', () => {
      const d = deferred();
      writes.push(d);
      return d.promise;
    });
    await ready();
    const battery = () => screen.getByRole('combobox', { name: '배터리 사용 시' }) as HTMLSelectElement;
    const audio = () => screen.getByRole('combobox', { name: '다른 앱이 소리 재생 시' }) as HTMLSelectElement;
    fireEvent.change(battery(), { target: { value: 'keep' } });
    fireEvent.change(audio(), { target: { value: 'mute' } });
    fireEvent.change(audio(), { target: { value: 'pause' } });
    expect(battery().value).toBe('keep');
    expect(audio().value).toBe('pause');
    const rules = () => sent('set_performance_rules').map((a) => a.rules as Record<string, unknown>);
    expect(rules()).toHaveLength(1);
    expect(rules()[0]).toMatchObject({ onBattery: 'keep', onOtherAudio: 'keep' });
    await act(async () => writes[0].reject('disk full'));
    expect(onStatus).toHaveBeenCalledWith('성능 규칙 저장 실패: disk full');
    // The failure does not restore the old rules, and the newest record follows.
    expect(audio().value).toBe('pause');
    await waitFor(() => expect(rules()).toHaveLength(2));
    expect(rules()[1]).toMatchObject({ onBattery: 'keep', onOtherAudio: 'pause' });
    await act(async () => writes[1].resolve({ displayMode: 'clone' }));
    expect(onStatus).toHaveBeenLastCalledWith('성능 규칙을 저장했습니다.');
    fireEvent.change(battery(), { target: { value: 'throttle' } });
    await waitFor(() => expect(rules()).toHaveLength(3));
  });

  it.each([
    [true, false, '선택한 배경이 지금 재생되고 있습니다.', '일시정지', false],
    [true, true, '선택한 배경이 지금 일시정지되어 있습니다.', '재개', false],
    [false, false, '라이브러리에서 배경을 선택하면 여기서 재생을 멈추거나 다시 시작할 수 있습니다.', '일시정지', true],
  ])('playback row with wallpaper %s and paused %s', (hasWallpaper, paused, text, label, disabled) => {
    renderScreen({ hasWallpaper, paused });
    expect(screen.getByText(text)).toBeTruthy();
    expect((screen.getByRole('button', { name: label }) as HTMLButtonElement).disabled).toBe(disabled);
  });

  // The line says what the engine shows; the button stays the user's pause.
  it.each<[string, boolean, EnginePlayback | null, string, string]>([
    ['a battery rule', false, { playing: false, heldBy: 'onBattery', app: null }, "'배터리 사용 시' 규칙으로 선택한 배경이 지금 멈춰 있습니다.", '일시정지'],
    ['a full-screen rule', false, { playing: false, heldBy: 'onFullscreen', app: null }, "'전체화면 앱 실행 시' 규칙으로 선택한 배경이 지금 멈춰 있습니다.", '일시정지'],
    ['an application rule', false, { playing: false, heldBy: 'appRule', app: 'Final Cut Pro' }, '앱별 규칙(Final Cut Pro)으로 선택한 배경이 지금 멈춰 있습니다.', '일시정지'],
    ['Low Power Mode', false, { playing: false, heldBy: 'lowPower', app: null }, '저전력 모드라서 선택한 배경이 지금 멈춰 있습니다.', '일시정지'],
    ['the user, under a rule too', true, { playing: false, heldBy: 'user', app: null }, '선택한 배경이 지금 일시정지되어 있습니다.', '재개'],
    ['a lifted pause the engine still holds', false, { playing: false, heldBy: 'user', app: null }, '선택한 배경이 지금 재생되고 있습니다.', '일시정지'],
    ['the engine playing', false, { playing: true, heldBy: null, app: null }, '선택한 배경이 지금 재생되고 있습니다.', '일시정지'],
    ['no engine', false, null, '선택한 배경이 지금 재생되고 있습니다.', '일시정지'],
  ])('playback row held by %s', (_name, paused, engine, text, label) => {
    renderScreen({ hasWallpaper: true, paused, engine });
    expect(screen.getByText(text)).toBeTruthy();
    expect((screen.getByRole('button', { name: label }) as HTMLButtonElement).disabled).toBe(false);
  });
});
