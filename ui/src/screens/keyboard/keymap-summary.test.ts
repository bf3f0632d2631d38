import { describe, expect, it } from 'vitest';

import { formatChord, formatKeyName, formatKeymapAction, parseKeymapSummary } from './keymap-summary';

const rules = (text: string) => parseKeymapSummary(text).rules.map((r) => [r.table, r.chord, r.action]);

describe('parseKeymapSummary', () => {
  it('reads the tap, the language-switch key and the rules of both keymap tables', () => {
    const summary = parseKeymapSummary(
      [
        'version = 1',
        '[caps]',
        'tap = "language"',
        '[macos]',
        'language_switch = "f18"',
        '[keymap]',
        '"caps+h" = "key:left"',
        '[macos.keymap]',
        '"caps+t" = "command:open -a Terminal"',
        '[macos.commands]',
        'term = "open"',
      ].join('\n'),
    );
    expect(summary).toMatchObject({ tapLabel: '한/영 전환', languageSwitch: 'f18', unreadable: 0 });
    const shown = summary.rules.map(({ table, chord, action, chordText, actionText }) => ({ table, chord, action, chordText, actionText }));
    expect(shown).toEqual([
      { table: 'keymap', chord: 'caps+h', action: 'key:left', chordText: 'Caps + H', actionText: '←' },
      {
        table: 'macos',
        chord: 'caps+t',
        action: 'command:open -a Terminal',
        chordText: 'Caps + T',
        actionText: '명령 실행 (open -a Terminal)',
      },
    ]);
  });

  it.each([
    ['language', '한/영 전환'],
    ['none', '아무 동작 없음'],
    ['escape', 'escape'],
  ])('shows the tap %s as %s', (tap, label) => {
    expect(parseKeymapSummary(`[caps]\ntap = ${tap}`).tapLabel).toBe(label);
  });

  it('lets a later tap line win and ignores other keys of the tables it reads', () => {
    const summary = parseKeymapSummary('[caps]\ntap = "none"\ndelay = 200\ntap = "language"\n[macos]\nother = 1');
    expect(summary).toEqual({ tapLabel: '한/영 전환', languageSwitch: null, rules: [], unreadable: 0 });
  });

  it.each([
    ['lines before any header', '"caps+h" = "key:left"\nnot a key line', [], 0],
    ['a table it does not read', '[other]\n"caps+h" = "key:left"\nnot a key line\na.b = 1', [], 0],
    ['an array of tables, which is no header', '[keymap]\n[[x]]\n"caps+h" = "key:left"', [['keymap', 'caps+h', 'key:left']], 1],
    ['a dotted key in keymap', '[keymap]\na.b = 1', [], 1],
    ['a header with blanks and a comment', '[ keymap ]  # common\n"caps+j" = key:down # move', [['keymap', 'caps+j', 'key:down']], 0],
    ['comments and blank lines', '[keymap]\n\n   # caps+h = "x"\n\t\n"caps+k" = "key:up"', [['keymap', 'caps+k', 'key:up']], 0],
    ['CRLF line ends', '[keymap]\r\n"caps+h" = "key:left"\r\n"caps+l" = "key:right"\r\n', [['keymap', 'caps+h', 'key:left'], ['keymap', 'caps+l', 'key:right']], 0],
    ['a header that closes the read tables', '[keymap]\n"caps+h" = x\n[window]\n"caps+l" = y', [['keymap', 'caps+h', 'x']], 0],
  ] as const)('%s', (_name, text, expected, unreadable) => {
    expect(rules(text)).toEqual(expected);
    expect(parseKeymapSummary(text).unreadable).toBe(unreadable);
  });

  it.each([
    ['"caps+\\"" = "key:\\\\"', 'caps+"', 'key:\\'],
    ["'caps+\\' = 'a\\b'", 'caps+\\', 'a\\b'],
    ['"a\\b" = "x\\ny"', 'ab', 'xny'],
    ['"caps + h"="native"', 'caps + h', 'native'],
    ['"caps+h" = \'text # not a comment\'  # a comment', 'caps+h', 'text # not a comment'],
    ['caps_h-2 = key:f2', 'caps_h-2', 'key:f2'],
  ])('reads the quoted key line %s', (line, chord, action) => {
    expect(rules(`[keymap]\n${line}`)).toEqual([['keymap', chord, action]]);
  });

  it.each([
    '"caps+h"',
    'caps+h = "key:left"',
    '"caps+h" =',
    '= "x"',
    '"caps+h" = "unterminated',
    '"caps+h" = "x" trailing',
    '"caps+h" = two words',
    '"caps+h = "x"',
    '[]',
  ])('counts %s as unreadable in keymap', (line) => {
    const summary = parseKeymapSummary(`[keymap]\n${line}\n"caps+j" = key:down`);
    expect(summary.unreadable).toBe(1);
    expect(summary.rules.map((r) => r.chord)).toEqual(['caps+j']);
  });

  it('reads an empty file as nothing', () => {
    expect(parseKeymapSummary('')).toEqual({ tapLabel: null, languageSwitch: null, rules: [], unreadable: 0 });
  });
});

describe('formatKeyName', () => {
  it.each([
    [['caps', 'CAPS'], 'Caps'],
    [['cmd', 'command', 'Cmd'], '⌘'],
    [['ctrl', 'control'], '⌃'],
    [['alt', 'option', 'opt'], '⌥'],
    [['shift'], '⇧'],
    [['fn', 'FN'], 'fn'],
    [['super', 'win', 'meta'], '❖'],
    [['left'], '←'],
    [['right'], '→'],
    [['up'], '↑'],
    [['down'], '↓'],
    [['space'], 'Space'],
    [['enter', 'return'], '↵'],
    [['escape', 'esc'], 'esc'],
    [['grave'], '`'],
    [['tab'], '⇥'],
    [['delete', 'backspace'], '⌫'],
    [['forwarddelete'], '⌦'],
    [['home'], '↖'],
    [['end'], '↘'],
    [['pageup'], '⇞'],
    [['pagedown'], '⇟'],
    [['minus', 'dash'], '-'],
    [['equal'], '='],
    [['comma'], ','],
    [['period'], '.'],
    [['slash'], '/'],
    [['semicolon'], ';'],
    [['quote'], "'"],
    [['bracketleft'], '['],
    [['bracketright'], ']'],
    [['backslash'], '\\'],
    [['f5'], 'F5'],
    [['F12', 'f12'], 'F12'],
    [['h'], 'H'],
    [['1'], '1'],
    [['f123'], 'f123'],
    [['numpad'], 'numpad'],
    [[''], ''],
  ])('shows %j as %s', (names, shown) => {
    for (const name of names) expect(formatKeyName(name)).toBe(shown);
  });

  it('does not take names from the object prototype', () => {
    expect(formatKeyName('constructor')).toBe('constructor');
  });
});

describe('chords and actions', () => {
  it.each([
    ['caps+h', 'Caps + H'],
    ['cmd+shift+left', '⌘ + ⇧ + ←'],
    ['f12', 'F12'],
    ['ctrl+bracketleft', '⌃ + ['],
  ])('shows the chord %s as %s', (chord, shown) => {
    expect(formatChord(chord)).toBe(shown);
  });

  it.each([
    ['native', '기본 동작 그대로'],
    ['english', '영어로 전환하고 통과'],
    ['key:cmd+c', '⌘ + C'],
    ['command:open -a Terminal', '명령 실행 (open -a Terminal)'],
    ['app:Safari', 'app:Safari'],
    ['key:', 'key:'],
  ])('shows the action %s as %s', (action, shown) => {
    expect(formatKeymapAction(action)).toBe(shown);
  });
});

describe('what the remapper refuses', () => {
  it.each([
    ['caps+h', 'key:left', null],
    ['caps+u', 'key:pageup', 'Unknown key in chord: pageup'],
    ['caps+pageup', 'native', 'Unknown key in chord: caps+pageup'],
    ['command+h', 'native', 'Invalid or duplicate modifier: command+h'],
    ['caps+caps+h', 'native', 'Invalid or duplicate modifier: caps+caps+h'],
    ['caps+c', 'key:caps+c', 'Invalid or duplicate modifier: caps+c'],
    ['caps+1', 'workspace:10', null],
    ['caps+2', 'workspace:11', 'Unsupported macOS action: workspace:11'],
    ['caps+3', 'focus::left', null],
    ['caps+4', 'launch:', 'Unsupported macOS action: launch:'],
    ['caps+f18', 'command:open -a Terminal', null],
  ])('%s = %s is refused with %s', (chord, action, refusal) => {
    const [rule] = parseKeymapSummary(`[keymap]\n"${chord}" = "${action}"\n`).rules;
    expect(rule.refusal).toBe(refusal);
  });

  it('names a refused key as written, not with a symbol the remapper would not send', () => {
    const [refused, taken] = parseKeymapSummary('[keymap]\n"caps+u" = "key:pageup"\n"caps+i" = "key:up"\n').rules;
    expect([refused.chordText, refused.actionText]).toEqual(['Caps + U', 'key:pageup']);
    expect([taken.chordText, taken.actionText]).toEqual(['Caps + I', '↑']);
  });
});
