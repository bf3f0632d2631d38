// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';

import { CancelledError, PlexaCommandError, TimeoutError } from './errors';
import {
  type EngineClient,
  INVOKE_BY_ID_SYNC,
  configure,
  invokeGenerated,
  invokeWithOptions,
  registerLazyEngine,
  resolveEngine,
  runtimeState,
} from './runtime';

function engine(reply: (command: string, args: unknown) => Promise<unknown> = async () => 'ok'): EngineClient {
  return {
    invoke: vi.fn(reply),
    invokeBatch: vi.fn(async () => []),
    supports: { cancellation: 'shallow', batch: 'per-entry', events: 'push', channels: false, timeoutPreemption: true },
  };
}

function clearSlot() {
  configure(engine())();
}

afterEach(() => {
  clearSlot();
  vi.useRealTimers();
});

describe('the engine slot', () => {
  it('fails a generated call with nothing configured', async () => {
    await expect(invokeGenerated(1, 'scanLibrary', {})).rejects.toMatchObject({
      code: 'transport.unavailable',
      message: 'Plexa not configured. Call configure(engine) first.',
    });
    await expect(resolveEngine()).rejects.toMatchObject({ code: 'transport.unavailable' });
  });

  it('waits for a lazy initializer, then runs on its engine', async () => {
    const made = engine(async () => ['pkg']);
    registerLazyEngine(async () => made, 'test');
    await expect(invokeGenerated(1, 'scanLibrary', {})).resolves.toEqual(['pkg']);
    expect(made.invoke).toHaveBeenCalledWith('scanLibrary', {}, undefined);
    expect(runtimeState().engine).toBe(made);
  });

  it('shares one pending initialization among concurrent callers', async () => {
    const init = vi.fn(async () => engine());
    registerLazyEngine(init, 'test');
    const [a, b] = await Promise.all([resolveEngine(), resolveEngine()]);
    expect(a).toBe(b);
    expect(init).toHaveBeenCalledTimes(1);
  });

  it('refuses a second lazy registration before the first started, and lets it replace a started one', async () => {
    registerLazyEngine(async () => engine(), 'first owner');
    expect(() => registerLazyEngine(async () => engine(), 'second owner')).toThrowError(
      /bootstrap slot already claimed by first owner .*second owner/,
    );
    try {
      registerLazyEngine(async () => engine(), 'second owner');
    } catch (error) {
      expect((error as PlexaCommandError).code).toBe('registry.frozen');
    }
    void resolveEngine();
    expect(() => registerLazyEngine(async () => engine(), 'third owner')).not.toThrow();
  });

  it('drops an engine whose initialization finished after configure', async () => {
    let finish!: (e: EngineClient) => void;
    registerLazyEngine(() => new Promise<EngineClient>((r) => (finish = r)), 'slow');
    const pending = resolveEngine();
    const explicit = engine();
    configure(explicit, 'explicit');
    finish(engine());
    await expect(pending).resolves.toBe(explicit);
    expect(runtimeState().engine).toBe(explicit);
  });

  it('tries a failed initializer again on the next call', async () => {
    const made = engine();
    const init = vi.fn().mockRejectedValueOnce(new Error('boom')).mockResolvedValueOnce(made);
    registerLazyEngine(init, 'flaky');
    await expect(resolveEngine()).rejects.toThrow('boom');
    await expect(resolveEngine()).resolves.toBe(made);
  });

  it('empties the slot only through the latest handle', () => {
    const old = configure(engine(), 'a');
    const latest = configure(engine(), 'b');
    const generation = runtimeState().engineGeneration;
    old();
    expect(runtimeState().engine).not.toBeNull();
    expect(old.isCurrent()).toBe(false);
    latest();
    expect(runtimeState().engine).toBeNull();
    expect(runtimeState().engineGeneration).toBe(generation + 1);
  });

  it('uses the synchronous fast path without options, and invokeById with them', async () => {
    const e = engine();
    const fast = vi.fn(async () => 'fast');
    const byId = vi.fn(async () => 'by id');
    Object.assign(e, { [INVOKE_BY_ID_SYNC]: fast, invokeById: byId });
    configure(e);
    await expect(invokeGenerated(1, 'scanLibrary', {})).resolves.toBe('fast');
    expect(fast).toHaveBeenCalledWith(1, 'scanLibrary', {});
    await expect(invokeGenerated(1, 'scanLibrary', {}, { timeoutMs: 1000 })).resolves.toBe('by id');
  });
});

describe('calls with abort and time-out', () => {
  it('rejects an already aborted signal before dispatch', async () => {
    const e = engine();
    const controller = new AbortController();
    controller.abort();
    const call = invokeWithOptions(e, 'scanLibrary', {}, { signal: controller.signal });
    await expect(call).rejects.toBeInstanceOf(CancelledError);
    await expect(call).rejects.toThrow('invoke("scanLibrary") aborted before dispatch');
    expect(e.invoke).not.toHaveBeenCalled();
  });

  it('times out, drops the late reply, and cancels on abort', async () => {
    vi.useFakeTimers();
    let settle!: (v: unknown) => void;
    const e = engine(() => new Promise((r) => (settle = r)));
    const timed = invokeWithOptions(e, 'scanLibrary', {}, { timeoutMs: 0 });
    const check = expect(timed).rejects.toThrow(new TimeoutError('invoke("scanLibrary") timed out after 0ms'));
    await vi.advanceTimersByTimeAsync(0);
    await check;
    settle('late');

    const controller = new AbortController();
    const aborted = invokeWithOptions(e, 'scanLibrary', {}, { signal: controller.signal });
    controller.abort();
    await expect(aborted).rejects.toThrow('invoke("scanLibrary") aborted');
  });

  it('passes the engine promise through unchanged without options', () => {
    const promise = Promise.resolve('same');
    const e = engine(() => promise);
    expect(invokeWithOptions(e, 'x')).toBe(promise);
  });
});
