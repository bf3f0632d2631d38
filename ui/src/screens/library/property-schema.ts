// Pure functions that turn a package's property schema and its stored values
// into the controls the properties panel shows: which properties, in which
// order, visible under which condition, with which label, value and colour form.

export interface PropertyOption {
  value: unknown;
  label?: unknown;
}

export interface PropertyDescriptor {
  type?: unknown;
  text?: unknown;
  order?: unknown;
  editable?: unknown;
  condition?: unknown;
  value?: unknown;
  min?: unknown;
  max?: unknown;
  step?: unknown;
  options?: unknown;
  [key: string]: unknown;
}

export type PropertySchema = Record<string, PropertyDescriptor | null | undefined>;
export type PropertyValues = Record<string, unknown>;

const hasOwn = (o: object, key: string) => Object.prototype.hasOwnProperty.call(o, key);

/** The properties the panel may show, in display order. */
export function editableProperties(schema: PropertySchema): [string, PropertyDescriptor][] {
  const entries: [string, PropertyDescriptor][] = [];
  for (const [key, descriptor] of Object.entries(schema ?? {})) {
    if (descriptor === null || descriptor === undefined || typeof descriptor !== 'object') continue;
    if (descriptor.editable === false) continue;
    entries.push([key, descriptor]);
  }
  const rank = (d: PropertyDescriptor) =>
    typeof d.order === 'number' && !Number.isNaN(d.order) ? d.order : Number.MAX_SAFE_INTEGER;
  return entries.sort(([ka, da], [kb, db]) => rank(da) - rank(db) || ka.localeCompare(kb));
}

const LABELS: Record<string, string> = {
  ui_browse_properties_scheme_color: '기본 색상',
  ui_browse_properties_alignment: '정렬',
  ui_browse_properties_alignment_position: '위치',
  ui_browse_properties_alignment_fill: '채우기',
  ui_browse_properties_alignment_stretch: '늘이기',
};

export function propertyLabel(key: string, descriptor: PropertyDescriptor | null | undefined): string {
  const text = descriptor?.text;
  const shown = typeof text === 'string' && text.trim() !== '' ? text.trim() : key;
  return hasOwn(LABELS, shown) ? LABELS[shown] : shown;
}

/** Stored values over the schema's defaults; stored keys the schema no longer knows are kept. */
export function mergePropertyValues(schema: PropertySchema, stored: PropertyValues | null | undefined): PropertyValues {
  const source = stored ?? {};
  const merged: PropertyValues = {};
  for (const [key, descriptor] of Object.entries(schema ?? {})) {
    if (hasOwn(source, key)) merged[key] = source[key];
    else if (descriptor && typeof descriptor === 'object' && hasOwn(descriptor, 'value')) merged[key] = descriptor.value;
  }
  for (const key of Object.keys(source)) if (!hasOwn(merged, key)) merged[key] = source[key];
  return merged;
}

export const DEFAULT_COLOR = '#38bdf8';
const HEX6 = /^[0-9a-fA-F]{6}$/;

/** A colour value ("r g b" in 0..1 or 0..255, or "#rrggbb") as "#rrggbb". */
export function toHexColor(value: unknown, fallback: string = DEFAULT_COLOR): string {
  if (typeof value !== 'string') return fallback;
  const text = value.trim();
  if (text.startsWith('#') && HEX6.test(text.slice(1))) return text.toLowerCase();
  const parts = text
    .split(/[\s,]+/)
    .filter((p) => p !== '')
    .map(Number);
  if (parts.length < 3 || parts.some((n) => !Number.isFinite(n))) return fallback;
  const rgb = parts.slice(0, 3);
  const scale = rgb.every((n) => n <= 1.001) ? 255 : 1;
  return `#${rgb
    .map((n) => Math.min(255, Math.max(0, Math.round(n * scale))).toString(16).padStart(2, '0'))
    .join('')}`;
}

/** A picked "#rrggbb" as the stored "r g b" form in 0..1. */
export function toUnitRgb(hex: string): string {
  const digits = hex.startsWith('#') ? hex.slice(1) : hex;
  if (!HEX6.test(digits)) return '1 1 1';
  return [0, 2, 4].map((i) => String(Number((parseInt(digits.slice(i, i + 2), 16) / 255).toFixed(4)))).join(' ');
}

// ---- the condition language ----

export type ConditionToken =
  | { kind: 'op'; value: string }
  | { kind: 'str'; value: string }
  | { kind: 'num'; value: number }
  | { kind: 'bool'; value: boolean }
  | { kind: 'name'; value: string };

const TWO_CHAR_OPS = ['&&', '||', '==', '!=', '<=', '>='];
const ONE_CHAR_OPS = '<>!()';
const isDigit = (c: string | undefined) => c !== undefined && c >= '0' && c <= '9';
const isLetter = (c: string | undefined) => c !== undefined && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));

export function tokenizeCondition(text: string): ConditionToken[] | 'invalid' {
  const tokens: ConditionToken[] = [];
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    if (/\s/.test(c)) {
      i += 1;
      continue;
    }
    const two = text.slice(i, i + 2);
    if (TWO_CHAR_OPS.includes(two)) {
      tokens.push({ kind: 'op', value: two });
      i += 2;
      continue;
    }
    if (ONE_CHAR_OPS.includes(c)) {
      tokens.push({ kind: 'op', value: c });
      i += 1;
      continue;
    }
    if (c === '"' || c === "'") {
      const end = text.indexOf(c, i + 1);
      if (end < 0) return 'invalid';
      tokens.push({ kind: 'str', value: text.slice(i + 1, end) });
      i = end + 1;
      continue;
    }
    if (isDigit(c) || c === '.' || (c === '-' && isDigit(text[i + 1]))) {
      let j = i + 1;
      while (j < text.length && (isDigit(text[j]) || text[j] === '.')) j += 1;
      const value = Number(text.slice(i, j));
      if (!Number.isFinite(value)) return 'invalid';
      tokens.push({ kind: 'num', value });
      i = j;
      continue;
    }
    if (isLetter(c) || c === '_') {
      let j = i + 1;
      while (j < text.length && (isLetter(text[j]) || isDigit(text[j]) || text[j] === '_' || text[j] === '.')) j += 1;
      const word = text.slice(i, j);
      if (word === 'true' || word === 'false') tokens.push({ kind: 'bool', value: word === 'true' });
      else tokens.push({ kind: 'name', value: word });
      i = j;
      continue;
    }
    return 'invalid';
  }
  return tokens;
}

const COMPARISONS = ['==', '!=', '<', '>', '<=', '>='];

function compare(op: string, a: unknown, b: unknown): boolean {
  switch (op) {
    case '==':
      return String(a) === String(b) || a === b;
    case '!=':
      return String(a) !== String(b) && a !== b;
    case '<':
      return Number(a) < Number(b);
    case '>':
      return Number(a) > Number(b);
    case '<=':
      return Number(a) <= Number(b);
    default:
      return Number(a) >= Number(b);
  }
}

// A recursive reader over the tokens that evaluates as it goes.
function evaluateTokens(tokens: ConditionToken[], values: PropertyValues): unknown {
  let at = 0;
  const peekOp = (): string | null => {
    const t = tokens[at];
    return t && t.kind === 'op' ? t.value : null;
  };

  const primary = (): unknown => {
    const t = tokens[at];
    if (t === undefined) return true;
    at += 1;
    switch (t.kind) {
      case 'op':
        return true;
      case 'name': {
        const key = t.value.endsWith('.value') ? t.value.slice(0, -'.value'.length) : t.value;
        return hasOwn(values, key) ? values[key] : undefined;
      }
      default:
        return t.value;
    }
  };

  const unary = (): unknown => {
    const op = peekOp();
    if (op === '!') {
      at += 1;
      return !unary();
    }
    if (op === '(') {
      at += 1;
      const value = or();
      if (peekOp() === ')') at += 1;
      return value;
    }
    return primary();
  };

  const comparison = (): unknown => {
    let value = unary();
    for (let op = peekOp(); op !== null && COMPARISONS.includes(op); op = peekOp()) {
      at += 1;
      value = compare(op, value, unary());
    }
    return value;
  };

  const joined = (op: string, operand: () => unknown, join: (a: boolean, b: boolean) => boolean) => (): unknown => {
    let value = operand();
    while (peekOp() === op) {
      at += 1;
      const right = operand();
      value = join(Boolean(value), Boolean(right));
    }
    return value;
  };
  const and = joined('&&', comparison, (a, b) => a && b);
  const or: () => unknown = joined('||', and, (a, b) => a || b);

  return or();
}

/** Whether a property with this condition is shown; a broken condition never hides it. */
export function evaluateCondition(condition: unknown, values: PropertyValues): boolean {
  if (typeof condition !== 'string' || condition.trim() === '') return true;
  const tokens = tokenizeCondition(condition);
  if (tokens === 'invalid' || tokens.length === 0) return true;
  try {
    return Boolean(evaluateTokens(tokens, values ?? {}));
  } catch {
    return true;
  }
}

/** The properties shown for the current values, in display order. */
export function visibleProperties(schema: PropertySchema, values: PropertyValues): [string, PropertyDescriptor][] {
  return editableProperties(schema).filter(([, d]) => evaluateCondition(d.condition, values));
}
