// Debug records of the bridge client: off unless switched on, bounded so that
// logging a large reply stays cheap, and never able to throw into a caller.

export interface DebugRecord {
  direction: 'request' | 'response' | 'error';
  transport: 'json';
  command: string;
  value?: unknown;
  error?: string;
  kind?: string;
  reason?: string;
}

const BUDGET = 2048;
const MAX_DEPTH = 3;
const MAX_ENTRIES = 32;

let envDebug: boolean | undefined;

function environmentDebug(): boolean {
  if (envDebug === undefined) {
    envDebug = false;
    try {
      const proc = (globalThis as { process?: { env?: Record<string, string | undefined> } }).process;
      const value = proc?.env?.PLEXA_DEBUG?.toLowerCase();
      envDebug = value === '1' || value === 'true' || value === 'verbose';
    } catch {
      envDebug = false;
    }
  }
  return envDebug;
}

export function isDebugEnabled(): boolean {
  if ((globalThis as { __PLEXA_DEBUG__?: unknown }).__PLEXA_DEBUG__ === true) return true;
  // The page itself has no process environment: only the global switch applies there.
  if (typeof window !== 'undefined' && typeof document !== 'undefined' && !('process' in globalThis)) return false;
  return environmentDebug();
}

/** A bounded copy of a value for the log: 2,048 units, depth 3, 32 entries per level. */
export function summarizeForLog(value: unknown): unknown {
  const budget = { left: BUDGET };
  return summarize(value, 0, budget);
}

function summarize(value: unknown, depth: number, budget: { left: number }): unknown {
  if (budget.left <= 0) return '[truncated]';
  if (value === null) {
    budget.left -= 8;
    return null;
  }
  switch (typeof value) {
    case 'string':
      budget.left -= value.length;
      return value;
    case 'number':
    case 'boolean':
      budget.left -= 8;
      return value;
    case 'bigint':
      budget.left -= 8;
      return `${value.toString()}n`;
    case 'undefined':
      return undefined;
    default:
      break;
  }
  if (depth >= MAX_DEPTH) return '[depth limit]';
  if (Array.isArray(value)) {
    return value.slice(0, MAX_ENTRIES).map((item) => summarize(item, depth + 1, budget));
  }
  if (typeof value === 'object') {
    const out: Record<string, unknown> = {};
    for (const [key, item] of Object.entries(value as object).slice(0, MAX_ENTRIES)) {
      out[key] = summarize(item, depth + 1, budget);
    }
    return out;
  }
  return `[${typeof value}]`;
}

/** Writes one record when debugging is on; its own faults are dropped. */
export function debugLog(record: DebugRecord): void {
  try {
    if (!isDebugEnabled()) return;
    const shown: DebugRecord = { ...record };
    if ('value' in record) shown.value = summarizeForLog(record.value);
    const sink = typeof console.debug === 'function' ? console.debug : console.log;
    sink.call(console, '[plexa:debug]', shown);
  } catch {
    // logging never disturbs the call
  }
}

export function errorTextOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  try {
    return String(error);
  } catch {
    return '[unprintable]';
  }
}
