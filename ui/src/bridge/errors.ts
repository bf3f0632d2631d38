// The one error type of every bridge call, with its machine codes, and the
// rules that turn whatever was thrown or answered into it.

export const ErrorCode = {
  CommandNotFound: 'command.not_found',
  CommandInvalidArgs: 'command.invalid_args',
  CapabilityDenied: 'capability.denied',
  PlatformUnavailable: 'platform.unavailable',
  SyncUnavailable: 'sync.unavailable',
  PayloadTooLarge: 'payload.too_large',
  TransportError: 'transport.error',
  TransportUnavailable: 'transport.unavailable',
  TransportTimeout: 'transport.timeout',
  Cancelled: 'cancelled',
  Internal: 'internal',
  RegistryFrozen: 'registry.frozen',
  RegistryIdExhausted: 'registry.id_exhausted',
  SignatureMismatch: 'signature.mismatch',
  FfiNotRegistered: 'ffi.not_registered',
  InvokeFailed: 'invoke.failed',
  InvokeMalformed: 'invoke.malformed',
  InvokeTooShort: 'invoke.too_short',
  InvokeBackpressure: 'invoke.backpressure',
  SchemaUnavailable: 'schema.unavailable',
  EventUnavailable: 'event.unavailable',
  ChannelUnavailable: 'channel.unavailable',
  DeviceUnavailable: 'device.unavailable',
  DevicePermissionDenied: 'device.permission_denied',
  ContractMismatch: 'contract.mismatch',
  ContractUnenforceable: 'contract.unenforceable',
  InspectorInvalidSnapshot: 'inspector.invalid_snapshot',
  InspectorUnexpectedShape: 'inspector.unexpected_shape',
  BootstrapFailed: 'bootstrap.failed',
  NativeNotInstalled: 'native.not_installed',
  Unknown: 'unknown',
} as const;

export type KnownErrorCode = (typeof ErrorCode)[keyof typeof ErrorCode];

/** The error record the host sends. */
export interface PlexaError {
  code: string;
  message: string;
  retryable: boolean;
}

const RETRYABLE_CODES: ReadonlySet<string> = new Set([
  ErrorCode.TransportError,
  ErrorCode.TransportTimeout,
  ErrorCode.Cancelled,
]);

export function isRetryableCode(code: string): boolean {
  return RETRYABLE_CODES.has(code);
}

export interface PlexaErrorOptions {
  cause?: unknown;
  retryable?: boolean;
}

export class PlexaCommandError extends Error {
  readonly code: string;
  readonly retryable: boolean;

  constructor(code: string, message: string, options: PlexaErrorOptions = {}) {
    super(message, options.cause === undefined ? undefined : { cause: options.cause });
    this.name = 'PlexaCommandError';
    this.code = code;
    this.retryable = options.retryable ?? false;
  }
}

export class TimeoutError extends PlexaCommandError {
  constructor(message = 'command timed out', options: { cause?: unknown } = {}) {
    super(ErrorCode.TransportTimeout, message, { ...options, retryable: true });
    this.name = 'TimeoutError';
  }
}

export class CancelledError extends PlexaCommandError {
  constructor(message = 'command cancelled', options: { cause?: unknown } = {}) {
    super(ErrorCode.Cancelled, message, { ...options, retryable: true });
    this.name = 'CancelledError';
  }
}

export interface ParsedErrorText {
  code: string;
  message: string;
  retryable: boolean;
}

const CODE_PREFIX = /^[a-z][a-z0-9_.]*$/;

// Step one of reading a text: a JSON record with a text code and message.
function parseRecordText(raw: string): ParsedErrorText | null {
  if (!(raw.startsWith('{') && raw.endsWith('}'))) return null;
  try {
    const record: unknown = JSON.parse(raw);
    if (record !== null && typeof record === 'object') {
      const r = record as Record<string, unknown>;
      if (typeof r.code === 'string' && typeof r.message === 'string') {
        return {
          code: r.code,
          message: r.message,
          retryable: typeof r.retryable === 'boolean' ? r.retryable : isRetryableCode(r.code),
        };
      }
    }
  } catch {
    // not a record
  }
  return null;
}

/** Reads an error text: a JSON record, "code: message", or a plain failure. */
export function parseErrorText(text: string | undefined | null): ParsedErrorText {
  const raw = text ?? 'Plexa invoke failed';
  const record = parseRecordText(raw);
  if (record) return record;
  const colon = raw.indexOf(': ');
  if (colon > 0) {
    const head = raw.slice(0, colon);
    if (CODE_PREFIX.test(head)) {
      return { code: head, message: raw.slice(colon + 2), retryable: isRetryableCode(head) };
    }
  }
  return { code: ErrorCode.InvokeFailed, message: raw, retryable: false };
}

function fromParsed(parsed: ParsedErrorText, cause: unknown): PlexaCommandError {
  if (parsed.code === ErrorCode.TransportTimeout) return new TimeoutError(parsed.message, { cause });
  if (parsed.code === ErrorCode.Cancelled) return new CancelledError(parsed.message, { cause });
  return new PlexaCommandError(parsed.code, parsed.message, { cause, retryable: parsed.retryable });
}

/** Whatever was thrown, as a PlexaCommandError (or one of its subclasses). */
export function normalizeError(value: unknown): PlexaCommandError {
  if (value instanceof PlexaCommandError) return value;
  if (value !== null && typeof value === 'object' && 'code' in value && 'message' in value) {
    const record = value as { code: unknown; message: unknown };
    if (record.code === ErrorCode.TransportTimeout) return new TimeoutError(String(record.message), { cause: value });
    if (record.code === ErrorCode.Cancelled) return new CancelledError(String(record.message), { cause: value });
    let parsed: ParsedErrorText | null = null;
    try {
      parsed = parseRecordText(JSON.stringify(value));
    } catch {
      parsed = null;
    }
    if (parsed) return fromParsed(parsed, value);
  }
  if (value instanceof Error) {
    const error = fromParsed(parseErrorText(value.message), value);
    if (value.stack) error.stack = value.stack;
    return error;
  }
  if (typeof value === 'string') {
    const parsed = parseErrorText(value);
    if (parsed.code === ErrorCode.InvokeFailed) return new PlexaCommandError(ErrorCode.Unknown, value, { cause: value });
    return fromParsed(parsed, value);
  }
  return new PlexaCommandError(ErrorCode.Unknown, String(value), { cause: value });
}
