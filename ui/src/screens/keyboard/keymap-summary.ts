// keymap.toml in plain words: the Caps Lock tap, the language-switch key and
// the remapping rules, read line by line so the summary can follow every
// keystroke in the editor. This is not a TOML parser: lines it cannot read
// in the tables it cares about are only counted, never rejected.

export type KeymapRuleTable = 'keymap' | 'macos';

export interface KeymapRule {
  /** `keymap` for the common rules, `macos` for those of `macos.keymap`. */
  readonly table: KeymapRuleTable;
  readonly chord: string;
  readonly action: string;
  readonly chordText: string;
  readonly actionText: string;
  /** The remapper's own words for why it refuses the rule, or null when it takes it. */
  readonly refusal: string | null;
}

export interface KeymapSummaryData {
  /** The shown Caps Lock tap action, or null when the file sets none. */
  tapLabel: string | null;
  /** The key the system receives for a language switch, as written. */
  languageSwitch: string | null;
  rules: KeymapRule[];
  unreadable: number;
}

export const TAP_LANGUAGE = '한/영 전환';
export const TAP_NONE = '아무 동작 없음';
export const ACTION_NATIVE = '기본 동작 그대로';
export const ACTION_ENGLISH = '영어로 전환하고 통과';
export const actionCommand = (text: string) => `명령 실행 (${text})`;

const READ_TABLES = new Set(['caps', 'keymap', 'macos', 'macos.keymap', 'macos.commands']);

const KEY_NAMES = new Map<string, string>(
  Object.entries({
    caps: 'Caps',
    cmd: '⌘',
    command: '⌘',
    ctrl: '⌃',
    control: '⌃',
    alt: '⌥',
    option: '⌥',
    opt: '⌥',
    shift: '⇧',
    fn: 'fn',
    super: '❖',
    win: '❖',
    meta: '❖',
    left: '←',
    right: '→',
    up: '↑',
    down: '↓',
    space: 'Space',
    enter: '↵',
    return: '↵',
    escape: 'esc',
    esc: 'esc',
    grave: '`',
    tab: '⇥',
    delete: '⌫',
    backspace: '⌫',
    forwarddelete: '⌦',
    home: '↖',
    end: '↘',
    pageup: '⇞',
    pagedown: '⇟',
    minus: '-',
    dash: '-',
    equal: '=',
    comma: ',',
    period: '.',
    slash: '/',
    semicolon: ';',
    quote: "'",
    bracketleft: '[',
    bracketright: ']',
    backslash: '\\',
  }),
);

// The summary is read again on every keystroke, and a keymap repeats the same
// few key names: shown texts are kept, up to a bound.
const SHOWN_LIMIT = 4096;
const shownKeyNames = new Map<string, string>();
const shownChords = new Map<string, string>();
const shownActions = new Map<string, string>();

function remembered(shown: Map<string, string>, text: string, make: (text: string) => string): string {
  let out = shown.get(text);
  if (out === undefined) {
    out = make(text);
    if (shown.size >= SHOWN_LIMIT) shown.clear();
    shown.set(text, out);
  }
  return out;
}

const isDigit = (c: number) => c >= 0x30 && c <= 0x39;

/** `f` and one or two digits, in either case. */
function isFunctionKey(name: string): boolean {
  const n = name.length;
  if (n < 2 || n > 3 || (name.charCodeAt(0) | 0x20) !== 0x66) return false;
  return isDigit(name.charCodeAt(1)) && (n === 2 || isDigit(name.charCodeAt(2)));
}

function isSingleCharacter(name: string): boolean {
  if (name.length === 1) return true;
  if (name.length !== 2) return false;
  const high = name.charCodeAt(0);
  const low = name.charCodeAt(1);
  return high >= 0xd800 && high <= 0xdbff && low >= 0xdc00 && low <= 0xdfff;
}

function keyNameOf(name: string): string {
  const named = KEY_NAMES.get(name.toLowerCase());
  if (named !== undefined) return named;
  if (isFunctionKey(name) || isSingleCharacter(name)) return name.toUpperCase();
  return name;
}

export function formatKeyName(name: string): string {
  return remembered(shownKeyNames, name, keyNameOf);
}

function chordOf(chord: string): string {
  let out = '';
  let from = 0;
  for (;;) {
    const plus = chord.indexOf('+', from);
    const part = formatKeyName(plus < 0 ? chord.slice(from) : chord.slice(from, plus));
    if (plus < 0) return from === 0 ? part : out + part;
    out += part + ' + ';
    from = plus + 1;
  }
}

export function formatChord(chord: string): string {
  return remembered(shownChords, chord, chordOf);
}

export function formatKeymapAction(action: string): string {
  return remembered(shownActions, action, actionOf);
}

function actionOf(action: string): string {
  if (action === 'native') return ACTION_NATIVE;
  if (action === 'english') return ACTION_ENGLISH;
  if (action.startsWith('key:') && action.length > 4) return formatChord(action.slice(4));
  if (action.startsWith('command:') && action.length > 8) return actionCommand(action.slice(8));
  return action;
}

// ---- what the remapper takes ----

// The only key names the remapper knows, and the modifiers of an input chord
// (a typed chord) and of an output chord (after "key:").
const REMAPPER_KEYS = new Set([
  ...'abcdefghijklmnopqrstuvwxyz0123456789=-',
  'enter', 'tab', 'space', 'backspace', 'escape', 'grave', 'left', 'down', 'up', 'right',
  'f1', 'f2', 'f3', 'f4', 'f5', 'f6', 'f7', 'f8', 'f9', 'f10', 'f11', 'f12', 'f13', 'f14', 'f17', 'f18',
]);
const INPUT_MODIFIERS = new Set(['caps', 'ctrl', 'alt', 'shift', 'cmd']);
const OUTPUT_MODIFIERS = new Set(['ctrl', 'alt', 'shift', 'cmd']);
const PLAIN_ACTIONS = new Set(['native', 'language', 'terminal', 'english', 'block']);
const DIRECTIONS = new Set(['left', 'down', 'up', 'right']);
const WORKSPACE = /^(?:previous|next|[1-9]|10)$/;

/** The remapper's refusal of a chord, in its words, or null when it takes the chord. */
export function chordRefusal(chord: string, output: boolean): string | null {
  const parts = chord.split('+');
  if (!REMAPPER_KEYS.has(parts[parts.length - 1])) return `Unknown key in chord: ${chord}`;
  const allowed = output ? OUTPUT_MODIFIERS : INPUT_MODIFIERS;
  const modifiers = parts.slice(0, -1);
  if (modifiers.some((m, i) => !allowed.has(m) || modifiers.indexOf(m) !== i)) return `Invalid or duplicate modifier: ${chord}`;
  return null;
}

/** The remapper's refusal of an action, in its words, or null when it takes the action. */
export function actionRefusal(action: string): string | null {
  if (PLAIN_ACTIONS.has(action)) return null;
  if ((action.startsWith('launch:') && action.length > 7) || (action.startsWith('command:') && action.length > 8)) return null;
  if (action.startsWith('key:')) return chordRefusal(action.slice(4), true);
  const parts = action.split(':').filter((p) => p !== '');
  if (parts.length === 2) {
    if ((parts[0] === 'focus' || parts[0] === 'move') && DIRECTIONS.has(parts[1])) return null;
    if (parts[0] === 'workspace' && WORKSPACE.test(parts[1])) return null;
  }
  return `Unsupported macOS action: ${action}`;
}

// ---- the line reader ----

const HASH = 0x23;
const EQUALS = 0x3d;
const DQUOTE = 0x22;
const SQUOTE = 0x27;
const BACKSLASH = 0x5c;
const OPEN = 0x5b;
const CLOSE = 0x5d;

const isBlank = (c: number) => c === 0x20 || c === 0x09;
const isBareKeyChar = (c: number) =>
  (c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a) || c === 0x5f || c === 0x2d;

// What String.prototype.trim removes, without cutting a substring per line.
const OTHER_SPACE = /\s/;
function isTrimmed(c: number): boolean {
  if (c <= 0x20) return c === 0x20 || (c >= 0x09 && c <= 0x0d);
  if (c < 0xa0) return false;
  return OTHER_SPACE.test(String.fromCharCode(c));
}

interface Scan {
  value: string;
  end: number;
}

/** A quoted string starting at `at`; `escapes` drops each backslash and keeps what follows. */
function scanQuoted(text: string, at: number, end: number, escapes: boolean): Scan | null {
  const quote = text.charCodeAt(at);
  let out = '';
  let from = at + 1;
  for (let i = from; i < end; i++) {
    const c = text.charCodeAt(i);
    if (escapes && c === BACKSLASH) {
      if (i + 1 >= end) return null;
      out += text.slice(from, i);
      from = i + 1;
      i++;
    } else if (c === quote) {
      return { value: out + text.slice(from, i), end: i + 1 };
    }
  }
  return null;
}

function scanKey(text: string, at: number, end: number): Scan | null {
  const c = text.charCodeAt(at);
  if (c === DQUOTE) return scanQuoted(text, at, end, true);
  if (c === SQUOTE) return scanQuoted(text, at, end, false);
  let i = at;
  while (i < end && isBareKeyChar(text.charCodeAt(i))) i++;
  return i === at ? null : { value: text.slice(at, i), end: i };
}

function scanValue(text: string, at: number, end: number): Scan | null {
  const c = text.charCodeAt(at);
  if (c === DQUOTE) return scanQuoted(text, at, end, true);
  if (c === SQUOTE) return scanQuoted(text, at, end, false);
  let i = at;
  while (i < end) {
    const d = text.charCodeAt(i);
    if (isBlank(d) || d === HASH) break;
    i++;
  }
  return i === at ? null : { value: text.slice(at, i), end: i };
}

const skipBlanks = (text: string, at: number, end: number) => {
  while (at < end && isBlank(text.charCodeAt(at))) at++;
  return at;
};

/** The end of the line is reached, or only a comment is left. */
const restIsEmpty = (text: string, at: number, end: number) => {
  at = skipBlanks(text, at, end);
  return at === end || text.charCodeAt(at) === HASH;
};

/** `[name]` with an optional comment after it; `[[name]]` is not a header. */
function readHeader(text: string, start: number, end: number): string | null {
  let i = start + 1;
  while (i < end && text.charCodeAt(i) !== CLOSE) i++;
  if (i === start + 1 || i >= end) return null;
  if (text.charCodeAt(start + 1) === OPEN) return null;
  if (!restIsEmpty(text, i + 1, end)) return null;
  return text.slice(start + 1, i).trim();
}

function readKeyLine(text: string, start: number, end: number): [string, string] | null {
  const key = scanKey(text, start, end);
  if (!key) return null;
  let i = skipBlanks(text, key.end, end);
  if (i >= end || text.charCodeAt(i) !== EQUALS) return null;
  i = skipBlanks(text, i + 1, end);
  if (i >= end) return null;
  const value = scanValue(text, i, end);
  if (!value || !restIsEmpty(text, value.end, end)) return null;
  return [key.value, value.value];
}

function tapLabelOf(value: string): string {
  if (value === 'language') return TAP_LANGUAGE;
  if (value === 'none') return TAP_NONE;
  return value;
}

// A rule's shown texts are made when they are asked for, so that reading the
// file on every keystroke stays one cheap pass over it.
class Rule implements KeymapRule {
  constructor(
    readonly table: KeymapRuleTable,
    readonly chord: string,
    readonly action: string,
  ) {}

  // A rule the remapper refuses is shown as written: a symbol for a key it
  // does not know would pass for one it does.
  get chordText(): string {
    return chordRefusal(this.chord, false) === null ? formatChord(this.chord) : this.chord;
  }

  get actionText(): string {
    return actionRefusal(this.action) === null ? formatKeymapAction(this.action) : this.action;
  }

  get refusal(): string | null {
    return chordRefusal(this.chord, false) ?? actionRefusal(this.action);
  }
}

export function parseKeymapSummary(text: string): KeymapSummaryData {
  const summary: KeymapSummaryData = { tapLabel: null, languageSwitch: null, rules: [], unreadable: 0 };
  let table: string | null = null;
  let reading = false;
  const length = text.length;
  let lineStart = 0;
  while (lineStart <= length) {
    let lineEnd = text.indexOf('\n', lineStart);
    if (lineEnd < 0) lineEnd = length;
    const next = lineEnd + 1;
    let start = lineStart;
    let end = lineEnd;
    while (start < end && isTrimmed(text.charCodeAt(start))) start++;
    while (end > start && isTrimmed(text.charCodeAt(end - 1))) end--;
    lineStart = next;
    if (start === end || text.charCodeAt(start) === HASH) continue;

    if (text.charCodeAt(start) === OPEN) {
      const name = readHeader(text, start, end);
      if (name !== null) {
        table = name;
        reading = READ_TABLES.has(name);
        continue;
      }
    }
    if (!reading) continue;
    const pair = readKeyLine(text, start, end);
    if (!pair) {
      summary.unreadable++;
      continue;
    }
    const [key, value] = pair;
    if (table === 'caps') {
      if (key === 'tap') summary.tapLabel = tapLabelOf(value);
    } else if (table === 'macos') {
      if (key === 'language_switch') summary.languageSwitch = value;
    } else if (table === 'keymap' || table === 'macos.keymap') {
      summary.rules.push(new Rule(table === 'keymap' ? 'keymap' : 'macos', key, value));
    }
  }
  return summary;
}
