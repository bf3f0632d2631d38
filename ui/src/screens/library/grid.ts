// What the library grid shows: filtering, the hint line, type labels and the
// classification of failed preview playback.
import type { WallPackage } from '../../host/shapes';

export type TypeFilter = 'all' | 'video' | 'web' | 'scene' | 'audio';

export const TYPE_FILTER_OPTIONS: ReadonlyArray<{ value: TypeFilter; label: string }> = [
  { value: 'all', label: '전체 형식' },
  { value: 'video', label: '동영상' },
  { value: 'web', label: '웹 배경' },
  { value: 'scene', label: '씬 배경' },
  { value: 'audio', label: '오디오 반응' },
];

export const WORKSHOP_SCENE_KIND = 'workshop-scene';

type Filterable = Pick<WallPackage, 'id' | 'title' | 'packageType' | 'sourceKind' | 'audioResponsive'>;

function matchesType(p: Filterable, filter: TypeFilter): boolean {
  switch (filter) {
    case 'video':
      return p.packageType === 'video';
    case 'web':
      return p.packageType === 'web' && p.sourceKind !== WORKSHOP_SCENE_KIND;
    case 'scene':
      return p.packageType === 'scene' || p.sourceKind === WORKSHOP_SCENE_KIND;
    case 'audio':
      return p.audioResponsive === true;
    default:
      return true;
  }
}

/** The packages kept by the search text and the type filter, in library order. */
export function filterPackages<T extends Filterable>(packages: T[], query: string, filter: TypeFilter): T[] {
  const q = query.trim().toLowerCase();
  return packages.filter(
    (p) => (q === '' || p.title.toLowerCase().includes(q) || p.id.toLowerCase().includes(q)) && matchesType(p, filter),
  );
}

export const UNNAMED_TARGET = '선택한 모니터';
export const HINT_PER_DISPLAY = (name: string) => `배경을 누르면 『${name}』에 적용됩니다.`;
export const HINT_SPAN = '배경을 누르면 모든 모니터를 잇는 한 화면으로 적용됩니다.';
export const HINT_ALL = '배경을 누르면 모든 모니터에 적용됩니다.';
export const HINT_PREVIEW = '카드에 마우스를 올리면 미리보기가 재생됩니다.';

export function hintLine(
  displayMode: string,
  targetDisplayName: string | null,
  packages: Pick<WallPackage, 'packageType' | 'entryPath'>[],
): string {
  const first =
    displayMode === 'perDisplay' ? HINT_PER_DISPLAY(targetDisplayName ?? UNNAMED_TARGET) : displayMode === 'span' ? HINT_SPAN : HINT_ALL;
  const previews = packages.some((p) => p.packageType === 'video' && !!p.entryPath);
  return previews ? `${first} ${HINT_PREVIEW}` : first;
}

/** The type line of a card: the three known types in Korean, anything else as sent. */
export function packageTypeLabel(packageType: string): string {
  switch (packageType) {
    case 'web':
      return '웹 배경';
    case 'scene':
      return '씬 배경';
    case 'video':
      return '동영상';
    default:
      return packageType;
  }
}

export interface PreviewFailure {
  kind: 'policy' | 'unavailable';
  message: string;
}

export const PREVIEW_WARNING = 'Velmora preview playback failed';
export const PREVIEW_NETWORK = '영상 미리보기를 불러올 수 없습니다';
export const PREVIEW_UNSUPPORTED = '이 영상은 미리보기에서 재생할 수 없습니다';
export const PREVIEW_FAILED = '영상 미리보기를 재생할 수 없습니다';

/** Tells a refused autoplay (retry by hand) from a video that cannot play at all. */
export function classifyPreviewFailure(error: unknown): PreviewFailure {
  const e = (error !== null && typeof error === 'object' ? error : {}) as { code?: unknown; name?: unknown };
  const code = typeof e.code === 'number' ? e.code : null;
  const name = typeof e.name === 'string' ? e.name : code !== null ? 'MediaError' : 'UnknownError';
  console.warn(PREVIEW_WARNING, { name, code });
  if (name === 'NotAllowedError') return { kind: 'policy', message: '' };
  if (name === 'NetworkError' || (name === 'MediaError' && code === 2)) return { kind: 'unavailable', message: PREVIEW_NETWORK };
  if (name === 'NotSupportedError' || (name === 'MediaError' && (code === 3 || code === 4)))
    return { kind: 'unavailable', message: PREVIEW_UNSUPPORTED };
  return { kind: 'unavailable', message: PREVIEW_FAILED };
}
