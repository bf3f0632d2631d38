import { describe, expect, it, vi } from 'vitest';

import { classifyPreviewFailure, filterPackages, hintLine, type TypeFilter } from './grid';

const p = (id: string, title: string, packageType: string, extra: Record<string, unknown> = {}) => ({
  id,
  title,
  packageType: packageType as 'web',
  sourceKind: null as string | null,
  audioResponsive: false,
  entryPath: null as string | null,
  ...extra,
});

const LIBRARY = [
  p('forest', 'Forest Loop', 'video', { entryPath: '/lib/forest/a.mp4' }),
  p('clock', '시계', 'web', { audioResponsive: true }),
  p('we-123', 'Converted', 'web', { sourceKind: 'workshop-scene' }),
  p('unity', 'Island', 'scene'),
  p('tool', 'Tool', 'application'),
];

describe('filterPackages', () => {
  it.each<[string, TypeFilter, string[]]>([
    ['', 'all', ['forest', 'clock', 'we-123', 'unity', 'tool']],
    ['', 'video', ['forest']],
    ['', 'web', ['clock']], // the converted scene is not a web page here
    ['', 'scene', ['we-123', 'unity']],
    ['', 'audio', ['clock']],
    ['  FOREST ', 'all', ['forest']],
    ['we-', 'all', ['we-123']], // matched by id, not title
    ['시', 'all', ['clock']],
    ['loop', 'web', []],
  ])('query %j with %s keeps %j in library order', (query, filter, ids) => {
    expect(filterPackages(LIBRARY, query, filter).map((x) => x.id)).toEqual(ids);
  });
});

describe('hintLine', () => {
  it.each([
    ['perDisplay', '스튜디오', '배경을 누르면 『스튜디오』에 적용됩니다.'],
    ['perDisplay', null, '배경을 누르면 『선택한 모니터』에 적용됩니다.'],
    ['span', null, '배경을 누르면 모든 모니터를 잇는 한 화면으로 적용됩니다.'],
    ['clone', '무시됨', '배경을 누르면 모든 모니터에 적용됩니다.'],
  ])('%s with target %j', (mode, name, first) => {
    expect(hintLine(mode, name, LIBRARY.slice(1))).toBe(first);
    expect(hintLine(mode, name, LIBRARY)).toBe(`${first} 카드에 마우스를 올리면 미리보기가 재생됩니다.`);
  });
  it('mentions previews only for a video with a content file', () => {
    expect(hintLine('clone', null, [p('v', 'v', 'video', { entryPath: '' })])).toBe('배경을 누르면 모든 모니터에 적용됩니다.');
  });
});

describe('classifyPreviewFailure', () => {
  it.each([
    [{ name: 'NotAllowedError' }, 'policy', ''],
    [{ name: 'NetworkError' }, 'unavailable', '영상 미리보기를 불러올 수 없습니다'],
    [{ code: 2 }, 'unavailable', '영상 미리보기를 불러올 수 없습니다'],
    [{ name: 'NotSupportedError' }, 'unavailable', '이 영상은 미리보기에서 재생할 수 없습니다'],
    [{ code: 3 }, 'unavailable', '이 영상은 미리보기에서 재생할 수 없습니다'],
    [{ code: 4 }, 'unavailable', '이 영상은 미리보기에서 재생할 수 없습니다'],
    [{ code: 1 }, 'unavailable', '영상 미리보기를 재생할 수 없습니다'],
    [{ name: 'AbortError', code: 2 }, 'unavailable', '영상 미리보기를 재생할 수 없습니다'],
    [null, 'unavailable', '영상 미리보기를 재생할 수 없습니다'],
  ])('%o → %s', (error, kind, message) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    expect(classifyPreviewFailure(error)).toEqual({ kind, message });
    expect(warn).toHaveBeenCalledWith('Velmora preview playback failed', expect.objectContaining({ name: expect.any(String) }));
  });
});
