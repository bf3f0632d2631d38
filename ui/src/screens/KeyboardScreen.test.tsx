import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { type FakeHost, makeFakeHost, shellMock } from '../test/fake-host';
import { controlOutput, sharingStatus } from '../test/sharing-status';

let host: FakeHost;
vi.mock('../shell/shell', () => shellMock(() => host));
vi.setConfig({ testTimeout: 30_000 });
configure({ asyncUtilTimeout: 10_000 });

import { KeyboardScreen } from './KeyboardScreen';

type Obj = Record<string, unknown>;
const PATH = '/support/keyboard/keymap.toml';
const KEYMAP = '[caps]\ntap = "native"\n[keymap]\n"caps+h" = "key:left"\n';
const ready = {
  enabled: false,
  enable_on_launch: false,
  state: 'paused',
  config_valid: true,
  unsupported: false,
  permissions: { accessibility: true, input_monitoring: true },
  mapping_count: 1,
  app_rule_count: 0,
  caps_tap_action: 'native',
};

let keyboardStatus: Obj;
let keyboardAnswer: (input: Obj) => unknown;
let sharingState: Obj;

const keyboardReply = (extra: Obj = {}, response: Obj = {}) => ({
  path: PATH,
  text: null,
  response: { ok: true, saved: false, status: keyboardStatus, ...response },
  ...extra,
});

beforeEach(() => {
  host = makeFakeHost();
  keyboardStatus = { ...ready };
  sharingState = sharingStatus(1);
  keyboardAnswer = (input) =>
    input.operation === 'read' || input.operation === 'reload' ? keyboardReply({ text: KEYMAP }) : keyboardReply();
  host.on('keyboard_control', (args) => keyboardAnswer(args.input as Obj));
  host.on('input_sharing_control', () => controlOutput(sharingState));
});
afterEach(cleanup);

const onStatus = vi.fn();
const keyboardOps = () => host.calls.filter((c) => c.command === 'keyboard_control').map((c) => (c.args.input as Obj).operation);
const statusCard = () => screen.getByRole('region', { name: '키보드 상태' });
const editor = () => screen.getByRole('textbox', { name: 'keymap.toml' }) as HTMLTextAreaElement;
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;

async function mount(active = true) {
  const view = render(<KeyboardScreen active={active} onStatus={onStatus} />);
  if (active) await waitFor(() => expect(editor().value).toBe(KEYMAP));
  return { ...view, setActive: (next: boolean) => view.rerender(<KeyboardScreen active={next} onStatus={onStatus} />) };
}

describe('KeyboardScreen', () => {
  it('switches its sub-tabs by click and keys, keeping both panels mounted', async () => {
    await mount();
    const remap = screen.getByRole('tab', { name: '리매핑' });
    const sharing = screen.getByRole('tab', { name: '입력 공유' });
    expect(screen.getByRole('tablist', { name: '키보드 분류' })).toBeTruthy();
    expect([remap.id, remap.getAttribute('aria-controls'), sharing.id, sharing.getAttribute('aria-controls')]).toEqual([
      'keyboard-remap-tab',
      'keyboard-remap-panel',
      'keyboard-sharing-tab',
      'keyboard-sharing-panel',
    ]);
    const panels = () => ['keyboard-remap-panel', 'keyboard-sharing-panel'].map((id) => document.getElementById(id)!.hidden);
    const stops = () => [remap.tabIndex, sharing.tabIndex];
    expect([panels(), stops(), remap.getAttribute('aria-selected')]).toEqual([[false, true], [0, -1], 'true']);

    const steps: [HTMLElement, string, HTMLElement][] = [
      [remap, 'ArrowRight', sharing],
      [sharing, 'ArrowRight', remap],
      [remap, 'ArrowLeft', sharing],
      [sharing, 'Home', remap],
      [remap, 'End', sharing],
    ];
    for (const [from, key, to] of steps) {
      fireEvent.keyDown(from, { key });
      expect(to.getAttribute('aria-selected')).toBe('true');
      expect(document.activeElement).toBe(to);
    }
    fireEvent.keyDown(sharing, { key: 'ArrowDown' });
    expect([panels(), stops()]).toEqual([[true, false], [-1, 0]]);
    fireEvent.click(remap);
    expect(panels()).toEqual([false, true]);
    expect(screen.getByRole('region', { name: 'Mac에서 Android로 입력 공유', hidden: true })).toBeTruthy();
  });

  it('shows the summary of the draft as the user types, and still lets an unreadable keymap be saved', async () => {
    await mount();
    const summary = screen.getByRole('region', { name: '키맵 요약' });
    expect(within(summary).getByRole('list', { name: '공통 규칙 (1)' }).textContent).toBe('Caps + H→←');
    expect(within(summary).getByText(/혼자 누르기/).textContent).toBe('Caps Lock 혼자 누르기: native');
    fireEvent.change(editor(), {
      target: { value: '[caps]\ntap = "language"\n[macos]\nlanguage_switch = "f18"\n[macos.keymap]\n"cmd+shift+left" = "native"\nnot toml\n' },
    });
    expect(within(summary).getByText(/혼자 누르기/).textContent).toBe('Caps Lock 혼자 누르기: 한/영 전환 (시스템에는 F18 키로 보냄)');
    expect(within(summary).queryByRole('list', { name: /공통 규칙/ })).toBeNull();
    expect(within(summary).getByRole('list', { name: 'macOS 전용 규칙 (1)' }).textContent).toBe('⌘ + ⇧ + ←→기본 동작 그대로');
    expect(within(summary).getByRole('alert').textContent).toBe('1개 줄을 해석하지 못했습니다. 저장하기 전에 TOML 형식을 확인하세요.');
    fireEvent.change(editor(), { target: { value: '# nothing\n' } });
    expect(within(summary).getByText('불러온 키맵에 규칙이 없습니다.')).toBeTruthy();
    fireEvent.change(editor(), { target: { value: '[keymap]\nnot toml' } });
    expect(within(summary).queryByText('불러온 키맵에 규칙이 없습니다.')).toBeNull();
    expect(button('저장').disabled).toBe(false);
  });

  it.each([
    [true, '키맵을 저장하고 적용했습니다.'],
    [false, '키맵을 저장했습니다.'],
  ])('saves with the text it started from and says so (enabled %s)', async (enabled, message) => {
    await mount();
    keyboardAnswer = (input) => (input.operation === 'save' ? keyboardReply({}, { saved: true, status: { ...ready, enabled } }) : keyboardReply());
    fireEvent.change(editor(), { target: { value: `${KEYMAP}"caps+j" = "key:down"\n` } });
    fireEvent.click(button('저장'));
    await waitFor(() => expect(onStatus).toHaveBeenCalledWith(message));
    const save = host.calls.find((c) => (c.args.input as Obj).operation === 'save')!.args.input;
    expect(save).toEqual({ operation: 'save', text: `${KEYMAP}"caps+j" = "key:down"\n`, expected: KEYMAP });
  });

  it('keeps the start-at-launch answer only when it carries the stored choice', async () => {
    await mount();
    const toggle = () => within(statusCard()).getByRole('switch', { name: '앱 시작 시 리매핑' });
    keyboardAnswer = (input) => {
      const { enable_on_launch: _dropped, ...rest } = ready;
      return input.operation === 'set-startup' ? keyboardReply({}, { status: rest }) : keyboardReply();
    };
    fireEvent.click(toggle());
    await waitFor(() =>
      expect(within(statusCard()).getByRole('alert').textContent).toBe('Error: 시작 설정 저장 결과를 확인하지 못했습니다.'),
    );
    expect(host.calls.at(-1)!.args.input).toEqual({ operation: 'set-startup', text: null, expected: null, enabled: true });
    expect((toggle() as HTMLButtonElement).disabled).toBe(false);

    keyboardAnswer = (input) =>
      input.operation === 'set-startup' ? keyboardReply({}, { ok: false, error: '저장 실패', status: { state: 'failed' } }) : keyboardReply();
    fireEvent.click(toggle());
    await waitFor(() => expect(within(statusCard()).getByRole('alert').textContent).toBe('저장 실패'));
    expect(within(statusCard()).getByText('일시정지')).toBeTruthy();

    keyboardAnswer = (input) =>
      input.operation === 'set-startup' ? keyboardReply({}, { status: { ...ready, enable_on_launch: true } }) : keyboardReply();
    fireEvent.click(toggle());
    await waitFor(() => expect(onStatus).toHaveBeenCalledWith('앱 시작 시 리매핑 설정을 저장했습니다.'));
    expect(toggle().getAttribute('aria-checked')).toBe('true');
  });

  it('fails a reply of another shape with its own text and keeps the status', async () => {
    await mount();
    keyboardAnswer = () => keyboardReply({}, { status: { ...ready, state: 'starting' } });
    fireEvent.click(button('리매핑 시작'));
    await waitFor(() =>
      expect(within(statusCard()).getByRole('alert').textContent).toBe('Error: 키보드 서비스 응답을 확인하지 못했습니다.'),
    );
    expect(within(statusCard()).getByText('일시정지')).toBeTruthy();
  });

  it('locks starting and applying while sharing holds the keyboard and refreshes the status on each sharing change', async () => {
    keyboardStatus = { ...ready, enabled: true, state: 'running' };
    await mount();
    await waitFor(() => expect(keyboardOps()).toContain('status'));
    expect(screen.queryByText(/입력 공유 중에는 리매핑 시작과/)).toBeNull();
    const before = keyboardOps().length;

    act(() => host.emit('input-sharing-status', sharingStatus(2, { state: 'local' })));
    await waitFor(() => expect(keyboardOps().length).toBe(before + 1));
    expect(keyboardOps().at(-1)).toBe('status');
    expect(screen.getByText(/입력 공유 중에는 리매핑 시작과 키맵 적용을 잠급니다/)).toBeTruthy();
    fireEvent.change(editor(), { target: { value: `${KEYMAP}# edited\n` } });
    expect(button('저장').disabled).toBe(true);
    expect(button('다시 읽기').disabled).toBe(true);
    const keep = within(statusCard()).getByRole('button', { name: '리매핑 일시정지 유지' }) as HTMLButtonElement;
    expect(keep.disabled).toBe(false);
    fireEvent.keyDown(window, { key: 's', metaKey: true });
    fireEvent.click(keep);
    await waitFor(() => expect(keyboardOps().at(-1)).toBe('pause'));
    expect(keyboardOps()).not.toContain('save');

    act(() => host.emit('input-sharing-status', sharingStatus(3, { state: 'remote' })));
    await waitFor(() => expect(keyboardOps().at(-1)).toBe('status'));
    act(() => host.emit('input-sharing-status', sharingStatus(4, { state: 'stopped' })));
    await waitFor(() => expect(button('저장').disabled).toBe(false));
    expect(screen.queryByText(/입력 공유 중에는/)).toBeNull();
  });

  it('connects the sharing model while the screen is active, whichever sub-tab is shown', async () => {
    const view = await mount();
    await waitFor(() => expect(host.listeners('input-sharing-status')).toBe(1));
    fireEvent.click(screen.getByRole('tab', { name: '입력 공유' }));
    expect(host.listeners('input-sharing-status')).toBe(1);
    view.setActive(false);
    expect(host.listeners('input-sharing-status')).toBe(0);
    view.setActive(true);
    await waitFor(() => expect(host.listeners('input-sharing-status')).toBe(1));
  });

  it('reads the keymap on mount even while not shown, and connects nothing then', async () => {
    await mount(false);
    await waitFor(() => expect(keyboardOps()).toEqual(['read']));
    expect(host.listeners('input-sharing-status')).toBe(0);
  });
});
