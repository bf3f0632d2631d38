// The keyboard remapper's status as the keyboard screen takes it, and the
// screen's end of `keyboard_control`.
import { keyboardControl } from '../../host/commands';
import { checkConfigControlReply, type ConfigControlReply } from '../../host/shapes';

export type KeyboardState = 'paused' | 'running' | 'blocked' | 'failed' | 'stopped';

export interface KeyboardServiceStatus {
  enabled?: boolean;
  enable_on_launch?: boolean;
  state?: KeyboardState;
  config_valid?: boolean;
  config_error?: string;
  blocked_reason?: string;
  error?: string;
  message?: string;
  unsupported?: boolean;
  permissions?: { accessibility?: boolean; input_monitoring?: boolean; [key: string]: unknown };
  mapping_count?: number;
  app_rule_count?: number;
  mapped_presses?: number;
  [key: string]: unknown;
}

export const KEYBOARD_REPLY_INVALID = '키보드 서비스 응답을 확인하지 못했습니다.';

const STATES: readonly string[] = ['paused', 'running', 'blocked', 'failed', 'stopped'];
const KINDS: Record<string, 'boolean' | 'string' | 'number'> = {
  enabled: 'boolean',
  enable_on_launch: 'boolean',
  config_valid: 'boolean',
  unsupported: 'boolean',
  config_error: 'string',
  blocked_reason: 'string',
  error: 'string',
  message: 'string',
  mapping_count: 'number',
  app_rule_count: 'number',
  mapped_presses: 'number',
};

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);

/**
 * Every key is optional and keys it does not name are carried along; a named
 * key of the wrong type rejects the whole status.
 */
export function readKeyboardStatus(value: unknown): KeyboardServiceStatus | null {
  if (!isObject(value)) return null;
  for (const [key, kind] of Object.entries(KINDS)) {
    const v = value[key];
    if (v !== undefined && (typeof v !== kind || (kind === 'number' && !Number.isFinite(v)))) return null;
  }
  if (value.state !== undefined && !(typeof value.state === 'string' && STATES.includes(value.state))) return null;
  const permissions = value.permissions;
  if (permissions !== undefined) {
    if (!isObject(permissions)) return null;
    for (const key of ['accessibility', 'input_monitoring'])
      if (permissions[key] !== undefined && typeof permissions[key] !== 'boolean') return null;
  }
  return value as KeyboardServiceStatus;
}

export function canStartRemap(status: KeyboardServiceStatus | null): boolean {
  if (!status) return false;
  return (
    status.permissions?.accessibility === true &&
    status.permissions?.input_monitoring === true &&
    status.config_valid === true &&
    (status.state === 'paused' || status.state === 'running') &&
    status.unsupported !== true
  );
}

/** One operation of the remapper, its reply checked. */
export async function keyboardServiceControl(
  operation: string,
  text: string | null,
  expected: string | null,
  enabled?: boolean,
): Promise<ConfigControlReply<KeyboardServiceStatus>> {
  const answer = await keyboardControl(enabled === undefined ? { operation, text, expected } : { operation, text, expected, enabled });
  return checkConfigControlReply(answer, readKeyboardStatus, KEYBOARD_REPLY_INVALID);
}

export interface KeymapErrorText {
  text: string;
  /** The keymap line the remapper names, when it names one. */
  line: number | null;
}

const CHECK_PREFIX = '설정 오류: ';
const CHECK_NO_REASON = '설정 검사 응답 오류';
const LINE_OF = /\bline (\d+)\b/;

/**
 * An error of the remapper's service in words. The remapper's check of a
 * refused keymap arrives as its whole JSON report; of that only its own error
 * text is shown (never the report, its temporary file or the permissions).
 */
export function keymapErrorText(error: string): KeymapErrorText {
  let text = error;
  if (error.startsWith(CHECK_PREFIX)) {
    const report = parseObject(error.slice(CHECK_PREFIX.length));
    if (report) {
      const reason = [report.error, report.config_error].find((v): v is string => typeof v === 'string' && v.trim() !== '');
      text = CHECK_PREFIX + (reason ?? CHECK_NO_REASON);
    }
  }
  const line = LINE_OF.exec(text);
  return { text, line: line ? Number(line[1]) : null };
}

function parseObject(text: string): Record<string, unknown> | null {
  if (!text.trimStart().startsWith('{')) return null;
  try {
    const value: unknown = JSON.parse(text);
    return isObject(value) ? value : null;
  } catch {
    return null;
  }
}
