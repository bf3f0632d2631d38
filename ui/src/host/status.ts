// The one status message of the page: written by every screen, shown by the
// status footer, read through React's external-store subscription.
import { useSyncExternalStore } from 'react';

export type StatusKind = 'info' | 'success' | 'progress';
export type StatusTone = 'error' | 'success' | 'info';

export interface StatusRecord {
  message: string;
  kind: StatusKind;
}

let current: StatusRecord = { message: '', kind: 'info' };
const subscribers = new Set<() => void>();

export function setStatus(message: string, kind: StatusKind = 'info'): void {
  if (current.message === message && current.kind === kind) return;
  current = { message, kind };
  for (const notify of [...subscribers]) notify();
}

export function getStatus(): StatusRecord {
  return current;
}

export function subscribeStatus(notify: () => void): () => void {
  subscribers.add(notify);
  return () => {
    subscribers.delete(notify);
  };
}

export function useStatus(): StatusRecord {
  return useSyncExternalStore(subscribeStatus, getStatus, getStatus);
}

// Failures are written with the default kind and recognised by these words.
const FAILURE_WORDS = ['실패', '하지 못했', '못했습니다', '확인하지 못', '거부되었', '차단되었', '오류'];

export function statusTone(record: StatusRecord): StatusTone {
  if (record.kind === 'info' && FAILURE_WORDS.some((word) => record.message.includes(word))) return 'error';
  return record.kind === 'success' ? 'success' : 'info';
}

export function useStatusTone(): StatusTone {
  return statusTone(useStatus());
}

export const UNKNOWN_ERROR_TEXT = '알 수 없는 오류';

/** The text under which any failure is shown. */
export function errorText(value: unknown): string {
  let text: string;
  try {
    text = String(value);
  } catch {
    text = '';
  }
  return text === '' || text === 'undefined' ? UNKNOWN_ERROR_TEXT : text;
}
