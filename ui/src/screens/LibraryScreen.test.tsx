import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { type FakeHost, makeFakeHost, pkg, shellMock } from '../test/fake-host';

let host: FakeHost;
vi.mock('../shell/shell', () => shellMock(() => host));
// Role queries over a whole panel are slow in jsdom on a busy machine.
vi.setConfig({ testTimeout: 30_000 });
configure({ asyncUtilTimeout: 10_000 });

import { checkPackages, type WallpaperConfigSnapshot } from '../host/shapes';
import { NO_ACTIVE } from '../state/active';
import { addPanelProps } from '../test/library-props';
import type { AddWallpaperPanelProps } from './library/AddWallpaperPanel';
import { LibraryScreen, type LibraryScreenProps } from './LibraryScreen';

const PACKAGES = checkPackages([
  pkg('forest', { title: 'Forest', packageType: 'video', entryPath: '/lib/forest/v.mp4', previewPath: '/lib/forest/p.png' }),
  pkg('clock', { title: 'Clock', audioResponsive: true, hasProperties: true }),
  pkg('we-1', { title: 'Converted', sourceKind: 'workshop-scene' }),
  pkg('isle', { title: 'Isle', packageType: 'scene', platforms: ['windows'] }),
]);
const DISPLAYS = [
  { id: 'D1', name: '메인 디스플레이 (1920×1080)', x: 0, y: 0, width: 1920, height: 1080, isMain: true, index: 0 },
  { id: 'D2', name: '디스플레이 2 (1920×1080)', x: 1920, y: 0, width: 1920, height: 1080, isMain: false, index: 1 },
];

function props(extra: Partial<LibraryScreenProps> = {}): LibraryScreenProps {
  const noop = vi.fn(async () => undefined);
  return {
    // The controller's state setters take what the panel's setters take.
    ...(addPanelProps() as unknown as Pick<LibraryScreenProps, keyof AddWallpaperPanelProps>),
    loading: false,
    packages: PACKAGES,
    showAdd: false,
    setShowAdd: vi.fn(),
    activeState: NO_ACTIVE,
    select: vi.fn(async () => undefined),
    selected: null,
    selectedGravity: 'cover',
    gravityChanging: false,
    changeGravity: noop,
    interactionChanging: false,
    changeInteraction: noop,
    setSelectedDisplayId: vi.fn(),
    setWallpaperConfig: vi.fn(),
    changeDisplayMode: noop,
    ...extra,
  };
}

const cards = () =>
  within(screen.getByRole('list', { name: '배경화면 그리드' }))
    .getAllByRole('button')
    .filter((b) => b.getAttribute('aria-pressed') !== null);

beforeEach(() => {
  host = makeFakeHost();
  host.on('read_wallpaper_properties', () => ({ schema: {}, values: {}, presets: [] }));
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe('the library screen', () => {
  it('searches and filters without changing the count, and says when nothing matches', () => {
    render(<LibraryScreen {...props()} />);
    expect(screen.getByRole('main', { name: '내 라이브러리' })).toBeTruthy();
    expect(screen.getByText('4개의 배경')).toBeTruthy();
    expect(cards().map((c) => c.getAttribute('aria-label'))).toEqual([
      'Forest 배경화면 선택',
      'Clock 배경화면 선택',
      'Converted 배경화면 선택',
      'Isle 배경화면 선택',
    ]);
    fireEvent.change(screen.getByRole('combobox', { name: '배경화면 종류 필터' }), { target: { value: 'scene' } });
    expect(cards()).toHaveLength(2);
    const converted = screen.getByRole('button', { name: 'Converted 배경화면 선택' });
    expect(within(converted).getByText('웹 배경')).toBeTruthy();
    expect(within(converted).getByText('Wallpaper Engine에서 가져옴')).toBeTruthy();
    expect(within(screen.getByRole('button', { name: 'Isle 배경화면 선택' })).getByText('이 플랫폼 미지원')).toBeTruthy();

    fireEvent.change(screen.getByRole('textbox', { name: '배경화면 검색' }), { target: { value: 'nothing' } });
    expect(screen.getByText('조건에 맞는 배경화면이 없습니다.')).toBeTruthy();
    expect(screen.getByText('4개의 배경')).toBeTruthy();
    expect(screen.getByText('아직 적용된 배경이 없습니다. 아래에서 배경을 누르면 바탕화면에 적용됩니다.')).toBeTruthy();
  });

  it('shows the loading and empty states, and the empty state opens the add panel', () => {
    const { rerender } = render(<LibraryScreen {...props({ loading: true, packages: [] })} />);
    expect(screen.getByText('불러오는 중')).toBeTruthy();
    expect(screen.getByText('라이브러리를 불러오는 중…')).toBeTruthy();
    expect((screen.getByRole('button', { name: '새로고침' }) as HTMLButtonElement).disabled).toBe(true);
    const setShowAdd = vi.fn();
    rerender(<LibraryScreen {...props({ packages: [], setShowAdd })} />);
    expect(screen.queryByRole('textbox', { name: '배경화면 검색' })).toBeNull();
    expect(screen.queryByText(/아직 적용된 배경이 없습니다/)).toBeNull();
    const empty = screen.getByText('아직 배경이 없습니다').parentElement as HTMLElement;
    fireEvent.click(within(empty).getByRole('button', { name: '배경 추가' }));
    expect(setShowAdd).toHaveBeenCalledWith(true);
  });

  it('marks the card applied where a click applies, per display or globally', () => {
    const config: WallpaperConfigSnapshot = {
      displayMode: 'perDisplay',
      displays: { D1: { active: '/lib/clock' }, D2: {} },
    };
    const active = { ...NO_ACTIVE, active: '/lib/forest' };
    const { rerender } = render(
      <LibraryScreen {...props({ wallpaperConfig: config, displays: DISPLAYS, selectedDisplayId: 'D1', activeState: active })} />,
    );
    const pressed = () => cards().filter((c) => c.getAttribute('aria-pressed') === 'true').map((c) => c.getAttribute('aria-label'));
    expect(pressed()).toEqual(['Clock 배경화면 선택']);
    expect(screen.getByText(/『메인 디스플레이』에 적용됩니다/)).toBeTruthy();
    // A display without an active path follows the desktop's.
    rerender(<LibraryScreen {...props({ wallpaperConfig: config, displays: DISPLAYS, selectedDisplayId: 'D2', activeState: active })} />);
    expect(pressed()).toEqual(['Forest 배경화면 선택']);
    rerender(<LibraryScreen {...props({ wallpaperConfig: config, displays: DISPLAYS, selectedDisplayId: null, activeState: active })} />);
    expect(pressed()).toEqual(['Forest 배경화면 선택']);
    expect(screen.getByText(/『선택한 모니터』에 적용됩니다/)).toBeTruthy();
    expect(screen.getByText('이 모니터에는 아직 배경이 없습니다. 아래에서 배경을 누르면 적용됩니다.')).toBeTruthy();
  });

  it('selects a package by its card and toggles the panels from the header', async () => {
    const select = vi.fn(async () => undefined);
    const setShowAdd = vi.fn();
    host.on('list_playlists', () => []);
    render(<LibraryScreen {...props({ select, setShowAdd })} />);
    fireEvent.click(screen.getByRole('button', { name: 'Clock 배경화면 선택' }));
    expect(select).toHaveBeenCalledWith(PACKAGES[1]);
    const playlists = screen.getByRole('button', { name: '플레이리스트' });
    fireEvent.click(playlists);
    expect(playlists.getAttribute('aria-expanded')).toBe('true');
    expect(await screen.findByRole('region', { name: '배경화면 플레이리스트' })).toBeTruthy();
    const add = screen.getAllByRole('button', { name: '배경 추가' })[0];
    expect(add.getAttribute('aria-controls')).toBe('add-wallpaper');
    fireEvent.click(add);
    expect(setShowAdd).toHaveBeenCalledWith(true);
  });

  it('shows the selected wallpaper panel with the target display in per-display mode', async () => {
    render(
      <LibraryScreen
        {...props({
          selected: PACKAGES[1],
          displays: DISPLAYS,
          selectedDisplayId: 'D2',
          wallpaperConfig: { displayMode: 'perDisplay', displays: {} },
        })}
      />,
    );
    const panel = screen.getByRole('region', { name: '선택한 배경 설정' });
    expect(within(panel).getByText('웹 배경 · 대상 모니터: 디스플레이 2')).toBeTruthy();
    await waitFor(() => expect(host.commands()).toContain('read_wallpaper_properties'));
  });
});

describe('a video card', () => {
  let play: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    play = vi.fn(() => Promise.reject(Object.assign(new Error('no'), { name: 'NotAllowedError' })));
    vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(play as never);
    vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => undefined);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  });

  const cardOf = () => screen.getByRole('button', { name: 'Forest 배경화면 선택' }).parentElement as HTMLElement;

  it('offers a retry after a refused autoplay that plays without selecting', async () => {
    const select = vi.fn(async () => undefined);
    render(<LibraryScreen {...props({ select })} />);
    expect(screen.getByRole('img', { name: 'Forest 장면 미리보기' }).getAttribute('src')).toBe('/asset/lib/forest/p.png');
    fireEvent.mouseEnter(cardOf());
    const retry = await screen.findByRole('button', { name: '미리보기 재생' });
    expect(cardOf().querySelector('video')?.style.opacity).toBe('0');
    play.mockImplementation(() => Promise.resolve());
    await act(async () => fireEvent.click(retry));
    expect(play).toHaveBeenCalledTimes(2);
    expect(select).not.toHaveBeenCalled();
    await waitFor(() => expect(screen.queryByRole('button', { name: '미리보기 재생' })).toBeNull());
    expect(cardOf().querySelector('video')?.style.opacity).toBe('1');
    fireEvent.mouseLeave(cardOf());
    expect(cardOf().querySelector('video')).toBeNull();
  });

  it('shows why a video cannot play while hovered and tries again on the next hover', async () => {
    play.mockImplementation(() => Promise.reject({ code: 2 }));
    render(<LibraryScreen {...props()} />);
    fireEvent.mouseEnter(cardOf());
    expect(await screen.findByText('영상 미리보기를 불러올 수 없습니다')).toBeTruthy();
    expect(cardOf().querySelector('video')).toBeNull();
    fireEvent.mouseLeave(cardOf());
    expect(screen.queryByText('영상 미리보기를 불러올 수 없습니다')).toBeNull();
    fireEvent.mouseEnter(cardOf());
    await waitFor(() => expect(play).toHaveBeenCalledTimes(2));
  });

  it('drops a poster that fails to load and plays nothing under reduced motion', () => {
    vi.stubGlobal('matchMedia', (query: string) => ({
      matches: query.includes('reduced-motion'),
      addEventListener() {},
      removeEventListener() {},
    }));
    render(<LibraryScreen {...props()} />);
    fireEvent.error(screen.getByRole('img', { name: 'Forest 장면 미리보기' }));
    expect(within(cardOf()).getByText('장면 미리보기를 불러올 수 없습니다')).toBeTruthy();
    fireEvent.mouseEnter(cardOf());
    expect(cardOf().querySelector('video')).toBeNull();
    expect(screen.getByText(/카드에 마우스를 올리면 미리보기가 재생됩니다/)).toBeTruthy();
  });
});
