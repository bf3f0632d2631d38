// Fixed shapes of the records the page reads from the host. A record that
// does not match is rejected whole with a Korean message; plain records drop
// keys they do not name.

export class ShapeError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'Error';
  }
}

export const PACKAGE_LIST_INVALID = '라이브러리 목록 형식이 올바르지 않습니다.';
export const DISPLAY_LIST_INVALID = '디스플레이 목록 형식이 올바르지 않습니다.';
export const CONFIG_INVALID = '배경 설정 형식이 올바르지 않습니다.';

type Obj = Record<string, unknown>;

const isObject = (v: unknown): v is Obj => v !== null && typeof v === 'object' && !Array.isArray(v);
const isFiniteNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const optText = (v: unknown): v is string | null | undefined => v === undefined || v === null || typeof v === 'string';

export type PackageType = 'web' | 'video' | 'scene';

export interface WallPackage {
  id: string;
  title: string;
  path: string;
  previewPath: string | null;
  entryPath: string | null;
  packageType: PackageType;
  gravity: string | null;
  platforms: string[];
  hasProperties: boolean;
  audioResponsive: boolean;
  sourceKind: string | null;
}

function readPackage(v: unknown): WallPackage | null {
  if (!isObject(v)) return null;
  const { id, title, path, previewPath, entryPath, packageType, gravity, platforms, hasProperties, audioResponsive, sourceKind } = v;
  if (typeof id !== 'string' || typeof title !== 'string' || typeof path !== 'string') return null;
  if (packageType !== 'web' && packageType !== 'video' && packageType !== 'scene') return null;
  if (!optText(previewPath) || !optText(entryPath) || !optText(gravity) || !optText(sourceKind)) return null;
  if (platforms !== undefined && platforms !== null && !(Array.isArray(platforms) && platforms.every((p) => typeof p === 'string')))
    return null;
  if (hasProperties !== undefined && typeof hasProperties !== 'boolean') return null;
  if (audioResponsive !== undefined && typeof audioResponsive !== 'boolean') return null;
  return {
    id,
    title,
    path,
    previewPath: previewPath ?? null,
    entryPath: entryPath ?? null,
    packageType,
    gravity: gravity ?? null,
    platforms: (platforms as string[] | null | undefined) ?? [],
    hasProperties: hasProperties === true,
    audioResponsive: audioResponsive === true,
    sourceKind: sourceKind ?? null,
  };
}

export function checkPackages(value: unknown): WallPackage[] {
  if (!Array.isArray(value)) throw new ShapeError(PACKAGE_LIST_INVALID);
  return value.map((item) => {
    const p = readPackage(item);
    if (!p) throw new ShapeError(PACKAGE_LIST_INVALID);
    return p;
  });
}

export interface Display {
  id: string;
  name: string;
  x: number;
  y: number;
  width: number;
  height: number;
  isMain: boolean;
  index: number;
}

export function checkDisplays(value: unknown): Display[] {
  if (!Array.isArray(value)) throw new ShapeError(DISPLAY_LIST_INVALID);
  return value.map((d) => {
    if (!isObject(d)) throw new ShapeError(DISPLAY_LIST_INVALID);
    const { id, name, x, y, width, height, isMain, index } = d;
    if (
      typeof id !== 'string' ||
      typeof name !== 'string' ||
      ![x, y, width, height, index].every(isFiniteNumber) ||
      typeof isMain !== 'boolean'
    )
      throw new ShapeError(DISPLAY_LIST_INVALID);
    return { id, name, x, y, width, height, isMain, index } as Display;
  });
}

export interface DisplaySlotConfig {
  active?: string;
  gravity?: string;
  volume?: number;
  playbackRate?: number;
  fpsLimit?: number;
  properties?: Obj;
}

export interface WallpaperConfigSnapshot {
  displayMode: string;
  displays: Record<string, DisplaySlotConfig>;
  volume?: number;
  muted?: boolean;
  playbackRate?: number;
  fpsLimit?: number;
  audioVisualizer?: boolean;
  properties?: Obj;
  rules?: unknown;
}

function readSlot(v: unknown): DisplaySlotConfig | null {
  if (!isObject(v)) return null;
  const slot: DisplaySlotConfig = {};
  for (const key of ['active', 'gravity'] as const) {
    const value = v[key];
    if (value === undefined || value === null) continue;
    if (typeof value !== 'string') return null;
    slot[key] = value;
  }
  for (const key of ['volume', 'playbackRate', 'fpsLimit'] as const) {
    const value = v[key];
    if (value === undefined || value === null) continue;
    if (!isFiniteNumber(value)) return null;
    slot[key] = value;
  }
  if (v.properties !== undefined && v.properties !== null) {
    if (!isObject(v.properties)) return null;
    slot.properties = v.properties;
  }
  return slot;
}

/** A snapshot is taken only when it is an object with a `displayMode` key. */
export function isSnapshot(value: unknown): value is Obj & { displayMode: unknown } {
  return isObject(value) && 'displayMode' in value;
}

export function checkSnapshot(value: unknown): WallpaperConfigSnapshot {
  if (!isSnapshot(value) || typeof value.displayMode !== 'string') throw new ShapeError(CONFIG_INVALID);
  const displays: Record<string, DisplaySlotConfig> = {};
  if (value.displays !== undefined && value.displays !== null) {
    if (!isObject(value.displays)) throw new ShapeError(CONFIG_INVALID);
    for (const [id, raw] of Object.entries(value.displays)) {
      const slot = readSlot(raw);
      if (!slot) throw new ShapeError(CONFIG_INVALID);
      displays[id] = slot;
    }
  }
  const out: WallpaperConfigSnapshot = { displayMode: value.displayMode, displays };
  for (const key of ['volume', 'playbackRate', 'fpsLimit'] as const) if (isFiniteNumber(value[key])) out[key] = value[key] as number;
  for (const key of ['muted', 'audioVisualizer'] as const) if (typeof value[key] === 'boolean') out[key] = value[key] as boolean;
  if (isObject(value.properties)) out.properties = value.properties;
  if ('rules' in value) out.rules = value.rules;
  return out;
}
