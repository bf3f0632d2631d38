// The desktop shell's global API, as the page's shell module publishes it.
export type ShellInvoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;
export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}
export type ShellUnlisten = () => void;
export type ShellListen = <T = unknown>(event: string, handler: (event: ShellEvent<T>) => void) => Promise<ShellUnlisten>;

export interface ShellGlobal {
  invoke?: ShellInvoke;
  event?: { listen?: ShellListen };
}

export const SHELL_GLOBAL_KEY = '__VELMORA_SHELL__';

function shellGlobal(): ShellGlobal | undefined {
  return (globalThis as Record<string, unknown>)[SHELL_GLOBAL_KEY] as ShellGlobal | undefined;
}

export function globalShellInvoke(): ShellInvoke | undefined {
  return shellGlobal()?.invoke;
}

export function globalShellListen(): ShellListen | undefined {
  return shellGlobal()?.event?.listen;
}
