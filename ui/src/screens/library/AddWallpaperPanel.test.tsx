import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { type FakeHost, makeFakeHost, shellMock } from '../../test/fake-host';

let host: FakeHost;
vi.mock('../../shell/shell', () => shellMock(() => host));
// Role queries over a whole panel are slow in jsdom on a busy machine.
vi.setConfig({ testTimeout: 30_000 });
configure({ asyncUtilTimeout: 10_000 });

import { addPanelProps } from '../../test/library-props';
import { AddWallpaperPanel, formatFileSize, formatModifiedDate } from './AddWallpaperPanel';

const props = addPanelProps;

beforeEach(() => {
  host = makeFakeHost();
});
afterEach(cleanup);

describe('sizes and dates of found videos', () => {
  it.each([
    [1073741824, '1.0 GB'],
    [1073741823, '1024 MB'],
    [200 * 1024, '1 MB'],
    [5 * 1048576 + 600000, '6 MB'],
    [3.25 * 1073741824, '3.3 GB'],
  ])('%d bytes read %s', (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text);
  });
  it('writes an unknown time as such and a known one as a Korean date', () => {
    expect(formatModifiedDate(0)).toBe('시각 미상');
    expect(formatModifiedDate(undefined)).toBe('시각 미상');
    expect(formatModifiedDate(Date.UTC(2025, 8, 27, 12))).toMatch(/^2025\. 9\. 2[67]\.$/);
  });
});

describe('the add-wallpaper panel', () => {
  it('keeps the link button off for blanks and while downloading, and imports by the host dialog', () => {
    const importWallpaper = vi.fn(async () => undefined);
    const { rerender } = render(<AddWallpaperPanel {...props({ url: '   ', importWallpaper })} />);
    const panel = screen.getByRole('region', { name: '배경 추가' });
    expect(panel.id).toBe('add-wallpaper');
    expect((screen.getByRole('button', { name: 'URL로 추가' }) as HTMLButtonElement).disabled).toBe(true);
    rerender(<AddWallpaperPanel {...props({ url: 'https://x/v.mp4', downloading: true, importWallpaper })} />);
    expect((screen.getByRole('button', { name: '다운로드 중…' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: /패키지 가져오기/ }));
    expect(importWallpaper).toHaveBeenCalledWith('import_wallpkg');
  });

  it('says an online list is empty only after one was asked for', () => {
    const { rerender } = render(<AddWallpaperPanel {...props()} />);
    expect(screen.queryByText('표시할 배경이 없습니다.')).toBeNull();
    rerender(<AddWallpaperPanel {...props({ registryRequested: true, registryLoading: true })} />);
    expect(screen.queryByText('표시할 배경이 없습니다.')).toBeNull();
    rerender(<AddWallpaperPanel {...props({ registryRequested: true })} />);
    expect(screen.getByText('표시할 배경이 없습니다.')).toBeTruthy();
    const installRegistry = vi.fn(async () => undefined);
    const entry = { id: 'a', title: '바다', type: 'video', version: '1' };
    rerender(<AddWallpaperPanel {...props({ registryRequested: true, registry: [entry], installRegistry })} />);
    const list = screen.getByRole('list', { name: '온라인 배경 목록' });
    fireEvent.click(within(list).getByRole('button', { name: '추가' }));
    expect(installRegistry).toHaveBeenCalledWith(entry);
  });

  it('installs an example, rescans and closes; a failure keeps the panel open', async () => {
    const scan = vi.fn(async () => undefined);
    const setShowAdd = vi.fn();
    const setStatus = vi.fn();
    host.on('install_web_demo', () => '/lib/web-demo');
    render(<AddWallpaperPanel {...props({ scan, setShowAdd, setStatus })} />);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Web 예제' })));
    expect(scan).toHaveBeenCalled();
    expect(setShowAdd).toHaveBeenCalledWith(false);
    expect(setStatus).toHaveBeenLastCalledWith('Web 예제를 추가했습니다.');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '오디오 반응 예제' })));
    expect(setStatus).toHaveBeenLastCalledWith('오디오 반응 예제 추가 실패: 아직 사용할 수 없는 기능입니다: install_audio_demo');
    expect(setShowAdd).toHaveBeenCalledTimes(1);
  });
});

describe('the video finder', () => {
  const VIDEOS = [
    { path: '/home/u/Movies/a.mp4', title: 'a', size_bytes: 2 * 1048576, modified_ms: 0 },
    { path: '/home/u/Movies/b.mov', title: 'b', size_bytes: 1073741824, modified_ms: Date.UTC(2025, 0, 2) },
  ];

  it('finds videos and adds one at a time, rescanning after each', async () => {
    const scan = vi.fn(async () => undefined);
    const setStatus = vi.fn();
    let finish: (v: unknown) => void = () => undefined;
    host.on('find_video_files', () => VIDEOS);
    host.on('import_video_path', () => new Promise((resolve) => (finish = resolve)));
    render(<AddWallpaperPanel {...props({ scan, setStatus })} />);
    const finder = screen.getByTestId('video-finder');
    await act(async () => fireEvent.click(within(finder).getByRole('button', { name: '내 Mac에서 찾기' })));
    expect(host.calls.at(-1)).toEqual({ command: 'find_video_files', args: { roots: null } });
    expect(setStatus).toHaveBeenLastCalledWith('영상 2개를 찾았습니다. 추가할 영상을 골라세요.');
    const list = within(finder).getByRole('list', { name: '찾은 영상' });
    expect(within(list).getByText('2 MB · 시각 미상 · /home/u/Movies/a.mp4')).toBeTruthy();
    expect(within(list).getByText(/^1\.0 GB · 2025/)).toBeTruthy();

    fireEvent.click(within(list).getAllByRole('button', { name: '추가' })[1]);
    await waitFor(() => expect(within(list).getByRole('button', { name: '가져오는 중…' })).toBeTruthy());
    const buttons = within(list).getAllByRole('button') as HTMLButtonElement[];
    expect(buttons.map((b) => [b.textContent, b.disabled])).toEqual([
      ['추가', true],
      ['가져오는 중…', true],
    ]);
    await act(async () => finish('/lib/b'));
    expect(host.calls.find((c) => c.command === 'import_video_path')?.args).toEqual({ path: '/home/u/Movies/b.mov' });
    expect(scan).toHaveBeenCalled();
    expect(setStatus).toHaveBeenLastCalledWith('영상을 가져왔습니다.');
  });

  it('searches a picked folder, stays silent on a cancel and reports failures', async () => {
    const setStatus = vi.fn();
    host.on('pick_video_folder', () => null);
    render(<AddWallpaperPanel {...props({ setStatus })} />);
    const finder = screen.getByTestId('video-finder');
    await act(async () => fireEvent.click(within(finder).getByRole('button', { name: '폴더 선택…' })));
    expect(host.commands()).toContain('pick_video_folder');
    expect(host.commands()).not.toContain('find_video_files');
    expect(setStatus).not.toHaveBeenCalled();

    host.on('pick_video_folder', () => '/media/clips');
    host.on('find_video_files', () => []);
    await act(async () => fireEvent.click(within(finder).getByRole('button', { name: '폴더 선택…' })));
    expect(host.calls.at(-1)).toEqual({ command: 'find_video_files', args: { roots: ['/media/clips'] } });
    expect(within(finder).getByText('영상을 찾지 못했습니다. 다른 폴더를 골라 보세요.')).toBeTruthy();

    host.on('find_video_files', () => [{ path: 1 }]);
    await act(async () => fireEvent.click(within(finder).getByRole('button', { name: '내 Mac에서 찾기' })));
    expect(setStatus).toHaveBeenLastCalledWith('영상 찾기 실패: Error: 영상 목록 형식이 올바르지 않습니다.');
  });
});
