// The bridge package of the library: the generated functions when the build
// provides them, and the page's start of the bridge.
import * as generated from 'virtual:velmora-generated';

import { createShellBootstrap, createShellEngine } from './engine';
import { configure } from './runtime';
import type { ShellInvoke } from './shell-globals';

export const scanLibrary = generated.scanLibrary;
export const onDownloadProgress = generated.onDownloadProgress;
export const GENERATED_CONTRACT_HASH = generated.GENERATED_CONTRACT_HASH;

export const ARGS_NOT_OBJECT_TEXT = 'invoke arguments must be an object';

/** The page's own invoke for the bridge: no arguments, or a shallow copy of an object. */
export function pageInvoke(shellInvoke: ShellInvoke): ShellInvoke {
  return (command, args) => {
    if (args === undefined) return shellInvoke(command);
    if (args === null || typeof args !== 'object' || Array.isArray(args)) {
      return Promise.reject(new TypeError(ARGS_NOT_OBJECT_TEXT));
    }
    return shellInvoke(command, { ...args });
  };
}

/**
 * Before the first screen renders: a strict bootstrap with the generated
 * hash is registered, then the page's own engine (without a hash) takes the
 * slot, so bridge calls go straight to plexa_dispatch.
 */
export function startBridge(shellInvoke: ShellInvoke): void {
  createShellBootstrap(shellInvoke, GENERATED_CONTRACT_HASH, 'strict');
  configure(createShellEngine(pageInvoke(shellInvoke)), 'velmora page');
}
