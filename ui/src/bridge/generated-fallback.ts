// What the page uses of the bridge package when it is built without the C++
// tree (Vitest, a page built on its own): the same calls on the same wire.
// The C++ build's page build never reads this file.
import { invokeGenerated, type InvokeOptions } from './runtime';
import { listenBridgeEvent } from './events';
import type { ShellUnlisten } from './shell-globals';

export const GENERATED_CONTRACT_HASH: string | undefined = undefined;

export function scanLibrary(input: Record<string, never>, options?: InvokeOptions): Promise<unknown> {
  return invokeGenerated<unknown>(1, 'scanLibrary', input, options);
}
scanLibrary.commandId = 'scanLibrary';

export interface DownloadProgress {
  receivedBytes: number;
  totalBytes?: number | null;
}

export function onDownloadProgress(handler: (payload: DownloadProgress) => void): Promise<ShellUnlisten> {
  return listenBridgeEvent<DownloadProgress>('download-progress', handler);
}
