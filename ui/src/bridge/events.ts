// Bridge events: listened to on "plexa://" channels through the shell.
import { debugLog, errorTextOf } from './debug';
import { ErrorCode, PlexaCommandError } from './errors';
import { globalShellListen, type ShellListen, type ShellUnlisten } from './shell-globals';

export type PayloadEncoding = 'json' | 'serialized-json';

/** The channel of a bridge event: characters outside the allowed set become "_". */
export function bridgeChannel(eventName: string): string {
  return `plexa://${eventName.replace(/[^\p{L}\p{N}/_:-]/gu, '_')}`;
}

export async function listenBridgeEvent<T>(
  eventName: string,
  handler: (payload: T) => void,
  listen?: ShellListen,
  payloadEncoding: PayloadEncoding = 'json',
): Promise<ShellUnlisten> {
  const fn = listen ?? globalShellListen();
  if (!fn) {
    throw new PlexaCommandError(
      ErrorCode.TransportUnavailable,
      "the desktop shell's event listener was not found: pass a listen function instead",
    );
  }
  return fn<unknown>(bridgeChannel(eventName), (event) => {
    try {
      let payload = event.payload;
      if (payloadEncoding === 'serialized-json' && typeof payload === 'string') {
        try {
          payload = JSON.parse(payload);
        } catch {
          // handed on as the string
        }
      }
      handler(payload as T);
    } catch (error) {
      debugLog({
        direction: 'error',
        transport: 'json',
        command: eventName,
        kind: 'event.handler',
        error: error instanceof Error && error.stack ? error.stack : errorTextOf(error),
      });
    }
  });
}
