import { describe, expect, it } from 'vitest';

import { keymapErrorText } from './keyboard-status';

describe('keymapErrorText', () => {
  it.each([
    [
      'the report of a refused keymap gives only its error',
      '설정 오류: {"accessibility":true,"config_path":"/s/keyboard/.tmpNwEQj6","config_valid":false,"error":"Unknown key in chord: caps+pageup","input_monitoring":true}',
      { text: '설정 오류: Unknown key in chord: caps+pageup', line: null },
    ],
    [
      'a syntax error keeps its place and gives its line',
      '설정 오류: {"config_path":"/tmp/x","config_valid":false,"error":"TOML parse error: Error while parsing table header: expected \']\' (at line 1, column 8)"}',
      { text: "설정 오류: TOML parse error: Error while parsing table header: expected ']' (at line 1, column 8)", line: 1 },
    ],
    [
      'a report without a reason',
      '설정 오류: {"config_valid":true,"b":1}',
      { text: '설정 오류: 설정 검사 응답 오류', line: null },
    ],
    ['any other text stays as it came', '다른 곳에서 설정이 바뀌었습니다.', { text: '다른 곳에서 설정이 바뀌었습니다.', line: null }],
    ['a text that only looks like a report', '설정 오류: {not json', { text: '설정 오류: {not json', line: null }],
  ])('%s', (_, error, shown) => {
    expect(keymapErrorText(error)).toEqual(shown);
  });
});
