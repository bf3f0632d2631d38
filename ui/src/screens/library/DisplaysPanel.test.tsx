import { cleanup, configure, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { type FakeHost, makeFakeHost, pkg, shellMock } from '../../test/fake-host';

let host: FakeHost;
vi.mock('../../shell/shell', () => shellMock(() => host));
// Role queries over a whole panel are slow in jsdom on a busy machine.
vi.setConfig({ testTimeout: 30_000 });
configure({ asyncUtilTimeout: 10_000 });

import { checkPackages, type Display } from '../../host/shapes';
import { DisplaysPanel, type DisplaysPanelProps } from './DisplaysPanel';

const PACKAGES = checkPackages([pkg('sea', { title: '바다', previewPath: '/lib/sea/p.png' }), pkg('sky', { title: '하늘' })]);
const WIDE: Display = { id: 'A', name: '메인 디스플레이 (2560×1440)', x: 0, y: 0, width: 2560, height: 1440, isMain: true, index: 0 };
const SIDE: Display = { id: 'B', name: 'Studio', x: 2560, y: 0, width: 1920, height: 1080, isMain: false, index: 1 };

function props(extra: Partial<DisplaysPanelProps> = {}): DisplaysPanelProps {
  return {
    displays: [WIDE, SIDE],
    mode: 'perDisplay',
    selectedDisplayId: 'A',
    displayConfigs: {},
    globalActivePath: '/lib/sea',
    packages: PACKAGES,
    onModeChange: vi.fn(),
    onSelectDisplay: vi.fn(),
    onClearDisplay: vi.fn(),
    ...extra,
  };
}

const tile = (id: string) => document.querySelector(`[data-display-id="${id}"]`) as HTMLElement;

beforeEach(() => {
  host = makeFakeHost();
});
afterEach(cleanup);

describe('the displays panel', () => {
  it('renders nothing without displays', () => {
    const { container } = render(<DisplaysPanel {...props({ displays: [] })} />);
    expect(container.innerHTML).toBe('');
  });

  it('lays the displays out in one scale and shows what each shows', () => {
    render(
      <DisplaysPanel
        {...props({ displayConfigs: { A: { active: 'none' }, B: { active: '/lib/gone' } } })}
      />,
    );
    expect(screen.getByText('2대 연결됨')).toBeTruthy();
    expect(tile('B').style.cssText).toBe('left: 320px; top: 0px; width: 240px; height: 135px;');
    expect(within(tile('A')).getByText('배경: 없음')).toBeTruthy();
    expect(within(tile('A')).getByText('메인 디스플레이')).toBeTruthy();
    expect(within(tile('A')).getByText('2560×1440')).toBeTruthy();
    expect(within(tile('A')).getByText('주 모니터')).toBeTruthy();
    expect(tile('A').querySelector('img')).toBeNull();
    expect(within(tile('A')).queryByRole('button', { name: /비우기/ })).toBeNull();
    expect(within(tile('B')).getByText('배경: 선택됨')).toBeTruthy();
    expect(within(tile('B')).getByText('Studio')).toBeTruthy();
    expect(tile('B').querySelectorAll('p')).toHaveLength(1); // no resolution line
  });

  it('follows the desktop where a display has no slot, and clears a display without choosing it', () => {
    const p = props({ displayConfigs: { B: { active: '/lib/sky' } } });
    render(<DisplaysPanel {...p} />);
    expect(within(tile('A')).getByText('배경: 바다')).toBeTruthy();
    expect(tile('A').querySelector('img')?.getAttribute('src')).toBe('/asset/lib/sea/p.png');
    fireEvent.click(within(tile('B')).getByRole('button', { name: 'Studio 배경 비우기' }));
    expect(p.onClearDisplay).toHaveBeenCalledWith('B');
    expect(p.onSelectDisplay).not.toHaveBeenCalled();
  });

  it('lets the user choose the edited display by click, Enter or Space in per-display mode only', () => {
    const p = props();
    const { rerender } = render(<DisplaysPanel {...p} />);
    const choice = screen.getByRole('button', { name: 'Studio 편집 선택' });
    expect(screen.getByRole('button', { name: '메인 디스플레이 (2560×1440) 편집 선택' }).getAttribute('aria-pressed')).toBe('true');
    expect(choice.getAttribute('aria-pressed')).toBe('false');
    fireEvent.click(choice);
    const space = new KeyboardEvent('keydown', { key: ' ', bubbles: true, cancelable: true });
    choice.dispatchEvent(space);
    expect(space.defaultPrevented).toBe(true);
    fireEvent.keyDown(choice, { key: 'Enter' });
    expect(p.onSelectDisplay).toHaveBeenCalledTimes(3);
    expect(screen.getByText(/모니터마다 다른 배경을 적용합니다/)).toBeTruthy();

    rerender(<DisplaysPanel {...p} mode="clone" displayConfigs={{ B: { active: '/lib/sky' } }} />);
    expect(screen.queryByRole('button', { name: /편집 선택/ })).toBeNull();
    expect(tile('B').getAttribute('tabindex')).toBeNull();
    expect(screen.queryByRole('button', { name: /비우기/ })).toBeNull();
    expect(screen.queryByText(/모니터마다 다른 배경을 적용합니다/)).toBeNull();
    const modes = screen.getByRole('group', { name: '멀티 모니터 모드' });
    expect(within(modes).getByRole('button', { name: '모든 모니터 동일' }).getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(within(modes).getByRole('button', { name: '모니터 가로 확장' }));
    expect(p.onModeChange).toHaveBeenCalledWith('span');
  });

  // Slots are kept for a later per-display mode, but outside it the engine
  // shows the desktop's wallpaper on every display.
  it.each([
    ['perDisplay', ['배경: 없음', '배경: 하늘']],
    ['clone', ['배경: 바다', '배경: 바다']],
    ['span', ['배경: 바다', '배경: 바다']],
  ])('in %s mode each tile names what its display shows', (mode, shown) => {
    render(<DisplaysPanel {...props({ mode, displayConfigs: { A: { active: 'none' }, B: { active: '/lib/sky' } } })} />);
    expect([tile('A'), tile('B')].map((t) => t.querySelector('p[title]')?.textContent)).toEqual(shown);
    const previews = [tile('A'), tile('B')].map((t) => t.querySelector('img')?.getAttribute('src') ?? null);
    expect(previews).toEqual(mode === 'perDisplay' ? [null, null] : ['/asset/lib/sea/p.png', '/asset/lib/sea/p.png']);
  });
});
