import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { type FakeHost, makeFakeHost, shellMock } from '../../test/fake-host';

let host: FakeHost;
vi.mock('../../shell/shell', () => shellMock(() => host));
vi.setConfig({ testTimeout: 30_000 });
configure({ asyncUtilTimeout: 10_000 });

import { DEFAULT_BAR_SETTINGS, parseBarSettings } from '../../host/shapes';
import { BarSettingsPanel } from './BarSettingsPanel';

const stored = (extra: Record<string, unknown> = {}) => ({ ...DEFAULT_BAR_SETTINGS, ...extra });
const onStatus = vi.fn();
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const pressed = (group: string) =>
  within(screen.getByRole('group', { name: group }))
    .getAllByRole('button')
    .filter((b) => b.getAttribute('aria-pressed') === 'true')
    .map((b) => b.textContent);

async function mount(record: unknown = stored()) {
  host.on('read_bar_settings', () => record);
  render(<BarSettingsPanel onStatus={onStatus} />);
  await waitFor(() => expect(screen.getByRole('switch', { name: '상단 바 표시' }).hasAttribute('disabled')).toBe(false));
}

beforeEach(() => {
  host = makeFakeHost();
  onStatus.mockReset();
});
afterEach(cleanup);

describe('parseBarSettings', () => {
  const required = {
    enabled: false, showWorkspaces: true, showAppIcons: false, showCpu: true, showMemory: false, showBattery: true,
    showUsage: true, showClock: true, clockShowDate: false, clockShowSeconds: true, clockUse24Hour: false, position: 'edges',
  };

  it.each([
    ['defaults for the four optional items, providers, offsets', {}, { showNetwork: true, showFocusedApp: true, showMedia: true, showVolume: true, usageProviders: ['codex', 'cursor', 'zai', 'antigravity'], topOffset: 0, verticalPadding: 5 }],
    ['providers lower-cased, ordered, filtered and unique', { usageProviders: ['Gemini', 'codex', 'gemini', 'claude'] }, { usageProviders: ['codex', 'gemini'] }],
    ['an empty provider list', { usageProviders: [] }, { usageProviders: [] }],
    ['offsets clamped high', { topOffset: 150, verticalPadding: 11.5 }, { topOffset: 120, verticalPadding: 10 }],
    ['offsets clamped low', { topOffset: -3, verticalPadding: -1 }, { topOffset: 0, verticalPadding: 0 }],
    ['decimal offsets kept', { topOffset: 12.5 }, { topOffset: 12.5 }],
    ['given optional items', { showMedia: false, showVolume: false }, { showMedia: false, showVolume: false }],
  ])('reads %s', (_name, extra, expected) => {
    const parsed = parseBarSettings({ ...required, ...extra, unknown: 1 });
    expect(parsed).toMatchObject({ ...required, ...expected });
    expect('unknown' in parsed).toBe(false);
  });

  it.each([
    ['not an object', []],
    ['a required key missing', (({ showCpu: _drop, ...rest }) => rest)(required)],
    ['a wrong type', { ...required, enabled: 'yes' }],
    ['an optional item of a wrong type', { ...required, showMedia: 1 }],
    ['a position outside its two words', { ...required, position: 'top' }],
    ['a provider that is not text', { ...required, usageProviders: ['codex', 3] }],
    ['providers that are not a list', { ...required, usageProviders: 'codex' }],
    ['a text offset', { ...required, topOffset: '4' }],
  ])('rejects %s', (_name, value) => {
    expect(() => parseBarSettings(value)).toThrow('상단 바 설정 형식이 올바르지 않습니다.');
  });
});

describe('the top bar panel', () => {
  it('shows the clamped host record: 150 becomes 120 with plus disabled, 0 padding disables minus', async () => {
    await mount(stored({ topOffset: 150, verticalPadding: 0, usageProviders: ['GEMINI', 'codex', 'gemini', 'other'] }));
    const top = screen.getByRole('group', { name: '화면 위 여백' });
    expect(top.textContent).toContain('120pt');
    expect(button('화면 위 여백 늘리기').disabled).toBe(true);
    expect(button('화면 위 여백 줄이기').disabled).toBe(false);
    expect(button('세로 패딩 줄이기').disabled).toBe(true);
    expect(pressed('AI 제공자')).toEqual(['Codex', 'Gemini']);
  });

  it('disables the dependent controls', async () => {
    await mount(stored({ showWorkspaces: false, showClock: false, showUsage: false }));
    expect(button('창 아이콘').disabled).toBe(true);
    expect(button('포커스 앱').disabled).toBe(false);
    for (const name of ['날짜', '초', '24시간', '12시간', 'Codex', 'Gemini']) expect(button(name).disabled, name).toBe(true);
    expect(button('자동').disabled).toBe(false);
  });

  it('sends whole records one at a time and shows what the host stored', async () => {
    await mount();
    let release: (value: unknown) => void = () => undefined;
    host.on('set_bar_settings', ({ settings }) => new Promise((resolve) => (release = () => resolve({ ...(settings as object), topOffset: 7 }))));
    fireEvent.click(button('CPU'));
    // Locked while the write is in flight: a second change is ignored.
    fireEvent.click(button('RAM'));
    fireEvent.click(button('화면 위 여백 늘리기'));
    const sends = () => host.calls.filter((c) => c.command === 'set_bar_settings').map((c) => c.args.settings);
    expect(sends()).toEqual([stored({ showCpu: false })]);
    // Nothing changes before the answer.
    expect(button('CPU').getAttribute('aria-pressed')).toBe('true');
    await act(async () => release(null));
    await waitFor(() => expect(button('CPU').getAttribute('aria-pressed')).toBe('false'));
    expect(screen.getByRole('group', { name: '화면 위 여백' }).textContent).toContain('7pt');
    // The next change starts from what the host answered.
    host.on('set_bar_settings', ({ settings }) => settings);
    fireEvent.click(button('Cursor'));
    await waitFor(() => expect(sends()).toHaveLength(2));
    expect(sends()[1]).toEqual(stored({ showCpu: false, topOffset: 7, usageProviders: ['codex', 'zai', 'antigravity'] }));
  });

  it('keeps the last settings after a rejected answer and resets through the host', async () => {
    await mount();
    host.on('set_bar_settings', () => ({ enabled: true }));
    fireEvent.click(button('시계'));
    await waitFor(() => expect(onStatus).toHaveBeenCalledWith('상단 바 설정을 저장하지 못했습니다: Error: 상단 바 설정 형식이 올바르지 않습니다.'));
    expect(button('시계').getAttribute('aria-pressed')).toBe('true');
    host.on('reset_bar_settings', () => stored({ position: 'edges' }));
    await waitFor(() => expect(button('기본값 복원').disabled).toBe(false));
    fireEvent.click(button('기본값 복원'));
    await waitFor(() => expect(pressed('상단 바 배치')).toEqual(['화면 양끝']));
  });

  it('locks everything after a failed load and retries', async () => {
    host.on('read_bar_settings', () => {
      throw '읽기 실패';
    });
    render(<BarSettingsPanel onStatus={onStatus} />);
    await waitFor(() => expect(onStatus).toHaveBeenCalledWith('상단 바 설정을 불러오지 못했습니다: 읽기 실패'));
    expect(button('기본값 복원').disabled).toBe(true);
    expect(button('CPU').disabled).toBe(true);
    host.on('read_bar_settings', () => stored());
    fireEvent.click(button('다시 불러오기'));
    await waitFor(() => expect(button('CPU').disabled).toBe(false));
    expect(screen.queryByRole('button', { name: '다시 불러오기' })).toBeNull();
  });
});
