import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { type FakeHost, makeFakeHost, shellMock } from '../test/fake-host';

let host: FakeHost;
vi.mock('../shell/shell', () => shellMock(() => host));
vi.setConfig({ testTimeout: 30_000 });
configure({ asyncUtilTimeout: 10_000 });

import { canStartWindowManager, WindowsScreen } from './WindowsScreen';

const onStatus = vi.fn();
const PATH = '/home/u/.config/quarn/config.toml';
const ready = { enabled: false, ready: false, state: 'paused', config_valid: true, permissions: { accessibility: true, input_monitoring: false } };
const answer = (status: Record<string, unknown>, extra: Record<string, unknown> = {}) => ({
  path: PATH,
  text: null,
  response: { ok: true, error: '', status, ...extra },
});
const startButton = () => screen.getByRole('button', { name: /^(창 관리 시작|일시정지)$/ }) as HTMLButtonElement;
const main = () => screen.getByRole('main', { name: '창 관리' });

async function mount(status: Record<string, unknown> = ready, active = true) {
  host.on('window_manager_control', ({ input }) => {
    const { operation } = input as { operation: string };
    return operation === 'read' ? { path: PATH, text: 'gap = 4\n', response: { ok: true, status } } : answer(status);
  });
  const view = render(<WindowsScreen active={active} onStatus={onStatus} />);
  await waitFor(() => expect((screen.getByRole('textbox', { name: 'config.toml' }) as HTMLTextAreaElement).value).toBe('gap = 4\n'));
  return view;
}

beforeEach(() => {
  host = makeFakeHost();
  onStatus.mockReset();
});
afterEach(cleanup);

describe('canStartWindowManager', () => {
  it.each([
    ['a paused, valid, permitted manager', ready, true],
    ['a running one', { ...ready, state: 'running' }, true],
    ['no accessibility', { ...ready, permissions: { accessibility: false } }, false],
    ['no permissions at all', { ...ready, permissions: undefined }, false],
    ['an invalid configuration', { ...ready, config_valid: false }, false],
    ['a blocked state', { ...ready, state: 'blocked' }, false],
    ['unsupported', { ...ready, unsupported: true }, false],
  ])('%s: %s', (_name, status, can) => {
    expect(canStartWindowManager(status as never)).toBe(can);
  });
});

describe('the windows screen', () => {
  it('starts the manager and follows pushed statuses, ignoring a starting state', async () => {
    await mount();
    expect(within(main()).getByText('일시정지')).toBeTruthy();
    expect(startButton().textContent).toBe('창 관리 시작');
    expect(screen.queryByRole('button', { name: '손쉬운 사용' })).toBeNull();
    fireEvent.click(startButton());
    await waitFor(() => expect(host.calls.some((c) => (c.args.input as { operation: string })?.operation === 'enable')).toBe(true));
    expect(host.calls.at(-1)?.args).toEqual({ input: { operation: 'enable', text: null, expected: null } });
    await waitFor(() => expect(host.listeners('window-manager-status')).toBe(1));
    act(() => host.emit('window-manager-status', { ...ready, enabled: true, state: 'running' }));
    expect(within(main()).getByText('창 관리 중')).toBeTruthy();
    expect(startButton().textContent).toBe('일시정지');
    act(() => host.emit('window-manager-status', { ...ready, state: 'starting' }));
    expect(within(main()).getByText('창 관리 중')).toBeTruthy();
  });

  it('does not listen while hidden', async () => {
    const view = await mount(ready, false);
    expect(host.listeners('window-manager-status')).toBe(0);
    view.rerender(<WindowsScreen active onStatus={onStatus} />);
    await waitFor(() => expect(host.listeners('window-manager-status')).toBe(1));
    view.rerender(<WindowsScreen active={false} onStatus={onStatus} />);
    await waitFor(() => expect(host.listeners('window-manager-status')).toBe(0));
  });

  it.each([
    ['no accessibility', { ...ready, permissions: { accessibility: false, input_monitoring: true } }, '일시정지', true, undefined],
    ['an invalid configuration', { ...ready, config_valid: false, config_error: 'gaps.outer: expected a number' }, '일시정지', false, 'gaps.outer: expected a number'],
    ['a blocked manager', { ...ready, state: 'blocked', blocked_reason: '다른 창 관리자가 실행 중입니다', config_error: '' }, '시작할 수 없음', false, '다른 창 관리자가 실행 중입니다'],
  ])('with %s the start button is disabled', async (_name, status, line, permissionRow, alert) => {
    await mount(status);
    expect(within(main()).getByText(line)).toBeTruthy();
    expect(startButton().disabled).toBe(true);
    expect(screen.queryByRole('button', { name: '손쉬운 사용' }) !== null).toBe(permissionRow);
    if (alert) expect(screen.getByRole('alert').textContent).toBe(alert);
  });

  it('opens the accessibility pane from the permission row', async () => {
    await mount({ ...ready, permissions: { accessibility: false } });
    fireEvent.click(screen.getByRole('button', { name: '손쉬운 사용' }));
    await waitFor(() => expect(host.calls.at(-1)?.args).toEqual({ input: { operation: 'accessibility', text: null, expected: null } }));
  });

  it.each([
    ['applied', { ok: true, saved: true, status: { ...ready, enabled: true } }, '창 관리 설정을 저장하고 적용했습니다.', null],
    ['stored while paused', { ok: true, saved: true, status: ready }, '창 관리 설정을 저장했습니다.', null],
    ['stored but not applied', { ok: false, saved: true, error: 'quarn did not start', status: ready }, null, '저장됨 · 적용 실패: quarn did not start'],
  ])('a save %s', async (_name, response, status, alert) => {
    await mount();
    host.on('window_manager_control', ({ input }) => ({ path: PATH, text: null, response, input }));
    fireEvent.change(screen.getByRole('textbox', { name: 'config.toml' }), { target: { value: 'gap = 8\n' } });
    fireEvent.click(screen.getByRole('button', { name: '저장' }));
    await waitFor(() => expect(screen.getByText('TOML')).toBeTruthy());
    expect(host.calls.at(-1)?.args).toEqual({ input: { operation: 'save', text: 'gap = 8\n', expected: 'gap = 4\n' } });
    if (status) expect(onStatus).toHaveBeenCalledWith(status);
    else expect(onStatus).not.toHaveBeenCalled();
    if (alert) expect(screen.getByRole('alert').textContent).toBe(alert);
  });

  it('refuses a reply of another shape with its own text', async () => {
    host.on('window_manager_control', () => ({ path: PATH, response: { ok: true, status: { state: 'starting' } } }));
    render(<WindowsScreen active onStatus={onStatus} />);
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Error: 창 관리 서비스 응답을 확인하지 못했습니다.'));
    expect(within(main()).getByText('서비스 확인 중')).toBeTruthy();
  });
});
