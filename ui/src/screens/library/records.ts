// Shapes of the host records the library panels read. A record that does not
// match is rejected whole (ShapeError with the panel's Korean text); keys the
// page does not name are dropped.
import type { SavePlaylistInput } from '../../host/commands';
import { ShapeError } from '../../host/shapes';
import type { PropertySchema, PropertyValues } from './property-schema';

export const VIDEO_LIST_INVALID = '영상 목록 형식이 올바르지 않습니다.';
export const PLAYLIST_LIST_INVALID = '플레이리스트 형식이 올바르지 않습니다.';
export const WORKSHOP_LIST_INVALID = 'Workshop 항목 형식이 올바르지 않습니다.';
export const PROPERTIES_INVALID = '배경 속성 형식이 올바르지 않습니다.';
export const PRESET_LIST_INVALID = '프리셋 목록 형식이 올바르지 않습니다.';

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => v !== null && typeof v === 'object' && !Array.isArray(v);
const isCount = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v >= 0;
const absent = (v: unknown) => v === undefined || v === null;

function listOf<T>(value: unknown, message: string, read: (item: unknown) => T | null): T[] {
  if (!Array.isArray(value)) throw new ShapeError(message);
  return value.map((item) => {
    const record = read(item);
    if (record === null) throw new ShapeError(message);
    return record;
  });
}

export interface VideoFile {
  path: string;
  title: string;
  sizeBytes: number;
  modifiedMs: number;
}

// The host writes the two numbers in snake_case; the camelCase spelling is read too.
export function checkVideoFiles(value: unknown): VideoFile[] {
  return listOf(value, VIDEO_LIST_INVALID, (v) => {
    if (!isObject(v) || typeof v.path !== 'string' || typeof v.title !== 'string') return null;
    const size = v.sizeBytes ?? v.size_bytes;
    const modified = v.modifiedMs ?? v.modified_ms;
    if (!isCount(size) || !(absent(modified) || isCount(modified))) return null;
    return { path: v.path, title: v.title, sizeBytes: size, modifiedMs: (modified as number | null | undefined) ?? 0 };
  });
}

/** A saved playlist: what the editor saves, with the id the host gave it. */
export interface Playlist extends Omit<SavePlaylistInput, 'id'> {
  id: string;
}

export function checkPlaylists(value: unknown): Playlist[] {
  return listOf(value, PLAYLIST_LIST_INVALID, (v) => {
    if (!isObject(v) || typeof v.id !== 'string' || typeof v.name !== 'string') return null;
    const { items, order, intervalMinutes, displayId, active } = v;
    if (!(absent(items) || (Array.isArray(items) && items.every((i) => typeof i === 'string')))) return null;
    if (!(absent(order) || typeof order === 'string')) return null;
    if (!(absent(intervalMinutes) || isCount(intervalMinutes))) return null;
    if (!(absent(displayId) || typeof displayId === 'string')) return null;
    if (!(absent(active) || typeof active === 'boolean')) return null;
    return {
      id: v.id,
      name: v.name,
      items: (items as string[] | null | undefined) ?? [],
      order: (order as string | null | undefined) ?? 'sequential',
      intervalMinutes: (intervalMinutes as number | null | undefined) ?? 0,
      displayId: (displayId as string | null | undefined) ?? null,
      active: active === true,
    };
  });
}

export interface WorkshopItem {
  dirPath: string;
  title: string;
  rawType: string;
  status: string;
  compatibilityNote: string;
  previewDataUrl: string | null;
  audioResponsive: boolean;
  hasProperties: boolean;
  importedId: string | null;
}

export function checkWorkshopItems(value: unknown): WorkshopItem[] {
  return listOf(value, WORKSHOP_LIST_INVALID, (v) => {
    if (!isObject(v)) return null;
    const { dirPath, title, rawType, status, compatibilityNote, previewDataUrl, audioResponsive, hasProperties, importedId } = v;
    if (typeof dirPath !== 'string' || typeof title !== 'string' || typeof rawType !== 'string' || typeof status !== 'string')
      return null;
    if (!(absent(compatibilityNote) || typeof compatibilityNote === 'string')) return null;
    if (!(absent(previewDataUrl) || typeof previewDataUrl === 'string')) return null;
    if (!(absent(importedId) || typeof importedId === 'string')) return null;
    if (!(absent(audioResponsive) || typeof audioResponsive === 'boolean')) return null;
    if (!(absent(hasProperties) || typeof hasProperties === 'boolean')) return null;
    return {
      dirPath,
      title,
      rawType,
      status,
      compatibilityNote: (compatibilityNote as string | null | undefined) ?? '',
      previewDataUrl: (previewDataUrl as string | null | undefined) || null,
      audioResponsive: audioResponsive === true,
      hasProperties: hasProperties === true,
      importedId: (importedId as string | null | undefined) ?? null,
    };
  });
}

export interface WallpaperPreset {
  id: string;
  name: string;
}

export function checkPresets(value: unknown): WallpaperPreset[] {
  return listOf(value, PRESET_LIST_INVALID, (v) =>
    isObject(v) && typeof v.id === 'string' && typeof v.name === 'string' ? { id: v.id, name: v.name } : null,
  );
}

export interface WallpaperPropertiesView {
  schema: PropertySchema;
  values: PropertyValues;
  presets: WallpaperPreset[];
}

export function checkPropertiesView(value: unknown): WallpaperPropertiesView {
  if (!isObject(value)) throw new ShapeError(PROPERTIES_INVALID);
  const { schema, values, presets } = value;
  if (!(absent(schema) || isObject(schema)) || !(absent(values) || isObject(values))) throw new ShapeError(PROPERTIES_INVALID);
  if (isObject(schema) && !Object.values(schema).every((d) => absent(d) || isObject(d))) throw new ShapeError(PROPERTIES_INVALID);
  return {
    schema: (schema as PropertySchema | null | undefined) ?? {},
    values: (values as PropertyValues | null | undefined) ?? {},
    presets: Array.isArray(presets) ? checkPresets(presets) : [],
  };
}
