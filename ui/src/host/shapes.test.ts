// @vitest-environment node
import { describe, expect, it } from 'vitest';

import { pkg } from '../test/fake-host';
import { checkDisplays, checkPackages, checkSnapshot } from './shapes';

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
