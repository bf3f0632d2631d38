// Engines over a JSON transport: the generic one, and the one over the
// desktop shell's invoke that carries calls as plexa_dispatch and
// plexa_dispatch_batch. Also the contract check and the shell bootstrap.
import { debugLog, errorTextOf, isDebugEnabled } from './debug';
import { ErrorCode, PlexaCommandError, normalizeError } from './errors';
import {
  type BatchEntry,
  type EngineClient,
  type EngineSupports,
  type RegistrationHandle,
  registerLazyEngine,
  resolveEngine,
  withOptions,
} from './runtime';
import { globalShellInvoke, type ShellInvoke } from './shell-globals';

export interface JsonTransport {
  invoke(command: string, args: unknown): Promise<unknown>;
  invokeBatch?(entries: { command: string; args: unknown }[]): Promise<unknown>;
}

export type ArgumentMap = (args: unknown) => unknown;

const DEFAULT_SUPPORTS: EngineSupports = {
  cancellation: 'shallow',
  batch: 'per-entry',
  events: 'none',
  channels: false,
  timeoutPreemption: true,
};

export const SHELL_SUPPORTS: EngineSupports = {
  cancellation: 'shallow',
  batch: 'per-entry',
  events: 'push',
  channels: false,
  timeoutPreemption: true,
};

function shapeCheck(command: string, reply: unknown): void {
  if (!isDebugEnabled()) return;
  try {
    if (reply === null || typeof reply !== 'object' || typeof (reply as { ok?: unknown }).ok !== 'boolean') return;
    const r = reply as { ok: boolean; result?: unknown; error?: unknown };
    let reason: string | undefined;
    if (r.ok) {
      if ('result' in r) reason = 'double_envelope';
      else if (!('error' in r)) reason = 'envelope_missing_payload';
    } else {
      reason = 'error' in r ? 'resolved_error_envelope' : 'failed_without_error';
    }
    if (reason) debugLog({ direction: 'response', transport: 'json', command, kind: 'response.shape', reason });
  } catch {
    // the check's own faults are ignored
  }
}

/** An engine over a JSON transport (a bare function counts as its invoke). */
export function createJsonEngine(
  transport: JsonTransport | ((command: string, args: unknown) => Promise<unknown>),
  argumentMap: ArgumentMap = (args) => args,
  supports: EngineSupports = DEFAULT_SUPPORTS,
): EngineClient {
  const t: JsonTransport = typeof transport === 'function' ? { invoke: transport } : transport;

  const inner = async (command: string, args: unknown): Promise<unknown> => {
    try {
      const mapped = argumentMap(args);
      debugLog({ direction: 'request', transport: 'json', command, value: mapped });
      const reply = await t.invoke(command, mapped);
      debugLog({ direction: 'response', transport: 'json', command, value: reply });
      shapeCheck(command, reply);
      return reply;
    } catch (error) {
      debugLog({ direction: 'error', transport: 'json', command, error: errorTextOf(error) });
      throw normalizeError(error);
    }
  };

  const engine: EngineClient = {
    supports,
    invoke(command, args, options) {
      return withOptions(command, () => inner(command, args), options);
    },
    async invokeBatch(entries: BatchEntry[]) {
      const native = t.invokeBatch;
      const plain = entries.every((e) => !e.options?.signal && e.options?.timeoutMs === undefined);
      if (native && plain) {
        const label = `invokeBatch(${entries.length} entries)`;
        try {
          const sent = entries.map((e) => {
            const mapped = argumentMap(e.args);
            return mapped === e.args ? e : { command: e.command, args: mapped };
          });
          const reply = await native.call(t, sent.map((e) => ({ command: e.command, args: e.args })));
          if (!Array.isArray(reply) || reply.length !== entries.length) {
            throw new PlexaCommandError(
              ErrorCode.InvokeMalformed,
              `Invalid batch response: expected ${entries.length} entries, received ${
                Array.isArray(reply) ? reply.length : 'a non-array value'
              }`,
            );
          }
          return reply;
        } catch (error) {
          debugLog({ direction: 'error', transport: 'json', command: label, error: errorTextOf(error) });
          throw normalizeError(error);
        }
      }
      return Promise.all(entries.map((e) => engine.invoke(e.command, e.args, e.options)));
    },
  };
  return engine;
}

export type ContractVerification = 'off' | 'warn' | 'strict' | (string & {});

export interface ContractOptions {
  contractHash?: string;
  contractVerification?: ContractVerification;
}

function checkSkipped(options: ContractOptions): boolean {
  return !options.contractHash || options.contractVerification === 'off';
}

/** A function giving the shared promise of the contract check. */
export function createContractVerifier(
  invoke: ShellInvoke,
  contractHash?: string,
  contractVerification: ContractVerification = 'strict',
): () => Promise<void> {
  let check: Promise<void> | undefined;
  const run = async (): Promise<void> => {
    if (checkSkipped({ contractHash, contractVerification })) return;
    const expected = contractHash as string;
    try {
      let reply: unknown;
      try {
        reply = await invoke('plexa_contract_hash', { expectedHash: expected });
      } catch (raw) {
        const error = normalizeError(raw);
        if (error.code === ErrorCode.ContractMismatch || error.code === ErrorCode.ContractUnenforceable) throw error;
        const missing = raw === 'Command plexa_contract_hash not found';
        throw new PlexaCommandError(
          ErrorCode.ContractUnenforceable,
          missing
            ? 'the host does not register the contract endpoint plexa_contract_hash: register the bridge commands ' +
                'together with the application commands in the host invoke handler'
            : 'contract verification is unavailable: rebuild the host with the current bridge registration',
          { cause: raw, retryable: false },
        );
      }
      if (typeof reply !== 'string' || reply.trim() === '') {
        throw new PlexaCommandError(ErrorCode.ContractUnenforceable, 'the contract endpoint returned an invalid contract hash');
      }
      const host = reply.trim();
      if (host !== expected) {
        throw new PlexaCommandError(
          ErrorCode.ContractMismatch,
          `contract hash mismatch: host ${host.slice(0, 16)}… but client expects ${expected.slice(0, 16)}…; ` +
            'regenerate the client and rebuild the host',
        );
      }
    } catch (error) {
      if (contractVerification === 'warn') {
        console.warn(
          `[plexa] ${errorTextOf(error)} (contractVerification: 'warn' — continuing without strict verification)`,
        );
        return;
      }
      throw error;
    }
  };
  return () => {
    if (!check) {
      check = run();
      check.catch(() => {
        check = undefined;
      });
    }
    return check;
  };
}

interface ShellEngineParts {
  engine: EngineClient;
  verify: () => Promise<void>;
}

function shellInvokeOrThrow(invoke?: ShellInvoke): ShellInvoke {
  const fn = invoke ?? globalShellInvoke();
  if (!fn) {
    throw new PlexaCommandError(
      ErrorCode.TransportUnavailable,
      "the desktop shell's global API is not enabled in this page: pass an invoke function to the engine instead",
    );
  }
  return fn;
}

function readBatchReply(entries: { command: string }[], reply: unknown): unknown[] {
  if (!Array.isArray(reply)) {
    throw new PlexaCommandError(ErrorCode.InvokeMalformed, 'plexa_dispatch_batch: expected an array of response envelopes');
  }
  return reply.map((entry: unknown, index) => {
    const e = entry as { ok?: unknown; result?: unknown; error?: unknown } | null;
    if (e === null || typeof e !== 'object' || typeof e.ok !== 'boolean' || !((e.ok ? 'result' : 'error') in e)) {
      throw new PlexaCommandError(ErrorCode.InvokeMalformed, `plexa_dispatch_batch: malformed response envelope at index ${index}`);
    }
    if (e.ok) return e.result;
    if (e.error === null || e.error === undefined) {
      throw new PlexaCommandError(
        ErrorCode.InvokeFailed,
        `batch entry ${entries[index]?.command ?? index} failed without an error payload`,
      );
    }
    throw normalizeError(e.error);
  });
}

function makeShellEngine(invoke: ShellInvoke | undefined, options: ContractOptions): ShellEngineParts {
  const fn = shellInvokeOrThrow(invoke);
  const verify = createContractVerifier(fn, options.contractHash, options.contractVerification);
  const checked = async <T>(call: () => Promise<T>): Promise<T> => {
    await verify();
    return call();
  };
  const transport: JsonTransport = {
    invoke: (command, args) => checked(() => fn('plexa_dispatch', { command, args })),
    invokeBatch: (entries) =>
      checked(async () => {
        const requests = entries.map((e) => ({ command: e.command, args: e.args ?? {} }));
        return readBatchReply(entries, await fn('plexa_dispatch_batch', { requests }));
      }),
  };
  const engine = createJsonEngine(transport, (args) => args ?? {}, SHELL_SUPPORTS);
  return { engine, verify };
}

/** The engine over the desktop shell's invoke. */
export function createShellEngine(
  invoke?: ShellInvoke,
  contractHash?: string,
  contractVerification?: ContractVerification,
): EngineClient {
  return makeShellEngine(invoke, { contractHash, contractVerification }).engine;
}

export type BootstrapState = 'initializing' | 'ready' | 'disposed';

export interface Bootstrap {
  readonly state: BootstrapState;
  ready(): Promise<EngineClient>;
  dispose(): void;
}

const BOOTSTRAP_OWNER = 'plexa shell bootstrap';

function disposedError(): PlexaCommandError {
  return new PlexaCommandError(
    ErrorCode.TransportUnavailable,
    'shell bootstrap has been disposed. Create a new bootstrap to re-initialize the engine — ready() after dispose() ' +
      'is rejected instead of silently re-resolving.',
  );
}

function replacedError(): PlexaCommandError {
  return new PlexaCommandError(
    ErrorCode.RegistryFrozen,
    'the shell bootstrap registration was replaced by another engine',
  );
}

/** Registers a lazy shell engine (with its contract check) and gives a bootstrap. */
export function createShellBootstrap(
  invoke?: ShellInvoke,
  contractHash?: string,
  contractVerification?: ContractVerification,
): Bootstrap {
  let state = 'initializing' as BootstrapState;
  const disposed = () => state === 'disposed';
  let handle: RegistrationHandle | undefined;
  const replaced = () => !handle?.isCurrent();
  handle = registerLazyEngine(async () => {
    const base = shellInvokeOrThrow(invoke);
    const guarded: ShellInvoke = (command, args) => {
      if (state === 'disposed') return Promise.reject(disposedError());
      if (replaced()) return Promise.reject(replacedError());
      return base(command, args);
    };
    const parts = makeShellEngine(guarded, { contractHash, contractVerification });
    await parts.verify();
    return parts.engine;
  }, BOOTSTRAP_OWNER);

  return {
    get state() {
      return state;
    },
    async ready() {
      if (state === 'disposed') throw disposedError();
      if (replaced()) throw replacedError();
      try {
        const engine = await resolveEngine();
        if (disposed()) throw disposedError();
        if (replaced()) throw replacedError();
        state = 'ready';
        return engine;
      } catch (error) {
        if (disposed()) throw disposedError();
        if (replaced()) throw replacedError();
        throw error;
      }
    },
    dispose() {
      if (state === 'disposed') return;
      state = 'disposed';
      handle?.();
    },
  };
}
