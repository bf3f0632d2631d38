import { act, cleanup, configure, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { ConfigControlReply } from '../../host/shapes';
import { ConfigFileEditor } from './ConfigFileEditor';
import {
  CONFIG_POLL_INTERVAL_MS,
  type ConfigFileService,
  type ConfigFileServiceOptions,
  useConfigFileService,
} from './useConfigFileService';

vi.setConfig({ testTimeout: 30_000 });
configure({ asyncUtilTimeout: 10_000 });

type Status = { state: string; n?: number };
type Reply = ConfigControlReply<Status>;
interface PendingCall {
  operation: string;
  text: string | null;
  expected: string | null;
  resolve: (reply: Reply) => void;
  reject: (failure: unknown) => void;
}

let calls: PendingCall[];
let latest: ConfigFileService<Status>;
let hidden: boolean;
const onStatus = vi.fn();

const control = (operation: string, text: string | null, expected: string | null) =>
  new Promise<Reply>((resolve, reject) => calls.push({ operation, text, expected, resolve, reject }));

const reply = (fields: { text?: string | null; ok?: boolean; status?: Status; saved?: boolean; error?: string } = {}): Reply => {
  const { text, ok = true, ...response } = fields;
  return { path: '/home/u/.config/quarn/config.toml', ...(text !== undefined ? { text } : {}), response: { ok, ...response } };
};

function Harness({ active, options }: { active: boolean; options: Partial<ConfigFileServiceOptions<Status>> }) {
  const service = useConfigFileService<Status>(active, onStatus, {
    control,
    unavailableMessage: '확인 불가',
    failureMessage: '동작 실패',
    ...options,
  });
  latest = service;
  return <ConfigFileEditor filename="config.toml" label="편집" {...service} />;
}

const mount = (active = true, options: Partial<ConfigFileServiceOptions<Status>> = {}) => {
  const view = render(<Harness active={active} options={options} />);
  return { ...view, setActive: (next: boolean) => view.rerender(<Harness active={next} options={options} />) };
};

// Answers the oldest open call, which must be of the given operation.
async function answer(operation: string, value: Reply | Error) {
  const call = calls.shift();
  expect(call?.operation).toBe(operation);
  await act(async () => {
    if (value instanceof Error) call!.reject(value);
    else call!.resolve(value);
  });
  return call!;
}

async function loaded(text = 'a = 1\n', status: Status = { state: 'running' }, options = {}) {
  const view = mount(true, options);
  await answer('read', reply({ text, status }));
  return view;
}

const area = () => screen.getByRole('textbox', { name: 'config.toml' }) as HTMLTextAreaElement;
const saveButton = () => screen.getByRole('button', { name: '저장' }) as HTMLButtonElement;
const rereadButton = () => screen.getByRole('button', { name: '다시 읽기' }) as HTMLButtonElement;
const tick = async () => {
  await act(async () => {
    vi.advanceTimersByTime(CONFIG_POLL_INTERVAL_MS);
  });
};

beforeEach(() => {
  calls = [];
  hidden = false;
  onStatus.mockReset();
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
  vi.spyOn(document, 'hasFocus').mockReturnValue(true);
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('the configuration file service', () => {
  it('reads the file once on mount, even when inactive, and is busy until the answer', async () => {
    mount(false);
    expect(calls.map((c) => c.operation)).toEqual(['read']);
    expect(latest.busy).toBe(true);
    expect(area().disabled).toBe(true);
    await answer('read', reply({ text: 'x = 1', status: { state: 'paused' } }));
    expect(latest.busy).toBe(false);
    expect(latest.editor).toEqual({ draft: 'x = 1', original: 'x = 1', path: '/home/u/.config/quarn/config.toml', loaded: true });
    expect(latest.service).toEqual({ state: 'paused' });
    expect(screen.getByText('TOML')).toBeTruthy();
    expect(screen.getByTitle('/home/u/.config/quarn/config.toml')).toBeTruthy();
  });

  it.each([
    ['ok false without an error', reply({ ok: false }), '확인 불가'],
    ['ok false with the host error', reply({ ok: false, error: '모듈 없음' }), '모듈 없음'],
    ['a failed call', new Error('연결 끊김'), 'Error: 연결 끊김'],
  ])('a read answering %s sets the connection error', async (_name, value, text) => {
    mount();
    await answer('read', value);
    expect(latest.connectionError).toBe(text);
    expect(latest.error).toBe('');
  });

  it('a read without text leaves the editor unloaded and re-read reads again', async () => {
    mount();
    await answer('read', reply({ text: null }));
    expect(latest.editor.loaded).toBe(false);
    expect(area().disabled).toBe(true);
    expect(saveButton().disabled).toBe(true);
    fireEvent.click(rereadButton());
    await answer('read', reply({ text: 'y = 2' }));
    expect(area().value).toBe('y = 2');
  });

  it('marks the draft dirty until it equals the original again', async () => {
    await loaded('a = 1');
    fireEvent.change(area(), { target: { value: 'a = 2' } });
    expect(screen.getByText('수정됨')).toBeTruthy();
    expect(saveButton().disabled).toBe(false);
    fireEvent.change(area(), { target: { value: 'a = 1' } });
    expect(screen.getByText('TOML')).toBeTruthy();
    expect(saveButton().disabled).toBe(true);
  });

  it.each([
    ['Ctrl+S on a dirty draft', { ctrlKey: true, key: 's' }, true, true],
    ['⌘S on a dirty draft', { metaKey: true, key: 's' }, true, true],
    ['⌘⇧S (capital S)', { metaKey: true, key: 'S' }, true, true],
    ['⌘S on a clean draft', { metaKey: true, key: 's' }, false, false],
    ['a plain s', { key: 's' }, true, false],
  ])('%s', async (_name, keys, edit, saves) => {
    await loaded('a = 1');
    if (edit) fireEvent.change(area(), { target: { value: 'a = 2' } });
    const event = new KeyboardEvent('keydown', { ...keys, bubbles: true, cancelable: true });
    act(() => {
      window.dispatchEvent(event);
    });
    expect(event.defaultPrevented).toBe(saves);
    expect(calls.map((c) => c.operation)).toEqual(saves ? ['save'] : []);
    if (saves) expect(calls[0]).toMatchObject({ text: 'a = 2', expected: 'a = 1' });
  });

  it('ignores the shortcut while inactive or while an operation runs', async () => {
    const view = await loaded('a = 1');
    fireEvent.change(area(), { target: { value: 'a = 2' } });
    view.setActive(false);
    const first = new KeyboardEvent('keydown', { ctrlKey: true, key: 's', cancelable: true });
    act(() => void window.dispatchEvent(first));
    expect(first.defaultPrevented).toBe(false);
    view.setActive(true);
    act(() => void latest.run('pause'));
    const second = new KeyboardEvent('keydown', { ctrlKey: true, key: 's', cancelable: true });
    act(() => void window.dispatchEvent(second));
    expect(second.defaultPrevented).toBe(false);
    expect(calls.map((c) => c.operation)).toEqual(['pause']);
  });

  it('asks before discarding a dirty draft on re-read', async () => {
    await loaded('a = 1');
    fireEvent.change(area(), { target: { value: 'a = 2' } });
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    fireEvent.click(rereadButton());
    expect(confirm).toHaveBeenCalledWith('편집 내용을 버리고 파일을 다시 읽을까요?');
    expect(calls).toEqual([]);
    expect(area().value).toBe('a = 2');
    confirm.mockReturnValue(true);
    fireEvent.click(rereadButton());
    await answer('reload', reply({ text: 'b = 3' }));
    expect(latest.editor).toMatchObject({ draft: 'b = 3', original: 'b = 3' });
  });

  it('runs one operation at a time and refuses blocked mutations without a call', async () => {
    const view = await loaded();
    act(() => void latest.run('pause'));
    act(() => void latest.run('enable'));
    expect(calls.map((c) => c.operation)).toEqual(['pause']);
    await answer('pause', reply({ status: { state: 'paused' } }));
    view.rerender(<Harness active options={{ mutationsBlocked: true }} />);
    for (const operation of ['enable', 'save', 'reload']) act(() => void latest.run(operation));
    act(() => void latest.run('accessibility'));
    expect(calls.map((c) => c.operation)).toEqual(['accessibility']);
  });

  it('keeps the new original after a save that was stored but not applied', async () => {
    await loaded('a = 1');
    fireEvent.change(area(), { target: { value: 'a = 2' } });
    fireEvent.click(saveButton());
    await answer('save', reply({ ok: false, saved: true, error: 'bad gap' }));
    expect(latest.error).toBe('저장됨 · 적용 실패: bad gap');
    expect(latest.editor).toMatchObject({ draft: 'a = 2', original: 'a = 2' });
    expect(screen.getByText('TOML')).toBeTruthy();
    expect(onStatus).not.toHaveBeenCalled();
  });

  it('keeps the original after a refused save and shows the reason or the failure text', async () => {
    await loaded('a = 1');
    fireEvent.change(area(), { target: { value: 'a = 2' } });
    fireEvent.click(saveButton());
    await answer('save', reply({ ok: false }));
    expect(latest.error).toBe('동작 실패');
    expect(latest.editor.original).toBe('a = 1');
    fireEvent.click(saveButton());
    await answer('save', new Error('끊김'));
    expect(latest.error).toBe('Error: 끊김');
  });

  it('keeps typing done during a save and shows the success text', async () => {
    await loaded('a = 1', { state: 'running' }, { successMessage: (op: string) => (op === 'save' ? '저장했습니다.' : null) });
    fireEvent.change(area(), { target: { value: 'a = 2' } });
    fireEvent.click(saveButton());
    latest.setDraft('a = 3');
    await answer('save', reply({ status: { state: 'running', n: 2 } }));
    expect(latest.editor).toMatchObject({ draft: 'a = 3', original: 'a = 2' });
    expect(latest.service).toEqual({ state: 'running', n: 2 });
    expect(onStatus).toHaveBeenCalledWith('저장했습니다.');
  });

  it('keeps the shown status when acceptStatus says no, and fails the operation when it throws', async () => {
    const acceptStatus = vi.fn((op: string) => {
      if (op === 'enable') throw new Error('상태 거부');
      return op !== 'pause';
    });
    await loaded('a', { state: 'running' }, { acceptStatus });
    act(() => void latest.run('pause'));
    await answer('pause', reply({ status: { state: 'paused' } }));
    expect(latest.service).toEqual({ state: 'running' });
    act(() => void latest.run('enable'));
    await answer('enable', reply({ status: { state: 'paused' } }));
    expect(latest.error).toBe('Error: 상태 거부');
  });

  it('polls while active, the file loaded, the document visible and the window focused', async () => {
    const view = await loaded();
    await tick();
    await answer('status', reply({ status: { state: 'running' } }));
    // Each gate alone stops the poll.
    const gates: [string, () => void, () => void][] = [
      ['inactive', () => view.setActive(false), () => view.setActive(true)],
      ['hidden', () => (hidden = true), () => (hidden = false)],
      ['unfocused', () => act(() => void window.dispatchEvent(new Event('blur'))), () => (hidden = false)],
    ];
    for (const [name, close, open] of gates) {
      close();
      await tick();
      expect(calls.map((c) => c.operation), name).toEqual([]);
      if (name !== 'unfocused') open();
    }
    // Focus comes back: a poll at once.
    act(() => void window.dispatchEvent(new Event('focus')));
    expect(calls.map((c) => c.operation)).toEqual(['status']);
    // A poll in flight holds the next one back, and so does an operation.
    await tick();
    expect(calls.length).toBe(1);
    await answer('status', reply({ status: { state: 'running' } }));
    act(() => void latest.run('pause'));
    await tick();
    expect(calls.map((c) => c.operation)).toEqual(['pause']);
  });

  it('polls when the document becomes visible and not before the file is loaded', async () => {
    mount();
    await tick();
    expect(calls.map((c) => c.operation)).toEqual(['read']);
    await answer('read', reply({ text: 'a' }));
    hidden = true;
    act(() => void document.dispatchEvent(new Event('visibilitychange')));
    expect(calls).toEqual([]);
    hidden = false;
    act(() => void document.dispatchEvent(new Event('visibilitychange')));
    expect(calls.map((c) => c.operation)).toEqual(['status']);
  });

  it('keeps an equal polled status as the same object and clears it on a failed poll', async () => {
    await loaded('a', { state: 'running', n: 1 });
    const before = latest.service;
    await tick();
    await answer('status', reply({ status: { state: 'running', n: 1 } }));
    expect(latest.service).toBe(before);
    await tick();
    await answer('status', reply({ ok: false, status: { state: 'running', n: 2 } }));
    expect(latest.service).toEqual({ state: 'running', n: 2 });
    expect(latest.connectionError).toBe('확인 불가');
    await tick();
    await answer('status', new Error('끊김'));
    expect(latest.service).toBeNull();
    expect(latest.connectionError).toBe('Error: 끊김');
  });

  it('drops a poll answered after an operation started or after the screen went inactive', async () => {
    const view = await loaded('a = 1', { state: 'running', n: 1 });
    await tick();
    const poll = calls.shift()!;
    fireEvent.change(area(), { target: { value: 'a = 2' } });
    fireEvent.click(saveButton());
    await act(async () => poll.resolve(reply({ status: { state: 'failed', n: 9 } })));
    expect(latest.service).toEqual({ state: 'running', n: 1 });
    await answer('save', reply({ status: { state: 'running', n: 2 } }));
    await tick();
    const late = calls.shift()!;
    view.setActive(false);
    await act(async () => late.resolve(reply({ status: { state: 'failed', n: 9 } })));
    expect(latest.service).toEqual({ state: 'running', n: 2 });
  });

  it('runs a refresh asked for during the initial read once the read ends, and on refreshKey changes', async () => {
    const view = mount(true, { refreshKey: 1 });
    expect(calls.map((c) => c.operation)).toEqual(['read']);
    await answer('read', reply({ text: 'a' }));
    await answer('status', reply({ status: { state: 'paused' } }));
    view.rerender(<Harness active options={{ refreshKey: 2 }} />);
    await answer('status', reply({ status: { state: 'running' } }));
    view.rerender(<Harness active options={{ refreshKey: null }} />);
    expect(calls).toEqual([]);
  });

  it('takes pushed statuses while active and unsubscribes even when the subscription is confirmed late', async () => {
    const handlers: ((s: Status) => void)[] = [];
    const stop = vi.fn();
    let confirm: (() => void) | null = null;
    const pushEvent = (handler: (s: Status) => void) =>
      new Promise<() => void>((resolve) => {
        handlers.push(handler);
        confirm = () => resolve(stop);
      });
    const view = await loaded('a', { state: 'paused' }, { pushEvent });
    await act(async () => confirm?.());
    await act(async () => handlers[0]({ state: 'running' }));
    expect(latest.service).toEqual({ state: 'running' });
    view.setActive(false);
    expect(stop).toHaveBeenCalledTimes(1);
    await act(async () => handlers[0]({ state: 'failed' }));
    expect(latest.service).toEqual({ state: 'running' });
    // Active again, then gone before the host confirms.
    view.setActive(true);
    await act(async () => undefined);
    view.setActive(false);
    await act(async () => confirm?.());
    expect(stop).toHaveBeenCalledTimes(2);
  });

  it('copies the path and reports a failed copy', async () => {
    await loaded();
    const writeText = vi.fn().mockResolvedValueOnce(undefined).mockRejectedValueOnce(new Error('denied'));
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText } });
    fireEvent.click(screen.getByRole('button', { name: '경로 복사' }));
    await act(async () => undefined);
    expect(writeText).toHaveBeenCalledWith('/home/u/.config/quarn/config.toml');
    expect(onStatus).toHaveBeenCalledWith('설정 경로를 복사했습니다.');
    fireEvent.click(screen.getByRole('button', { name: '경로 복사' }));
    await act(async () => undefined);
    expect(latest.error).toBe('경로를 복사하지 못했습니다.');
  });
});
