// The page's bridge web client; the generated modules import it as
// '@plexa-bridge/types'.
export * from './errors';
export * from './runtime';
export * from './engine';
export * from './events';
export { summarizeForLog, isDebugEnabled } from './debug';
export type { ShellInvoke, ShellListen, ShellEvent, ShellUnlisten } from './shell-globals';
