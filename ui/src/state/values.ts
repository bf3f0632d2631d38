// Small shared functions for gravity values, display modes and display names.
import type { AppearanceMode } from '../host/commands';
import type { WallPackage } from '../host/shapes';

export type Gravity = 'cover' | 'contain' | 'stretch';

export const gravityOptions: ReadonlyArray<{ value: Gravity; label: string }> = [
  { value: 'cover', label: '채우기' },
  { value: 'contain', label: '맞추기' },
  { value: 'stretch', label: '늘이기' },
];

export function isGravity(value: unknown): value is Gravity {
  return typeof value === 'string' && gravityOptions.some((o) => o.value === value);
}

export function gravityLabel(value: string): string {
  return gravityOptions.find((o) => o.value === value)?.label ?? value;
}

export const displayModeLabels: Record<string, string> = {
  clone: '모든 모니터 동일',
  perDisplay: '모니터별 개별 설정',
  span: '모니터 가로 확장',
};

export function isAppearanceMode(value: unknown): value is AppearanceMode {
  return value === 'system' || value === 'light' || value === 'dark';
}

/** A scene built for other platforms only. */
export function isUnsupportedScene(pkg: Pick<WallPackage, 'packageType' | 'platforms'>): boolean {
  return pkg.packageType === 'scene' && pkg.platforms.length > 0 && !pkg.platforms.includes('macos');
}

const RESOLUTION_SUFFIX = /^(.*?)\s*\(\s*(\d+×\d+)\s*\)\s*$/su;

/** "메인 디스플레이 (1920×1080)" → the name before the resolution and the resolution. */
export function splitDisplayName(name: string): { shortName: string; resolution: string | null } {
  const match = RESOLUTION_SUFFIX.exec(name);
  if (!match) return { shortName: name, resolution: null };
  const before = match[1].trim();
  return { shortName: before === '' ? name : before, resolution: match[2] };
}

export interface DisplayRect {
  id: string;
  name: string;
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface DisplayMap {
  screens: { id: string; name: string; rect: { x: number; y: number; w: number; h: number } }[];
  width: number;
  height: number;
}

/** Fits display rectangles into a box, keeping neighbours flush. */
export function fitDisplayMap(rects: DisplayRect[], box: { width: number; height: number } = { width: 560, height: 200 }): DisplayMap {
  if (rects.length === 0) return { screens: [], width: 0, height: 0 };
  const left = Math.min(...rects.map((r) => r.x));
  const top = Math.min(...rects.map((r) => r.y));
  const right = Math.max(...rects.map((r) => r.x + r.w));
  const bottom = Math.max(...rects.map((r) => r.y + r.h));
  const unionW = Math.max(1, right - left);
  const unionH = Math.max(1, bottom - top);
  const scale = Math.min(box.width / unionW, box.height / unionH);
  const screens = rects.map((r) => {
    const x = Math.round((r.x - left) * scale);
    const y = Math.round((r.y - top) * scale);
    const w = Math.round((r.x - left + r.w) * scale) - x;
    const h = Math.round((r.y - top + r.h) * scale) - y;
    return { id: r.id, name: r.name, rect: { x, y, w, h } };
  });
  return { screens, width: Math.round((right - left) * scale), height: Math.round((bottom - top) * scale) };
}
