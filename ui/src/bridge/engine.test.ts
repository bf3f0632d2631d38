// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';

import { summarizeForLog } from './debug';
import { createContractVerifier, createJsonEngine, createShellBootstrap, createShellEngine } from './engine';
import { bridgeChannel, listenBridgeEvent } from './events';
import { configure, runtimeState } from './runtime';

const HASH = 'a'.repeat(64);

afterEach(() => {
  configure(createJsonEngine(async () => null))();
  delete (globalThis as { __PLEXA_DEBUG__?: boolean }).__PLEXA_DEBUG__;
});

describe('the JSON engine', () => {
  it('sends a native batch once and refuses a reply of the wrong length', async () => {
    const invokeBatch = vi.fn(async () => ['a', 'b']);
    const e = createJsonEngine({ invoke: async () => null, invokeBatch });
    const entries = [{ command: 'x' }, { command: 'y' }, { command: 'z' }];
    await expect(e.invokeBatch(entries)).rejects.toMatchObject({
      code: 'invoke.malformed',
      message: 'Invalid batch response: expected 3 entries, received 2',
    });
    invokeBatch.mockResolvedValueOnce({} as never);
    await expect(e.invokeBatch(entries)).rejects.toThrow('expected 3 entries, received a non-array value');
    expect(invokeBatch).toHaveBeenCalledTimes(2);
  });

  it('sends a batch entry by entry when one carries a time-out', async () => {
    const invoke = vi.fn(async (command: string) => command.toUpperCase());
    const invokeBatch = vi.fn();
    const e = createJsonEngine({ invoke, invokeBatch });
    await expect(e.invokeBatch([{ command: 'a' }, { command: 'b', options: { timeoutMs: 1000 } }])).resolves.toEqual(['A', 'B']);
    expect(invokeBatch).not.toHaveBeenCalled();
  });

  it('rejects every transport failure as a bridge error', async () => {
    const e = createJsonEngine(async () => {
      throw { code: 'command.not_found', message: 'no such command', retryable: false };
    });
    await expect(e.invoke('nope')).rejects.toMatchObject({ name: 'PlexaCommandError', code: 'command.not_found' });
  });
});

describe('the shell engine', () => {
  it('carries a call as plexa_dispatch with an empty object for missing arguments', async () => {
    const invoke = vi.fn(async () => [{ id: 'p' }]);
    const e = createShellEngine(invoke);
    await expect(e.invoke('scanLibrary')).resolves.toEqual([{ id: 'p' }]);
    expect(invoke).toHaveBeenCalledWith('plexa_dispatch', { command: 'scanLibrary', args: {} });
    expect(e.supports).toEqual({
      cancellation: 'shallow',
      batch: 'per-entry',
      events: 'push',
      channels: false,
      timeoutPreemption: true,
    });
  });

  it.each([
    ['a non-array reply', { nope: 1 }, 'invoke.malformed', /array of response envelopes/],
    ['an entry without ok', [{ ok: true, result: 1 }, { result: 2 }], 'invoke.malformed', /index 1/],
    ['a failed entry', [{ ok: true, result: 1 }, { ok: false, error: { code: 'internal', message: 'x' } }], 'internal', /^x$/],
    ['a failed entry without error', [{ ok: true, result: 1 }, { ok: false, error: null }], 'invoke.failed', /batch entry b failed without an error payload/],
  ])('fails a batch on %s', async (_name, reply, code, message) => {
    const e = createShellEngine(async () => reply);
    await expect(e.invokeBatch([{ command: 'a' }, { command: 'b' }])).rejects.toMatchObject({ code, message: expect.stringMatching(message) });
  });

  it('gives every result of a good batch in order', async () => {
    const invoke = vi.fn(async () => [{ ok: true, result: 1 }, { ok: true, result: null }]);
    const e = createShellEngine(invoke);
    await expect(e.invokeBatch([{ command: 'a', args: { x: 1 } }, { command: 'b' }])).resolves.toEqual([1, null]);
    expect(invoke).toHaveBeenCalledWith('plexa_dispatch_batch', {
      requests: [
        { command: 'a', args: { x: 1 } },
        { command: 'b', args: {} },
      ],
    });
  });

  it('fails to be made without any invoke', () => {
    expect(() => createShellEngine()).toThrow(expect.objectContaining({ code: 'transport.unavailable' }));
  });
});

describe('the contract check', () => {
  it('passes a hash that differs only by white space and shares one check', async () => {
    const invoke = vi.fn(async () => `  ${HASH}\n`);
    const verify = createContractVerifier(invoke, HASH, 'strict');
    await Promise.all([verify(), verify()]);
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke).toHaveBeenCalledWith('plexa_contract_hash', { expectedHash: HASH });
  });

  it('refuses another hash, and checks again after a failure', async () => {
    const invoke = vi.fn(async () => 'b'.repeat(64));
    const verify = createContractVerifier(invoke, HASH, 'strict');
    await expect(verify()).rejects.toMatchObject({
      code: 'contract.mismatch',
      message: expect.stringContaining(`${'b'.repeat(16)}…`),
    });
    await expect(verify()).rejects.toThrow(`${'a'.repeat(16)}…`);
    expect(invoke).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['the endpoint is missing', 'Command plexa_contract_hash not found', /not register/],
    ['the endpoint fails', 'something else', /unavailable/],
  ])('calls it unenforceable when %s', async (_name, failure, message) => {
    const verify = createContractVerifier(async () => Promise.reject(failure), HASH);
    await expect(verify()).rejects.toMatchObject({ code: 'contract.unenforceable', retryable: false, message: expect.stringMatching(message) });
  });

  it('only warns in warn mode and does nothing when off or without a hash', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const invoke = vi.fn(async () => '   ');
    await createContractVerifier(invoke, HASH, 'warn')();
    expect(warn).toHaveBeenCalledWith(expect.stringMatching(/^\[plexa\] .*\(contractVerification: 'warn' — continuing/));
    await createContractVerifier(invoke, HASH, 'off')();
    await createContractVerifier(invoke, undefined, 'strict')();
    expect(invoke).toHaveBeenCalledTimes(1);
  });
});

describe('the shell bootstrap', () => {
  it('is replaced by an explicit engine and then refuses ready()', async () => {
    const invoke = vi.fn(async () => HASH);
    const bootstrap = createShellBootstrap(invoke, HASH, 'strict');
    expect(bootstrap.state).toBe('initializing');
    configure(createShellEngine(invoke), 'page');
    await expect(bootstrap.ready()).rejects.toMatchObject({ code: 'registry.frozen' });
    expect(invoke).not.toHaveBeenCalled();
  });

  it('checks the contract before its engine is ready, and refuses after dispose', async () => {
    const invoke = vi.fn(async () => HASH);
    const bootstrap = createShellBootstrap(invoke, HASH, 'strict');
    const engine = await bootstrap.ready();
    expect(bootstrap.state).toBe('ready');
    expect(runtimeState().engine).toBe(engine);
    expect(invoke).toHaveBeenCalledWith('plexa_contract_hash', { expectedHash: HASH });
    bootstrap.dispose();
    expect(bootstrap.state).toBe('disposed');
    await expect(bootstrap.ready()).rejects.toMatchObject({ code: 'transport.unavailable', message: expect.stringContaining('disposed') });
  });
});

describe('bridge events', () => {
  it('listens on the plexa channel and survives a throwing handler', async () => {
    let deliver!: (payload: unknown) => void;
    const listen = vi.fn(async (_channel: string, handler: (e: { event: string; payload: unknown }) => void) => {
      deliver = (payload) => handler({ event: 'x', payload });
      return () => undefined;
    });
    const seen: unknown[] = [];
    await listenBridgeEvent('download-progress', (p) => {
      seen.push(p);
      throw new Error('handler fault');
    }, listen as never, 'serialized-json');
    expect(listen.mock.calls[0][0]).toBe('plexa://download-progress');
    deliver('{"receivedBytes":1}');
    deliver('not json');
    expect(seen).toEqual([{ receivedBytes: 1 }, 'not json']);
    expect(bridgeChannel('a b')).toBe('plexa://a_b');
  });

  it('fails at once without a listen function', async () => {
    await expect(listenBridgeEvent('download-progress', () => undefined)).rejects.toMatchObject({ code: 'transport.unavailable' });
  });
});

describe('debug summaries', () => {
  it('bounds entries, depth and the whole budget', () => {
    expect((summarizeForLog(Array.from({ length: 40 }, (_, i) => i)) as unknown[]).length).toBe(32);
    expect(summarizeForLog({ a: { b: { c: { d: 1 } } } })).toEqual({ a: { b: { c: '[depth limit]' } } });
    const summary = summarizeForLog(['x'.repeat(2048), 'y', 10n]) as unknown[];
    expect(summary).toEqual(['x'.repeat(2048), '[truncated]', '[truncated]']);
    expect(summarizeForLog(10n)).toBe('10n');
  });

  it('writes records only while debugging is on', async () => {
    const debug = vi.spyOn(console, 'debug').mockImplementation(() => undefined);
    const e = createJsonEngine(async () => ({ ok: true, result: 1 }));
    await e.invoke('a', {});
    expect(debug).not.toHaveBeenCalled();
    (globalThis as { __PLEXA_DEBUG__?: boolean }).__PLEXA_DEBUG__ = true;
    await e.invoke('a', {});
    expect(debug).toHaveBeenCalledWith('[plexa:debug]', expect.objectContaining({ kind: 'response.shape', reason: 'double_envelope' }));
  });
});
