// @vitest-environment node
import { describe, expect, it } from 'vitest';

import { pkg } from '../test/fake-host';
import { checkDisplays, checkPackages, checkSnapshot, checkWindowManagerReply, readWindowManagerStatus } from './shapes';

describe('record shapes', () => {
  it('keeps the named package fields, fills the optional ones and drops the rest', () => {
    const [p] = checkPackages([{ id: 'a', title: 'A', path: '/lib/a', packageType: 'video', extra: 1 }]);
    expect(p).toEqual({
      id: 'a',
      title: 'A',
      path: '/lib/a',
      previewPath: null,
      entryPath: null,
      packageType: 'video',
      gravity: null,
      platforms: [],
      hasProperties: false,
      audioResponsive: false,
      sourceKind: null,
    });
  });

  it.each([
    ['not a list', { packages: [] }],
    ['an unknown type', [pkg('a', { packageType: 'flash' })]],
    ['a numeric title', [pkg('a', { title: 3 })]],
    ['platforms that are not texts', [pkg('a', { platforms: [1] })]],
    ['one bad entry among good ones', [pkg('a'), null]],
  ])('refuses a package list with %s whole', (_name, value) => {
    expect(() => checkPackages(value)).toThrow('라이브러리 목록 형식이 올바르지 않습니다.');
  });

  it('checks displays and refuses a display without its main flag', () => {
    const display = { id: 'U', name: 'n', x: 0, y: 0, width: 10, height: 10, isMain: true, index: 0, uuid: 'x' };
    expect(checkDisplays([display])).toEqual([{ id: 'U', name: 'n', x: 0, y: 0, width: 10, height: 10, isMain: true, index: 0 }]);
    expect(() => checkDisplays([{ ...display, isMain: undefined }])).toThrow('디스플레이 목록 형식이 올바르지 않습니다.');
  });

  it('reads a snapshot and refuses a slot of the wrong shape', () => {
    const snapshot = checkSnapshot({
      displayMode: 'perDisplay',
      displays: { U: { active: '/lib/a', volume: 0.5, gravity: null } },
      volume: 1,
      muted: true,
      rules: { onBattery: 'pause' },
      unknown: 1,
    });
    expect(snapshot).toEqual({
      displayMode: 'perDisplay',
      displays: { U: { active: '/lib/a', volume: 0.5 } },
      volume: 1,
      muted: true,
      rules: { onBattery: 'pause' },
    });
    expect(() => checkSnapshot({ displayMode: 'clone', displays: { U: { volume: 'loud' } } })).toThrow(
      '배경 설정 형식이 올바르지 않습니다.',
    );
  });
});

describe('configuration control replies', () => {
  const good = { path: '/c/config.toml', text: 'a = 1', response: { ok: true, extra: 1, status: { state: 'running', x: 2 } } };

  it('keeps unknown keys of the response and the status, and reads a null status as none', () => {
    const reply = checkWindowManagerReply(good);
    expect(reply).toEqual(good);
    const none = checkWindowManagerReply({ path: '/c', response: { ok: false, status: null } });
    expect(none).toEqual({ path: '/c', response: { ok: false } });
  });

  it('counts the host nulls of listed status keys as absent', () => {
    const status = readWindowManagerStatus({ state: 'paused', config_valid: null, permissions: null, other: null });
    expect(status).toEqual({ state: 'paused', other: null });
  });

  it.each([
    ['no path', { text: 'a', response: { ok: true } }],
    ['a numeric text', { path: '/c', text: 1, response: { ok: true } }],
    ['no response', { path: '/c' }],
    ['ok not a boolean', { path: '/c', response: { ok: 'yes' } }],
    ['a numeric error', { path: '/c', response: { ok: false, error: 3 } }],
    ['saved not a boolean', { path: '/c', response: { ok: false, saved: 'y' } }],
    ['a status that is a list', { path: '/c', response: { ok: true, status: [] } }],
    ['the state starting', { path: '/c', response: { ok: true, status: { state: 'starting' } } }],
    ['enabled as text', { path: '/c', response: { ok: true, status: { enabled: 'true' } } }],
    ['a numeric config_error', { path: '/c', response: { ok: true, status: { config_error: 1 } } }],
    ['permissions as text', { path: '/c', response: { ok: true, status: { permissions: 'all' } } }],
    ['accessibility as a number', { path: '/c', response: { ok: true, status: { permissions: { accessibility: 1 } } } }],
  ])('rejects a reply with %s', (_name, value) => {
    expect(() => checkWindowManagerReply(value)).toThrow('창 관리 서비스 응답을 확인하지 못했습니다.');
  });
});
