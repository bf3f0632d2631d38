import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { type FakeHost, makeFakeHost, pkg, shellMock } from '../../test/fake-host';

let host: FakeHost;
vi.mock('../../shell/shell', () => shellMock(() => host));
// Role queries over a whole panel are slow in jsdom on a busy machine.
vi.setConfig({ testTimeout: 30_000 });
configure({ asyncUtilTimeout: 10_000 });

import { checkPackages } from '../../host/shapes';
import { moveItem, PlaylistsPanel } from './PlaylistsPanel';

const PACKAGES = checkPackages([pkg('a', { title: 'A' }), pkg('b', { title: 'B' })]);
const DISPLAYS = [{ id: 'D1', name: '메인 디스플레이 (1920×1080)', x: 0, y: 0, width: 1920, height: 1080, isMain: true, index: 0 }];
const list = (extra: Record<string, unknown>[] = []) => [
  { id: 'p1', name: '아침', items: ['a', 'gone'], order: 'random', intervalMinutes: 60, displayId: 'D1', active: true },
  { id: 'p2', name: '저녁', items: ['b'], order: 'sequential', intervalMinutes: 0, active: false },
  ...extra,
];

const editorItems = () =>
  screen
    .getAllByText(/^\d+\. /)
    .map((n) => n.textContent);
const saves = () => host.calls.filter((c) => c.command === 'save_playlist').map((c) => c.args.input);

beforeEach(() => {
  host = makeFakeHost();
  host.on('list_playlists', () => list());
});
afterEach(cleanup);

describe('moveItem', () => {
  it.each([
    [0, -1, ['x', 'y', 'z']],
    [2, 1, ['x', 'y', 'z']],
    [0, 1, ['y', 'x', 'z']],
    [2, -1, ['x', 'z', 'y']],
  ] as const)('moves position %d by %d', (from, by, expected) => {
    expect(moveItem(['x', 'y', 'z'], from, by)).toEqual(expected);
  });
});

describe('the playlists panel', () => {
  it('lists playlists with their summaries and loads the first into the editor', async () => {
    render(<PlaylistsPanel packages={PACKAGES} displays={DISPLAYS} onApplied={async () => undefined} onStatus={vi.fn()} />);
    await waitFor(() => expect(screen.getByText('2개 · 랜덤 · 60분')).toBeTruthy());
    expect(screen.getByText('1개 · 순차 · 수동')).toBeTruthy();
    expect((screen.getByRole('textbox', { name: '플레이리스트 이름' }) as HTMLInputElement).value).toBe('아침');
    expect((screen.getByRole('combobox', { name: '적용 대상 모니터' }) as HTMLSelectElement).value).toBe('D1');
    expect(editorItems()).toEqual(['1. A', '2. gone']);
    // A package gone from the library is listed by its id and can still be removed.
    const gone = screen.getByText('2. gone').parentElement as HTMLElement;
    fireEvent.click(within(gone).getByRole('button', { name: '제외' }));
    expect(editorItems()).toEqual(['1. A']);
    fireEvent.click(screen.getByRole('button', { name: '저녁 1개 · 순차 · 수동' }));
    expect((screen.getByRole('combobox', { name: '전환 주기' }) as HTMLSelectElement).selectedOptions[0].textContent).toBe('수동 전환만');
    expect((screen.getByRole('combobox', { name: '적용 대상 모니터' }) as HTMLSelectElement).value).toBe('');
  });

  it('builds a new playlist, orders it and saves it, following the saved name', async () => {
    const onStatus = vi.fn();
    host.on('save_playlist', ({ input }) => list([{ ...(input as object), id: 'p3', name: '새 목록' }]));
    render(<PlaylistsPanel packages={PACKAGES} displays={[]} onApplied={async () => undefined} onStatus={onStatus} />);
    await waitFor(() => expect(screen.getByText('2개 · 랜덤 · 60분')).toBeTruthy());
    fireEvent.click(screen.getByRole('button', { name: '새 플레이리스트' }));
    expect(editorItems()).toEqual(['1. A', '2. B']);
    expect(screen.getByText('플레이리스트에 넣을 배경 (2)')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'A 위로' }));
    fireEvent.click(screen.getByRole('button', { name: 'B 아래로' }));
    expect(editorItems()).toEqual(['1. A', '2. B']);
    fireEvent.click(screen.getByRole('button', { name: 'A 아래로' }));
    expect(editorItems()).toEqual(['1. B', '2. A']);
    expect(screen.queryByRole('combobox', { name: '적용 대상 모니터' })).toBeNull();
    fireEvent.change(screen.getByRole('textbox', { name: '플레이리스트 이름' }), { target: { value: '  새 목록 ' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '저장 후 실행' })));
    expect(saves()).toEqual([
      { id: null, name: '  새 목록 ', items: ['b', 'a'], order: 'sequential', intervalMinutes: 15, displayId: null, active: true },
    ]);
    expect(onStatus).toHaveBeenLastCalledWith('플레이리스트를 저장하고 활성화했습니다.');
    // The editor now edits the saved playlist: a second save carries its id.
    host.on('save_playlist', () => list([{ id: 'p9', name: '다른 이름', items: [] }]));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '저장' })));
    expect(saves()[1]).toMatchObject({ id: 'p3', active: false });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '저장' })));
    expect(saves()[2]).toMatchObject({ id: 'p9' }); // no name matched: the last one
    expect(onStatus).toHaveBeenLastCalledWith('플레이리스트를 저장했습니다.');
  });

  it('starts, stops, advances and deletes, with the texts of each', async () => {
    const onStatus = vi.fn();
    const onApplied = vi.fn(async () => undefined);
    host.on('set_active_playlist', () => list());
    host.on('advance_playlist_now', () => null);
    host.on('delete_playlist', () => list().slice(1));
    render(<PlaylistsPanel packages={PACKAGES} displays={DISPLAYS} onApplied={onApplied} onStatus={onStatus} />);
    await waitFor(() => expect(screen.getByRole('button', { name: '아침 정지' })).toBeTruthy());
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '아침 정지' })));
    expect(host.calls.at(-1)).toEqual({ command: 'set_active_playlist', args: { id: null } });
    expect(onStatus).toHaveBeenLastCalledWith('플레이리스트를 정지했습니다.');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '저녁 실행' })));
    expect(host.calls.at(-1)).toEqual({ command: 'set_active_playlist', args: { id: 'p2' } });
    expect(onStatus).toHaveBeenLastCalledWith('저녁 플레이리스트를 시작했습니다.');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '저녁 다음 배경으로' })));
    expect(onApplied).toHaveBeenCalled();
    expect(onStatus).toHaveBeenLastCalledWith('다음 배경화면으로 전환했습니다.');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '아침 삭제' })));
    expect(screen.queryByText('아침')).toBeNull();
    expect((screen.getByRole('textbox', { name: '플레이리스트 이름' }) as HTMLInputElement).value).toBe('새 플레이리스트');
    host.handlers.delete('delete_playlist');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '저녁 삭제' })));
    expect(onStatus).toHaveBeenLastCalledWith('플레이리스트 삭제 실패: 아직 사용할 수 없는 기능입니다: delete_playlist');
  });

  it('starts with an empty editor when the first load fails', async () => {
    host.handlers.delete('list_playlists');
    render(<PlaylistsPanel packages={PACKAGES} displays={[]} onApplied={async () => undefined} onStatus={vi.fn()} />);
    await waitFor(() => expect(host.commands()).toContain('list_playlists'));
    expect(screen.queryAllByText(/^\d+\. /)).toEqual([]);
    expect((screen.getByRole('textbox', { name: '플레이리스트 이름' }) as HTMLInputElement).value).toBe('새 플레이리스트');
  });
});
