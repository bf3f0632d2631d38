// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';

import { PlexaCommandError } from '../bridge/errors';
import { messageCatalogue as m } from './messages';
import { errorText, getStatus, setStatus, statusTone, subscribeStatus, type StatusKind } from './status';

describe('errorText', () => {
  it.each([
    [undefined, '알 수 없는 오류'],
    ['', '알 수 없는 오류'],
    ['undefined', '알 수 없는 오류'],
    ['유효한 wallpkg를 찾을 수 없습니다: x', '유효한 wallpkg를 찾을 수 없습니다: x'],
    [new PlexaCommandError('internal', '읽을 수 없습니다'), 'PlexaCommandError: 읽을 수 없습니다'],
  ])('of %o is %s', (value, text) => {
    expect(errorText(value)).toBe(text);
  });
});

describe('the status store', () => {
  it('notifies subscribers once per change, in order', () => {
    const order: string[] = [];
    const stopA = subscribeStatus(() => order.push('a'));
    const stopB = subscribeStatus(() => order.push('b'));
    setStatus('하나', 'progress');
    setStatus('하나', 'progress');
    setStatus('하나');
    expect(order).toEqual(['a', 'b', 'a', 'b']);
    expect(getStatus()).toEqual({ message: '하나', kind: 'info' });
    stopA();
    stopB();
    const late = vi.fn();
    setStatus('둘');
    expect(late).not.toHaveBeenCalled();
  });

  it.each<[string, StatusKind, string]>([
    [m.library.scanFailed('x'), 'info', 'error'],
    [m.library.scanFailed('x'), 'success', 'success'],
    [m.library.scanning, 'progress', 'info'],
    [m.find.none, 'info', 'error'],
    [m.selection.unsupportedPlatform('장면'), 'info', 'info'],
    [m.theme.loadFailed('x'), 'info', 'error'],
    ['레지스트리 파일 SHA-256이 일치하지 않습니다 — 차단되었습니다', 'info', 'error'],
    [m.library.loaded, 'success', 'success'],
  ])('shows %s of kind %s with the %s tone', (message, kind, tone) => {
    expect(statusTone({ message, kind })).toBe(tone);
  });
});

describe('the catalogue', () => {
  it('builds its texts from their values', () => {
    expect(m.download.progress('1.5', ' / 10.0 MB')).toBe('다운로드 중: 1.5 MB / 10.0 MB');
    expect(m.gravity.changed('숲', '맞추기')).toBe('숲 화면 맞춤을 맞추기로 바꿨습니다.');
    expect(m.displays.modeChanged('모니터별 개별 설정')).toBe("모니터 적용 방식을 '모니터별 개별 설정'(으)로 바꿨습니다.");
    expect(m.find.found(3)).toBe('영상 3개를 찾았습니다. 추가할 영상을 골라세요.');
  });
});
