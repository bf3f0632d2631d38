// @vitest-environment node
import { describe, expect, it } from 'vitest';

import { CancelledError, ErrorCode, PlexaCommandError, TimeoutError, normalizeError, parseErrorText } from './errors';

describe('normalizeError', () => {
  const cases: { name: string; value: unknown; type: abstract new (...args: never[]) => PlexaCommandError; code: string; message: string; retryable: boolean }[] = [
    {
      name: 'host record keeps code, message and retryable',
      value: { code: 'command.invalid_args', message: 'bad input', retryable: false },
      type: PlexaCommandError,
      code: 'command.invalid_args',
      message: 'bad input',
      retryable: false,
    },
    {
      name: 'timeout record becomes a TimeoutError',
      value: { code: 'transport.timeout', message: 'slow host', retryable: true },
      type: TimeoutError,
      code: 'transport.timeout',
      message: 'slow host',
      retryable: true,
    },
    {
      name: 'cancelled record becomes a CancelledError',
      value: { code: 'cancelled', message: 'stopped' },
      type: CancelledError,
      code: 'cancelled',
      message: 'stopped',
      retryable: true,
    },
    {
      name: 'record without retryable takes the code rule',
      value: { code: 'transport.error', message: 'reset' },
      type: PlexaCommandError,
      code: 'transport.error',
      message: 'reset',
      retryable: true,
    },
    {
      name: 'lower-case code and message in a text',
      value: 'internal: 라이브러리 폴더를 읽을 수 없습니다',
      type: PlexaCommandError,
      code: 'internal',
      message: '라이브러리 폴더를 읽을 수 없습니다',
      retryable: false,
    },
    {
      name: 'capitalised prefix in a string is unknown with the whole text',
      value: 'Command plexa_contract_hash not found: x',
      type: PlexaCommandError,
      code: 'unknown',
      message: 'Command plexa_contract_hash not found: x',
      retryable: false,
    },
    {
      name: 'capitalised prefix in an Error stays invoke.failed',
      value: new Error('Bad: thing'),
      type: PlexaCommandError,
      code: 'invoke.failed',
      message: 'Bad: thing',
      retryable: false,
    },
    {
      name: 'JSON text whose message is not a string is not a record',
      value: '{"code":"internal","message":3}',
      type: PlexaCommandError,
      code: 'unknown',
      message: '{"code":"internal","message":3}',
      retryable: false,
    },
    {
      name: 'plain Korean failure text',
      value: '선택된 배경화면이 없습니다',
      type: PlexaCommandError,
      code: 'unknown',
      message: '선택된 배경화면이 없습니다',
      retryable: false,
    },
    { name: 'a number', value: 42, type: PlexaCommandError, code: 'unknown', message: '42', retryable: false },
  ];

  it.each(cases)('$name', ({ value, type, code, message, retryable }) => {
    const error = normalizeError(value);
    expect(error).toBeInstanceOf(type);
    expect(error.code).toBe(code);
    expect(error.message).toBe(message);
    expect(error.retryable).toBe(retryable);
  });

  it('returns a bridge error unchanged and keeps the names of the subclasses', () => {
    const original = new TimeoutError();
    expect(normalizeError(original)).toBe(original);
    expect(original.name).toBe('TimeoutError');
    expect(original.message).toBe('command timed out');
    expect(new CancelledError().message).toBe('command cancelled');
    expect(String(new PlexaCommandError('x.y', 'm'))).toBe('PlexaCommandError: m');
  });

  it('keeps the stack and cause of a thrown error', () => {
    const thrown = new Error('internal: broken');
    const error = normalizeError(thrown);
    expect(error.code).toBe(ErrorCode.Internal);
    expect(error.cause).toBe(thrown);
    expect(error.stack).toBe(thrown.stack);
  });

  it('reads a missing text as the default failure', () => {
    expect(parseErrorText(undefined)).toEqual({ code: 'invoke.failed', message: 'Plexa invoke failed', retryable: false });
  });
});
