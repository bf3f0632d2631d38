import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { type FakeHost, makeFakeHost, pkg, shellMock } from '../test/fake-host';

let host: FakeHost;
vi.mock('../shell/shell', () => shellMock(() => host));
// The settings and windows screens make the frame heavy for jsdom on a busy machine.
vi.setConfig({ testTimeout: 30_000 });
configure({ asyncUtilTimeout: 10_000 });

import { setStatus } from '../host/status';
import { AppRoot } from './AppRoot';
import { StatusFooter } from './StatusFooter';

beforeEach(() => {
  host = makeFakeHost();
  host.on('read_appearance', () => 'system');
  host.on('plexa_dispatch', () => [pkg('a')]);
  host.on('read_active', () => ({ active: '/lib/a', paused: false }));
  host.on('list_displays', () => []);
  host.on('read_wallpaper_config', () => ({ displayMode: 'clone', displays: {} }));
  setStatus('');
});
afterEach(cleanup);

const tab = (name: string) => within(screen.getByRole('navigation', { name: '화면 탐색' })).getByRole('button', { name });

describe('the frame', () => {
  it('keeps a visited screen mounted and mounts the library afresh', async () => {
    render(<AppRoot />);
    expect(tab('라이브러리').getAttribute('aria-current')).toBe('page');
    expect(screen.getByRole('main', { name: '내 라이브러리' })).toBeTruthy();
    expect(screen.queryByRole('main', { name: '키보드' })).toBeNull();

    fireEvent.click(tab('키보드'));
    const keyboard = screen.getByRole('main', { name: '키보드' });
    expect(tab('키보드').getAttribute('aria-current')).toBe('page');
    expect(screen.queryByRole('main', { name: '내 라이브러리' })).toBeNull();

    fireEvent.click(tab('라이브러리'));
    expect(keyboard.isConnected).toBe(true);
    expect(screen.queryByRole('main', { name: '키보드' })).toBeNull(); // hidden, still mounted
    fireEvent.click(tab('키보드'));
    expect(screen.getByRole('main', { name: '키보드' })).toBe(keyboard);
  });

  it('mounts a screen from a menu event as a sidebar choice does', async () => {
    render(<AppRoot />);
    await waitFor(() => expect(host.listeners('velmora-menu')).toBe(1));
    act(() => host.emit('velmora-menu', 'settings'));
    expect(screen.getByRole('main', { name: '설정' })).toBeTruthy();
    expect(tab('설정').getAttribute('aria-current')).toBe('page');
  });

  it('switches the theme from the settings screen and opens the windows screen', async () => {
    host.on('set_appearance', () => null);
    render(<AppRoot />);
    fireEvent.click(tab('설정'));
    const group = screen.getByRole('group', { name: '화면 테마' });
    fireEvent.click(within(group).getByRole('button', { name: '다크' }));
    await waitFor(() => expect(document.documentElement.classList.contains('dark')).toBe(true));
    expect(within(group).getByRole('button', { name: '다크' }).getAttribute('aria-pressed')).toBe('true');
    expect(host.calls.find((c) => c.command === 'set_appearance')?.args).toEqual({ mode: 'dark' });
    expect(screen.getByRole('tab', { name: '일반' }).getAttribute('aria-selected')).toBe('true');
    fireEvent.click(tab('창 관리'));
    // The fake host has no window manager: its read fails and the state stays unknown.
    const windows = screen.getByRole('main', { name: '창 관리' });
    await waitFor(() => expect(within(windows).getByRole('alert').textContent).toContain('window_manager_control'));
    expect(within(windows).getByText('서비스 확인 중')).toBeTruthy();
  });
});

describe('the shortcut keys the sidebar shows', () => {
  it.each([
    ['2', { metaKey: true }, '키보드'],
    ['3', { ctrlKey: true }, '창 관리'],
    [',', { metaKey: true }, '설정'],
  ] as const)('%s with %o opens %s, and 1 goes back to the library', (key, modifier, label) => {
    render(<AppRoot />);
    fireEvent.keyDown(window, { key, ...modifier });
    expect(tab(label).getAttribute('aria-current')).toBe('page');
    expect(screen.getByRole('main', { name: label })).toBeTruthy();
    fireEvent.keyDown(window, { key: '1', ...modifier });
    expect(tab('라이브러리').getAttribute('aria-current')).toBe('page');
  });

  it('leaves keys without ⌘ or Ctrl, or with another modifier, to the page', () => {
    render(<AppRoot />);
    for (const init of [{ key: '2' }, { key: '2', metaKey: true, shiftKey: true }, { key: '2', ctrlKey: true, altKey: true }]) {
      expect(fireEvent.keyDown(window, init)).toBe(true); // not prevented
    }
    expect(tab('라이브러리').getAttribute('aria-current')).toBe('page');
  });

  it('imports a video with ⌘O', async () => {
    host.on('import_video', () => null);
    render(<AppRoot />);
    expect(fireEvent.keyDown(window, { key: 'o', metaKey: true })).toBe(false);
    await waitFor(() => expect(host.calls.filter((c) => c.command === 'import_video')).toHaveLength(1));
  });
});

describe('the status footer', () => {
  it.each([
    ['라이브러리 스캔 실패: x', 'info', 'error', 'text-destructive'],
    ['라이브러리를 불러왔습니다.', 'success', 'success', 'sr-only'],
    ['라이브러리를 스캔하는 중…', 'progress', 'info', 'text-muted-foreground'],
  ] as const)('shows %s with the %s kind as %s', (message, kind, tone, cls) => {
    act(() => setStatus(message, kind));
    const { container } = render(<StatusFooter />);
    const footer = container.querySelector('footer');
    expect(footer?.getAttribute('data-status')).toBe(tone);
    const line = screen.getByRole('status');
    expect(line.getAttribute('aria-live')).toBe('polite');
    expect(line.textContent).toBe(message);
    expect(line.className).toContain(cls);
  });

  it('renders nothing for an empty message', () => {
    act(() => setStatus(''));
    const { container } = render(<StatusFooter />);
    expect(container.innerHTML).toBe('');
  });
});
