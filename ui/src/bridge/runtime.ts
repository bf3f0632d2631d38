// The single engine slot that every bridge call of the page goes through,
// shared by every copy of this module through a registered symbol.
import { CancelledError, ErrorCode, PlexaCommandError, TimeoutError, normalizeError } from './errors';

export interface InvokeOptions {
  signal?: AbortSignal;
  timeoutMs?: number;
}

export interface EngineSupports {
  cancellation: 'none' | 'shallow';
  batch: 'none' | 'per-entry' | 'native';
  events: 'none' | 'push';
  channels: boolean;
  timeoutPreemption: boolean;
}

export interface BatchEntry {
  command: string;
  args?: unknown;
  options?: InvokeOptions;
}

export const INVOKE_BY_ID_SYNC: unique symbol = Symbol.for('dev.plexa.types.v0.4.0.invokeByIdSync') as never;

export interface EngineClient {
  invoke(command: string, args?: unknown, options?: InvokeOptions): Promise<unknown>;
  invokeBatch(entries: BatchEntry[]): Promise<unknown[]>;
  invokeById?(id: number, command: string, args?: unknown, options?: InvokeOptions): Promise<unknown>;
  [INVOKE_BY_ID_SYNC]?: (id: number, command: string, args: unknown) => Promise<unknown>;
  supports: EngineSupports;
}

export type EngineInitializer = () => Promise<EngineClient>;

interface RuntimeState {
  engine: EngineClient | null;
  engineGeneration: number;
  engineInitializer?: EngineInitializer;
  engineInitialization?: Promise<EngineClient>;
  engineInitializerConsumed: boolean;
  engineOwnerId?: string;
  engineRegistration?: symbol;
}

const STATE_KEY = Symbol.for('dev.plexa.types.v0.4.0.runtimeState');

export function runtimeState(): RuntimeState {
  const holder = globalThis as unknown as Record<symbol, RuntimeState | undefined>;
  let state = holder[STATE_KEY];
  if (!state) {
    state = { engine: null, engineGeneration: 0, engineInitializerConsumed: false };
    holder[STATE_KEY] = state;
  }
  return state;
}

export interface RegistrationHandle {
  (): void;
  isCurrent(): boolean;
}

// Every change of the slot raises the generation.
function fillSlot(
  engine: EngineClient | null,
  initializer: EngineInitializer | undefined,
  ownerId: string | undefined,
  registration: symbol | undefined,
): void {
  const s = runtimeState();
  s.engine = engine;
  s.engineInitializer = initializer;
  s.engineInitialization = undefined;
  s.engineInitializerConsumed = false;
  s.engineOwnerId = ownerId;
  s.engineRegistration = registration;
  s.engineGeneration += 1;
}

function handleFor(token: symbol): RegistrationHandle {
  const handle = (() => {
    if (runtimeState().engineRegistration !== token) return;
    fillSlot(null, undefined, undefined, undefined);
  }) as RegistrationHandle;
  handle.isCurrent = () => runtimeState().engineRegistration === token;
  return handle;
}

// Each claim of the slot makes a new registration.
function claimSlot(engine: EngineClient | null, initializer: EngineInitializer | undefined, ownerId?: string): RegistrationHandle {
  const token = Symbol('plexa.registration');
  fillSlot(engine, initializer, ownerId, token);
  return handleFor(token);
}

/** Puts an explicit engine into the slot; it replaces whatever was there. */
export function configure(engine: EngineClient, ownerId?: string): RegistrationHandle {
  return claimSlot(engine, undefined, ownerId);
}

/** Registers an initializer that makes the engine on first use. */
export function registerLazyEngine(initializer: EngineInitializer, ownerId?: string): RegistrationHandle {
  const s = runtimeState();
  if (!s.engine && s.engineInitializer && s.engineInitializer !== initializer && !s.engineInitializerConsumed) {
    throw new PlexaCommandError(
      ErrorCode.RegistryFrozen,
      `bootstrap slot already claimed by ${s.engineOwnerId ?? 'an anonymous bootstrap'} (lazy initialization pending); ` +
        `rejecting conflicting registration from ${ownerId ?? 'an anonymous bootstrap'}. The engine slot is ` +
        'single-engine: reuse the existing one (reload), or configure() an explicit engine to take over the slot. ' +
        'Multi-engine is not supported.',
    );
  }
  return claimSlot(null, initializer, ownerId);
}

const NOT_CONFIGURED_MESSAGE =
  'Plexa bridge is not configured: call configure(engine) with an engine, or load the generated host entry ' +
  'that registers lazy setup, before invoking commands.';

/** The installed engine, made by the registered initializer when needed. */
export function resolveEngine(): Promise<EngineClient> {
  const s = runtimeState();
  if (s.engine) return Promise.resolve(s.engine);
  if (!s.engineInitializer) {
    return Promise.reject(new PlexaCommandError(ErrorCode.TransportUnavailable, NOT_CONFIGURED_MESSAGE));
  }
  if (s.engineInitialization) return s.engineInitialization;
  const generation = s.engineGeneration;
  const initializer = s.engineInitializer;
  s.engineInitializerConsumed = true;
  let pending: Promise<EngineClient>;
  const started = (async () => initializer())();
  pending = started.then(
    (engine) => {
      const now = runtimeState();
      if (now.engineGeneration !== generation || now.engineInitializer !== initializer) {
        if (now.engineInitialization === pending) now.engineInitialization = undefined;
        return now.engine ?? resolveEngine();
      }
      now.engine = engine;
      now.engineInitializer = undefined;
      now.engineInitialization = undefined;
      now.engineGeneration += 1;
      return engine;
    },
    (error: unknown) => {
      const now = runtimeState();
      if (now.engineInitialization === pending) now.engineInitialization = undefined;
      throw error;
    },
  );
  s.engineInitialization = pending;
  return pending;
}

function describe(command: string): string {
  return `invoke("${command}")`;
}

function asError(value: unknown): unknown {
  return value instanceof Error || (value !== null && typeof value === 'object') ? value : new Error(String(value));
}

/**
 * One call with abort and time-out. The underlying call is never stopped:
 * a late result or failure after an abort or time-out is dropped.
 */
export function withOptions(
  command: string,
  call: () => Promise<unknown>,
  options: InvokeOptions | undefined,
): Promise<unknown> {
  const signal = options?.signal;
  if (signal?.aborted) return Promise.reject(new CancelledError(`${describe(command)} aborted before dispatch`));
  let promise: Promise<unknown>;
  try {
    promise = Promise.resolve(call());
  } catch (error) {
    promise = Promise.reject(asError(error));
  }
  const timeoutMs = options?.timeoutMs;
  if (timeoutMs === undefined && !signal) return promise;
  promise.catch(() => undefined);
  if (signal?.aborted) return Promise.reject(new CancelledError(`${describe(command)} aborted`));
  return new Promise<unknown>((resolve, reject) => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onAbort = () => finish(() => reject(new CancelledError(`${describe(command)} aborted`)));
    const finish = (settle: () => void) => {
      if (timer !== undefined) clearTimeout(timer);
      timer = undefined;
      signal?.removeEventListener('abort', onAbort);
      settle();
    };
    signal?.addEventListener('abort', onAbort, { once: true });
    if (timeoutMs !== undefined) {
      timer = setTimeout(
        () => finish(() => reject(new TimeoutError(`${describe(command)} timed out after ${timeoutMs}ms`))),
        timeoutMs,
      );
    }
    promise.then(
      (value) => finish(() => resolve(value)),
      (error: unknown) => finish(() => reject(error)),
    );
  });
}

/** One call by name on an engine, with abort and time-out. */
export function invokeWithOptions(
  engine: EngineClient,
  command: string,
  args?: unknown,
  options?: InvokeOptions,
): Promise<unknown> {
  return withOptions(command, () => engine.invoke(command, args, options), options);
}

/** The entry of every generated command function. */
export async function invokeGenerated<T>(id: number, command: string, input: unknown, options?: InvokeOptions): Promise<T> {
  let engine = runtimeState().engine;
  if (!engine) {
    if (!runtimeState().engineInitializer) {
      throw new PlexaCommandError(ErrorCode.TransportUnavailable, 'Plexa not configured. Call configure(engine) first.');
    }
    await resolveEngine();
    return invokeGenerated<T>(id, command, input, options);
  }
  if (!options) {
    const fast = engine[INVOKE_BY_ID_SYNC];
    if (typeof fast === 'function') {
      try {
        return (await fast.call(engine, id, command, input)) as T;
      } catch (error) {
        throw asError(error);
      }
    }
  }
  const current = engine;
  if (typeof current.invokeById === 'function') {
    return (await withOptions(command, () => current.invokeById!(id, command, input, options), options)) as T;
  }
  return (await invokeWithOptions(current, command, input, options)) as T;
}

// The generated module may also call these forms; on this client they all
// send the whole input, as the host decodes it as one object.
export function invokeGeneratedBytes<T>(
  id: number,
  command: string,
  input: unknown,
  _bytes: unknown,
  options?: InvokeOptions,
): Promise<T> {
  return invokeGenerated<T>(id, command, input, options);
}

export function invokeGeneratedFields1<T>(
  id: number,
  command: string,
  input: unknown,
  _a: unknown,
  options?: InvokeOptions,
): Promise<T> {
  return invokeGenerated<T>(id, command, input, options);
}

export function invokeGeneratedFields3<T>(
  id: number,
  command: string,
  input: unknown,
  _a: unknown,
  _b: unknown,
  _c: unknown,
  options?: InvokeOptions,
): Promise<T> {
  return invokeGenerated<T>(id, command, input, options);
}

export function createGeneratedFields2<I, O>(
  id: number,
  command: string,
  _first: string,
  _second: string,
  name: string,
): ((input: I, options?: InvokeOptions) => Promise<O>) & { commandId: string } {
  const fn = Object.assign((input: I, options?: InvokeOptions) => invokeGenerated<O>(id, command, input, options), {
    commandId: command,
  });
  Object.defineProperty(fn, 'name', { value: name });
  return fn;
}

export { normalizeError };
