import { describe, expect, it } from 'vitest';

import {
  editableProperties,
  evaluateCondition,
  mergePropertyValues,
  propertyLabel,
  toHexColor,
  toUnitRgb,
  tokenizeCondition,
  visibleProperties,
} from './property-schema';

describe('evaluateCondition', () => {
  const values = { mode: 2, modeText: '2', enabled: true, off: false, speed: 0.8, boost: false, a: false, b: true, x: 0, s: 'abc' };
  it.each([
    // loose equality over the text forms
    ['mode == 2', true],
    ['modeText == 2', true],
    ['mode.value == 2', true],
    ['mode == "2"', true],
    ['enabled == "true"', true],
    ['mode != 2', false],
    ['mode != 3', true],
    ["s == 'abc'", true],
    // operators and precedence
    ['!enabled && (speed > 0.5 || boost)', false],
    ['!off && (speed > 0.5 || boost)', true],
    ['!a == b', true], // (!a) == b
    ['!b == a', true],
    ['a || b && false', false],
    ['speed >= 0.8 && speed <= 0.8', true],
    ['x > -1', true],
    ['x < .5', true],
    ['mode > 1 > 0', true], // (mode > 1) is true, read as 1
    // missing properties are falsy and read as "undefined"
    ['missing', false],
    ['!missing', true],
    ['missing == "undefined"', true],
    // lenient reading
    ['a b', false], // the trailing name is ignored
    ['b a', true],
    ['(a || b', true],
    ['a ||', true], // the end of the expression reads as true
    ['&& off', true], // a leading operator is consumed as true
    // broken expressions never hide
    ['a = 1', true],
    ['a & b', true],
    ['x > - 1', true],
    ['s == "abc', true],
    ['x == 1.2.3', true],
    ['x == .', true],
    ['a + b', true],
    ['é', true],
    ['', true],
    ['   ', true],
  ])('%s → %s', (condition, shown) => {
    expect(evaluateCondition(condition, values)).toBe(shown);
  });

  it('shows a property without a condition', () => {
    expect(evaluateCondition(undefined, {})).toBe(true);
    expect(evaluateCondition(null, {})).toBe(true);
  });

  it('tokenises operators, literals and dotted names', () => {
    expect(tokenizeCondition("a.value>=-1.5||!'x y'")).toEqual([
      { kind: 'name', value: 'a.value' },
      { kind: 'op', value: '>=' },
      { kind: 'num', value: -1.5 },
      { kind: 'op', value: '||' },
      { kind: 'op', value: '!' },
      { kind: 'str', value: 'x y' },
    ]);
    expect(tokenizeCondition('true false _x1')).toEqual([
      { kind: 'bool', value: true },
      { kind: 'bool', value: false },
      { kind: 'name', value: '_x1' },
    ]);
    expect(tokenizeCondition('"unterminated')).toBe('invalid');
  });
});

describe('editableProperties and visibleProperties', () => {
  const schema = {
    zeta: { order: 1 },
    alpha: { order: 1 },
    hidden: { order: 0, editable: false },
    last: {},
    first: { order: -5 },
    text: { order: 'x' },
    gone: null,
    shown: { order: 3, condition: 'alpha' },
  };
  it('orders by number, then key; unnumbered last; drops editable false and empty entries', () => {
    expect(editableProperties(schema).map(([k]) => k)).toEqual(['first', 'alpha', 'zeta', 'shown', 'last', 'text']);
  });
  it('keeps only properties whose condition passes', () => {
    expect(visibleProperties(schema, { alpha: false }).map(([k]) => k)).not.toContain('shown');
    expect(visibleProperties(schema, { alpha: 1 }).map(([k]) => k)).toContain('shown');
    expect(visibleProperties({ h: { editable: false, condition: 'true' } }, {})).toEqual([]);
  });
});

describe('propertyLabel', () => {
  it.each([
    ['k', { text: '  속도 ' }, '속도'],
    ['k', { text: '   ' }, 'k'],
    ['k', { text: 3 }, 'k'],
    ['k', undefined, 'k'],
    ['k', { text: 'ui_browse_properties_scheme_color' }, '기본 색상'],
    ['ui_browse_properties_alignment_fill', {}, '채우기'],
    ['toString', {}, 'toString'],
  ])('%s with %o → %s', (key, descriptor, label) => {
    expect(propertyLabel(key, descriptor)).toBe(label);
  });
});

describe('mergePropertyValues', () => {
  it('takes stored values over defaults and keeps stored keys the schema lost', () => {
    const merged = mergePropertyValues({ speed: { value: 1 }, color: { value: '1 1 1' }, bare: {} }, { speed: 3, old: 'x' });
    expect(merged).toEqual({ speed: 3, color: '1 1 1', old: 'x' });
    expect(Object.keys(merged)).toEqual(['speed', 'color', 'old']);
  });
  it('keeps a stored null and a default of false', () => {
    expect(mergePropertyValues({ a: { value: 2 }, b: { value: false } }, { a: null })).toEqual({ a: null, b: false });
  });
});

describe('colours', () => {
  it.each([
    ['0.2 0.4 0.8', '#3366cc'],
    ['1 0.5 0', '#ff8000'],
    ['255, 128, 0', '#ff8000'],
    [' #AABBCC ', '#aabbcc'],
    ['2 -5 300', '#0200ff'],
    ['1.001 1 1', '#ffffff'],
    ['0.5 0.5 0.5 1', '#808080'],
    ['red', '#38bdf8'],
    ['0.5 0.5', '#38bdf8'],
    ['0.5 x 0.5', '#38bdf8'],
    ['#abc', '#38bdf8'],
  ])('toHexColor(%s) → %s', (value, hex) => {
    expect(toHexColor(value)).toBe(hex);
  });
  it('falls back for non-text values and takes a given fallback', () => {
    expect(toHexColor(0.5)).toBe('#38bdf8');
    expect(toHexColor(undefined, '#000000')).toBe('#000000');
  });
  it.each([
    ['#3366cc', '0.2 0.4 0.8'],
    ['#ff8000', '1 0.502 0'],
    ['FFFFFF', '1 1 1'],
    ['#000000', '0 0 0'],
    ['#12345', '1 1 1'],
    ['##ff8000', '1 1 1'],
  ])('toUnitRgb(%s) → %s', (hex, rgb) => {
    expect(toUnitRgb(hex)).toBe(rgb);
  });
});
