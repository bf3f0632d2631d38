/// <reference types="vite/client" />

declare module 'virtual:velmora-generated' {
  import type { InvokeOptions } from '@plexa-bridge/types';
  import type { DownloadProgress } from './bridge/generated-fallback';
  export const scanLibrary: (input: Record<string, never>, options?: InvokeOptions) => Promise<unknown>;
  export const onDownloadProgress: (handler: (payload: DownloadProgress) => void) => Promise<() => void>;
  export const GENERATED_CONTRACT_HASH: string | undefined;
  export const generatedFrom: string | null;
}
