import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { type FakeHost, makeFakeHost, shellMock } from '../../test/fake-host';

let host: FakeHost;
vi.mock('../../shell/shell', () => shellMock(() => host));
// Role queries over a whole panel are slow in jsdom on a busy machine.
vi.setConfig({ testTimeout: 30_000 });
configure({ asyncUtilTimeout: 10_000 });

import { WorkshopImportPanel } from './WorkshopImportPanel';

const DIR = '/Users/u/Library/Application Support/Steam/steamapps/workshop/content/431960';
const item = (id: string, rawType: string, status: string, extra: Record<string, unknown> = {}) => ({
  dirPath: `${DIR}/${id}`,
  title: `항목 ${id}`,
  rawType,
  status,
  compatibilityNote: '메모',
  audioResponsive: false,
  hasProperties: false,
  ...extra,
});
const ITEMS = [
  item('1', 'video', 'ready', { audioResponsive: true }),
  item('2', 'scene', 'unsupported'),
  item('3', 'application', 'unsupported'),
  item('4', 'scene', 'ready', { hasProperties: true }),
  item('5', 'video', 'needs_transcode', { previewDataUrl: 'data:image/png;base64,AAAA' }),
];

beforeEach(() => {
  host = makeFakeHost();
});
afterEach(cleanup);

const cardTitles = () =>
  screen.queryAllByText(/^항목 \d$/).map((n) => n.textContent);

describe('the workshop import block', () => {
  it('scans the first detected folder but keeps a folder the user typed meanwhile', async () => {
    let answer: (dirs: unknown) => void = () => undefined;
    host.on('detect_steam_workshop_dirs', () => new Promise((resolve) => (answer = resolve)));
    host.on('scan_workshop_folder', () => ITEMS);
    const onStatus = vi.fn();
    render(<WorkshopImportPanel onImported={async () => undefined} onStatus={onStatus} />);
    fireEvent.change(screen.getByRole('textbox', { name: 'Workshop 폴더 경로' }), { target: { value: '/typed' } });
    await act(async () => answer([DIR, '/other']));
    expect(host.calls.find((c) => c.command === 'scan_workshop_folder')?.args).toEqual({ path: DIR });
    expect((screen.getByRole('textbox', { name: 'Workshop 폴더 경로' }) as HTMLInputElement).value).toBe('/typed');
    expect(screen.getByRole('button', { name: '자동 감지됨: steamapps/workshop/content/431960' })).toBeTruthy();
    expect(onStatus).toHaveBeenLastCalledWith('Workshop 항목 5개를 찾았습니다.');
  });

  it('filters by type and support and labels each item', async () => {
    host.on('detect_steam_workshop_dirs', () => [DIR]);
    host.on('scan_workshop_folder', () => ITEMS);
    render(<WorkshopImportPanel onImported={async () => undefined} onStatus={vi.fn()} />);
    await waitFor(() => expect(cardTitles()).toHaveLength(5));
    const group = screen.getByRole('group', { name: 'Workshop 항목 필터' });
    const choose = (label: string) => fireEvent.click(within(group).getByRole('button', { name: label }));
    choose('씬 배경');
    expect(cardTitles()).toEqual(['항목 4']);
    expect(within(group).getByRole('button', { name: '씬 배경' }).getAttribute('aria-pressed')).toBe('true');
    choose('미지원');
    expect(cardTitles()).toEqual(['항목 2', '항목 3']);
    expect(screen.getByText('APPLICATION · 메모')).toBeTruthy();
    for (const b of screen.getAllByRole('button', { name: '지원 안 함' })) expect((b as HTMLButtonElement).disabled).toBe(true);
    choose('동영상');
    expect(cardTitles()).toEqual(['항목 1', '항목 5']);
    expect(screen.getByRole('button', { name: '변환 후 가져오기' })).toBeTruthy();
    expect(screen.getByRole('img', { name: '항목 5 미리보기' }).getAttribute('src')).toBe('data:image/png;base64,AAAA');
    expect(screen.getByText('오디오 반응')).toBeTruthy();
  });

  it('imports one item at a time, rescans the folder and ends with the success text', async () => {
    host.on('detect_steam_workshop_dirs', () => [DIR]);
    let scans = 0;
    host.on('scan_workshop_folder', () => {
      scans += 1;
      return scans === 1 ? ITEMS : ITEMS.map((i) => (i.dirPath.endsWith('/1') ? { ...i, importedId: 'we-1' } : i));
    });
    let finish: (v: unknown) => void = () => undefined;
    host.on('import_workshop_item', () => new Promise((resolve) => (finish = resolve)));
    const onImported = vi.fn(async () => undefined);
    const onStatus = vi.fn();
    render(<WorkshopImportPanel onImported={onImported} onStatus={onStatus} />);
    await waitFor(() => expect(cardTitles()).toHaveLength(5));
    fireEvent.click(screen.getAllByRole('button', { name: '가져오기' })[0]);
    expect(onStatus).toHaveBeenLastCalledWith('항목 1 가져오는 중…', 'progress');
    expect(screen.getByRole('button', { name: '가져오는 중…' })).toBeTruthy();
    for (const b of screen.getAllByRole('button', { name: /가져오기$/ })) expect((b as HTMLButtonElement).disabled).toBe(true);
    await act(async () => finish('we-1'));
    expect(host.calls.find((c) => c.command === 'import_workshop_item')?.args).toEqual({ dirPath: `${DIR}/1` });
    expect(onImported).toHaveBeenCalled();
    expect(scans).toBe(2);
    expect(screen.getByText('이미 가져옴')).toBeTruthy();
    expect(onStatus).toHaveBeenLastCalledWith('항목 1을(를) 라이브러리로 가져왔습니다.', 'success');
  });

  it('reports a failed scan and import and stays quiet on failed discovery and picks', async () => {
    const onStatus = vi.fn();
    render(<WorkshopImportPanel onImported={async () => undefined} onStatus={onStatus} />);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '폴더 선택' })));
    expect(onStatus).not.toHaveBeenCalled();
    const scan = screen.getByRole('button', { name: '폴더 스캔' }) as HTMLButtonElement;
    expect(scan.disabled).toBe(true);
    fireEvent.change(screen.getByRole('textbox', { name: 'Workshop 폴더 경로' }), { target: { value: ' /x ' } });
    await act(async () => fireEvent.click(scan));
    expect(onStatus).toHaveBeenLastCalledWith('Workshop 폴더 스캔 실패: 아직 사용할 수 없는 기능입니다: scan_workshop_folder');
    expect(host.calls.at(-1)?.args).toEqual({ path: '/x' });

    host.on('scan_workshop_folder', () => ITEMS.slice(0, 1));
    await act(async () => fireEvent.click(scan));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '가져오기' })));
    expect(onStatus).toHaveBeenLastCalledWith('Workshop 가져오기 실패: 아직 사용할 수 없는 기능입니다: import_workshop_item');
    expect((screen.getByRole('button', { name: '가져오기' }) as HTMLButtonElement).disabled).toBe(false);
  });
});
