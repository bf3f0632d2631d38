// @vitest-environment node
import { describe, expect, it } from 'vitest';

import { fitDisplayMap, gravityLabel, isGravity, isUnsupportedScene, splitDisplayName } from './values';

describe('display names', () => {
  it.each([
    ['메인 디스플레이 (1920×1080)', '메인 디스플레이', '1920×1080'],
    ['디스플레이 2 ( 2560×1440 )  ', '디스플레이 2', '2560×1440'],
    ['(1920×1080)', '(1920×1080)', '1920×1080'],
    ['Studio Display', 'Studio Display', null],
    ['디스플레이 (1920x1080)', '디스플레이 (1920x1080)', null],
  ])('%s', (name, shortName, resolution) => {
    expect(splitDisplayName(name)).toEqual({ shortName, resolution });
  });
});

describe('the display map', () => {
  it('fits two side-by-side displays flush into the box', () => {
    const map = fitDisplayMap([
      { id: 'A', name: 'a', x: 0, y: 0, w: 1920, h: 1080 },
      { id: 'B', name: 'b', x: 1920, y: 0, w: 1920, h: 1080 },
    ]);
    expect(map).toEqual({
      screens: [
        { id: 'A', name: 'a', rect: { x: 0, y: 0, w: 280, h: 158 } },
        { id: 'B', name: 'b', rect: { x: 280, y: 0, w: 280, h: 158 } },
      ],
      width: 560,
      height: 158,
    });
  });

  it('keeps neighbours flush at odd scales and handles offsets and empty input', () => {
    const map = fitDisplayMap(
      [
        { id: 'A', name: 'a', x: -1000, y: 100, w: 1000, h: 700 },
        { id: 'B', name: 'b', x: 0, y: 0, w: 1333, h: 900 },
      ],
      { width: 97, height: 50 },
    );
    const [a, b] = map.screens;
    expect(a.rect.x + a.rect.w).toBe(b.rect.x);
    expect(Math.min(a.rect.y, b.rect.y)).toBe(0);
    expect(fitDisplayMap([])).toEqual({ screens: [], width: 0, height: 0 });
  });
});

describe('packages and gravity', () => {
  it.each([
    [{ packageType: 'scene' as const, platforms: [] }, false],
    [{ packageType: 'scene' as const, platforms: ['windows'] }, true],
    [{ packageType: 'scene' as const, platforms: ['windows', 'macos'] }, false],
    [{ packageType: 'web' as const, platforms: ['windows'] }, false],
  ])('unsupported scene %o is %s', (pkg, unsupported) => {
    expect(isUnsupportedScene(pkg)).toBe(unsupported);
  });

  it('knows the three gravity values and their labels', () => {
    expect(['cover', 'contain', 'stretch', 'fill', null].map(isGravity)).toEqual([true, true, true, false, false]);
    expect(gravityLabel('contain')).toBe('맞추기');
    expect(gravityLabel('fill')).toBe('fill');
  });
});
