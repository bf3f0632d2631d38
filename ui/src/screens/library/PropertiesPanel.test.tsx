import { act, cleanup, configure, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { type FakeHost, makeFakeHost, pkg, shellMock } from '../../test/fake-host';

let host: FakeHost;
vi.mock('../../shell/shell', () => shellMock(() => host));
// Role queries over a whole panel are slow in jsdom on a busy machine.
vi.setConfig({ testTimeout: 30_000 });
configure({ asyncUtilTimeout: 10_000 });

import { checkPackages, type WallpaperConfigSnapshot } from '../../host/shapes';
import { NO_ACTIVE } from '../../state/active';
import { PropertiesPanel, type PropertiesPanelProps } from './PropertiesPanel';

const [WEB, VIDEO] = checkPackages([
  pkg('clock', { title: '시계', hasProperties: true }),
  pkg('film', { title: '필름', packageType: 'video' }),
]);

const SCHEMA = {
  speed: { type: 'slider', text: '속도', order: 1 },
  unit: { type: 'Slider', text: '비율', min: 0, max: 1, order: 2 },
  mode: {
    type: 'combo',
    text: '모드',
    order: 3,
    value: 1,
    options: [
      { value: 1, label: '하나' },
      { value: 2, label: '둘' },
    ],
  },
  extra: { type: 'text', text: '추가 설정', order: 4, condition: 'mode == 2' },
  tint: { type: 'color', text: 'ui_browse_properties_scheme_color', order: 5, value: '0.2 0.4 0.8' },
  hidden: { type: 'bool', editable: false },
};
const SNAPSHOT = { displayMode: 'clone', displays: {} };

function props(extra: Partial<PropertiesPanelProps> = {}): PropertiesPanelProps {
  const noop = vi.fn(async () => undefined);
  return {
    selected: WEB,
    selectedGravity: 'cover',
    gravityChanging: false,
    changeGravity: vi.fn(),
    activeState: { ...NO_ACTIVE, active: WEB.path },
    interactionChanging: false,
    changeInteraction: vi.fn(),
    config: { displayMode: 'clone', displays: {}, volume: 0.8, playbackRate: 1.5 },
    targetDisplayId: null,
    targetDisplayName: null,
    onUpdateAudio: noop,
    onUpdateRate: noop,
    onUpdateFpsLimit: noop,
    onToggleAudioVisualizer: noop,
    onConfigSnapshot: vi.fn(),
    setStatus: vi.fn(),
    ...extra,
  };
}

async function settle() {
  for (let i = 0; i < 10; i += 1) await act(async () => undefined);
}

const writes = () => host.calls.filter((c) => c.command === 'set_wallpaper_properties').map((c) => c.args);

beforeEach(() => {
  vi.useFakeTimers();
  host = makeFakeHost();
  host.on('read_wallpaper_properties', () => ({ schema: SCHEMA, values: { speed: 20, old: 'kept' }, presets: [] }));
  host.on('set_wallpaper_properties', () => SNAPSHOT);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('property controls', () => {
  it('shows the visible properties, reacts to conditions at once and writes the whole map after 100 ms of quiet', async () => {
    const p = props();
    render(<PropertiesPanel {...p} />);
    await settle();
    expect(host.calls[0]).toEqual({ command: 'read_wallpaper_properties', args: { id: 'clock' } });
    expect(screen.getByText('배경화면 사용자 설정 (4)')).toBeTruthy();
    const speed = screen.getByRole('slider', { name: '속도' }) as HTMLInputElement;
    expect([speed.min, speed.max, speed.step, speed.value]).toEqual(['0', '100', '1', '20']);
    const unit = screen.getByRole('slider', { name: '비율' }) as HTMLInputElement;
    expect([unit.min, unit.max, unit.step, unit.value]).toEqual(['0', '1', '0.05', '0']);
    expect(screen.queryByRole('textbox', { name: '추가 설정' })).toBeNull();
    expect(screen.getByText('#3366cc')).toBeTruthy();
    expect(screen.getByRole('switch', { name: '시스템 오디오 반응형' })).toBeTruthy();

    fireEvent.change(screen.getByRole('combobox', { name: '모드' }), { target: { value: '2' } });
    expect(screen.getByRole('textbox', { name: '추가 설정' })).toBeTruthy();
    fireEvent.change(speed, { target: { value: '40' } });
    fireEvent.change(speed, { target: { value: '60' } });
    await act(async () => vi.advanceTimersByTime(99));
    expect(writes()).toEqual([]);
    await act(async () => vi.advanceTimersByTime(1));
    await settle();
    expect(writes()).toEqual([
      { id: 'clock', displayId: null, properties: { speed: 60, mode: 2, tint: '0.2 0.4 0.8', old: 'kept' } },
    ]);
    expect(p.onConfigSnapshot).toHaveBeenCalledWith(SNAPSHOT);
  });

  it('stores a picked colour in its three-number form and says when a write fails', async () => {
    host.on('set_wallpaper_properties', () => {
      throw '패키지를 찾을 수 없습니다';
    });
    const p = props();
    render(<PropertiesPanel {...p} />);
    await settle();
    fireEvent.input(screen.getByLabelText('기본 색상'), { target: { value: '#ff8000' } });
    expect(screen.getByText('#ff8000')).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(100));
    await settle();
    expect(writes()[0].properties).toMatchObject({ tint: '1 0.502 0' });
    expect(p.setStatus).toHaveBeenCalledWith('속성 적용 실패: 패키지를 찾을 수 없습니다');
    expect(screen.getByText('#ff8000')).toBeTruthy(); // the edit stays
  });

  it('drops a pending write when the package changes', async () => {
    const { rerender } = render(<PropertiesPanel {...props()} />);
    await settle();
    fireEvent.change(screen.getByRole('slider', { name: '속도' }), { target: { value: '5' } });
    rerender(<PropertiesPanel {...props({ selected: VIDEO })} />);
    await act(async () => vi.advanceTimersByTime(500));
    await settle();
    expect(writes()).toEqual([]);
    expect(host.calls.filter((c) => c.command === 'read_wallpaper_properties').map((c) => c.args.id)).toEqual(['clock', 'film']);
  });
});

describe('presets', () => {
  it('writes the values first, then saves and chooses the first preset of that name', async () => {
    host.on('read_wallpaper_properties', () => ({
      schema: SCHEMA,
      values: {},
      presets: [{ id: 'p0', name: '기존' }],
    }));
    host.on('save_wallpaper_preset', () => [
      { id: 'p0', name: '기존' },
      { id: 'p1', name: '밤' },
      { id: 'p2', name: '밤' },
    ]);
    const p = props();
    render(<PropertiesPanel {...p} />);
    await settle();
    const select = screen.getByRole('combobox', { name: '저장된 프리셋 선택' }) as HTMLSelectElement;
    expect(select.value).toBe('p0');
    const save = screen.getByRole('button', { name: '프리셋 저장' }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.change(screen.getByRole('textbox', { name: '새 프리셋 이름' }), { target: { value: '  밤 ' } });
    await act(async () => fireEvent.click(save));
    await settle();
    expect(host.commands().slice(-2)).toEqual(['set_wallpaper_properties', 'save_wallpaper_preset']);
    expect(host.calls.at(-1)?.args).toEqual({ id: 'clock', name: '밤' });
    expect(select.value).toBe('p1');
    expect((screen.getByRole('textbox', { name: '새 프리셋 이름' }) as HTMLInputElement).value).toBe('');
    expect(p.setStatus).toHaveBeenLastCalledWith("'밤' 프리셋을 저장했습니다.");
  });

  it('applies a preset and reads the values again; deletes one and resets to defaults', async () => {
    let stored: Record<string, unknown> = { speed: 10 };
    host.on('read_wallpaper_properties', () => ({
      schema: SCHEMA,
      values: stored,
      presets: [
        { id: 'a', name: 'A' },
        { id: 'b', name: 'B' },
      ],
    }));
    host.on('apply_wallpaper_preset', () => {
      stored = { speed: 90 };
      return SNAPSHOT;
    });
    host.on('delete_wallpaper_preset', () => [{ id: 'b', name: 'B' }]);
    host.on('reset_wallpaper_properties', () => SNAPSHOT);
    const p = props();
    render(<PropertiesPanel {...p} />);
    await settle();
    await act(async () =>
      fireEvent.change(screen.getByRole('combobox', { name: '저장된 프리셋 선택' }), { target: { value: 'b' } }),
    );
    await settle();
    expect(host.calls.find((c) => c.command === 'apply_wallpaper_preset')?.args).toEqual({ id: 'clock', presetId: 'b', displayId: null });
    expect((screen.getByRole('slider', { name: '속도' }) as HTMLInputElement).value).toBe('90');
    expect(p.setStatus).toHaveBeenLastCalledWith('프리셋을 적용했습니다.');

    await act(async () => fireEvent.click(screen.getByRole('button', { name: '선택한 프리셋 삭제' })));
    await settle();
    expect(host.calls.find((c) => c.command === 'delete_wallpaper_preset')?.args).toEqual({ id: 'clock', presetId: 'b' });
    expect(within(screen.getByRole('combobox', { name: '저장된 프리셋 선택' })).getAllByRole('option')).toHaveLength(1);

    await act(async () => fireEvent.click(screen.getByRole('button', { name: '기본값 복원' })));
    await settle();
    expect((screen.getByRole('slider', { name: '속도' }) as HTMLInputElement).value).toBe('0');
    expect((screen.getByRole('combobox', { name: '모드' }) as HTMLSelectElement).value).toBe('1');
    expect(p.setStatus).toHaveBeenLastCalledWith('시계 설정을 기본값으로 되돌렸습니다.');
  });
});

describe('the playback row and header', () => {
  it('shows and changes the target display values, falling back to the global ones', async () => {
    const config: WallpaperConfigSnapshot = {
      displayMode: 'perDisplay',
      displays: { D1: { active: VIDEO.path, volume: 0.3, gravity: 'contain' } },
      volume: 0.8,
      playbackRate: 1.5,
      muted: false,
    };
    const p = props({ selected: VIDEO, config, targetDisplayId: 'D1', targetDisplayName: '메인 디스플레이' });
    render(<PropertiesPanel {...p} />);
    await settle();
    expect(screen.getByText('동영상 · 대상 모니터: 메인 디스플레이')).toBeTruthy();
    expect((screen.getByRole('slider', { name: '배경 볼륨' }) as HTMLInputElement).value).toBe('30');
    expect(screen.getByText('30%')).toBeTruthy();
    expect((screen.getByRole('slider', { name: '비디오 재생 속도' }) as HTMLInputElement).value).toBe('1.5');
    expect(screen.getByText('1.50x')).toBeTruthy();
    const fit = screen.getByRole('group', { name: '화면 맞춤 모드' });
    expect(within(fit).getByRole('button', { name: '맞추기' }).getAttribute('aria-pressed')).toBe('true');
    fireEvent.change(screen.getByRole('slider', { name: '배경 볼륨' }), { target: { value: '55' } });
    expect(p.onUpdateAudio).toHaveBeenCalledWith(0.55, false, 'D1');
    fireEvent.click(screen.getByRole('button', { name: '음소거' }));
    expect(p.onUpdateAudio).toHaveBeenLastCalledWith(0.3, true, 'D1');
    fireEvent.change(screen.getByRole('slider', { name: '비디오 재생 속도' }), { target: { value: '0.75' } });
    expect(p.onUpdateRate).toHaveBeenCalledWith(0.75, 'D1');
    expect(screen.queryByRole('combobox', { name: 'FPS 상한' })).toBeNull();
  });

  it('offers interaction only for an applied web page and exports quietly on a cancel', async () => {
    host.on('export_wallpkg', () => null);
    const p = props({ activeState: { ...NO_ACTIVE, active: '/lib/other' }, config: { ...SNAPSHOT, muted: true } });
    render(<PropertiesPanel {...p} />);
    await settle();
    expect((screen.getByRole('button', { name: 'Web 상호작용 시작' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByRole('button', { name: '음소거 해제' })).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '내보내기' })));
    expect(host.calls.at(-1)).toEqual({ command: 'export_wallpkg', args: { id: 'clock' } });
    expect(p.setStatus).not.toHaveBeenCalled();
    host.on('export_wallpkg', () => '/home/u/clock.wallpkg');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '내보내기' })));
    expect(p.setStatus).toHaveBeenLastCalledWith('시계을(를) 내보냈습니다.');
  });
});
