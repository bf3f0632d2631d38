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

// The reply of the two configuration control commands. `response` and the
// status it carries keep every key, named or not; the status is read by the
// screen's own check.
export interface ConfigControlResponse<S> {
  ok: boolean;
  error?: string;
  saved?: boolean;
  status?: S;
  [key: string]: unknown;
}

export interface ConfigControlReply<S> {
  path: string;
  text?: string | null;
  response: ConfigControlResponse<S>;
}

/** `readStatus` answers the checked status, or null when it does not match. */
export function checkConfigControlReply<S>(
  value: unknown,
  readStatus: (status: unknown) => S | null,
  invalidText: string,
): ConfigControlReply<S> {
  if (!isObject(value) || typeof value.path !== 'string' || !optText(value.text)) throw new ShapeError(invalidText);
  const response = value.response;
  if (!isObject(response) || typeof response.ok !== 'boolean') throw new ShapeError(invalidText);
  if (response.error !== undefined && typeof response.error !== 'string') throw new ShapeError(invalidText);
  if (response.saved !== undefined && typeof response.saved !== 'boolean') throw new ShapeError(invalidText);
  const checked: ConfigControlResponse<S> = { ...response, ok: response.ok };
  if (response.status === undefined || response.status === null) {
    delete checked.status;
  } else {
    const status = readStatus(response.status);
    if (status === null) throw new ShapeError(invalidText);
    checked.status = status;
  }
  const reply: ConfigControlReply<S> = { path: value.path, response: checked };
  if (value.text !== undefined) reply.text = value.text;
  return reply;
}

export const WINDOW_MANAGER_REPLY_INVALID = '창 관리 서비스 응답을 확인하지 못했습니다.';

export type WindowManagerState = 'paused' | 'running' | 'blocked' | 'failed' | 'stopped';

export interface WindowManagerServiceStatus {
  enabled?: boolean;
  ready?: boolean;
  state?: WindowManagerState;
  config_valid?: boolean;
  config_error?: string;
  blocked_reason?: string;
  error?: string;
  unsupported?: boolean;
  input_monitoring_required?: boolean;
  permissions?: { accessibility?: boolean; input_monitoring?: boolean; [key: string]: unknown };
  [key: string]: unknown;
}

const WINDOW_MANAGER_KEYS = [
  'enabled', 'ready', 'state', 'config_valid', 'config_error', 'blocked_reason', 'error', 'unsupported',
  'input_monitoring_required', 'permissions',
] as const;
const WINDOW_MANAGER_STATES: readonly string[] = ['paused', 'running', 'blocked', 'failed', 'stopped'];
const absent = (v: unknown) => v === undefined || v === null;
const optBool = (v: unknown) => absent(v) || typeof v === 'boolean';

/**
 * Checks a window manager status; unknown keys are carried along. The host
 * writes null for a value it does not know, which counts as absent.
 */
export function readWindowManagerStatus(value: unknown): WindowManagerServiceStatus | null {
  if (!isObject(value)) return null;
  for (const key of ['enabled', 'ready', 'config_valid', 'unsupported', 'input_monitoring_required'])
    if (!optBool(value[key])) return null;
  for (const key of ['config_error', 'blocked_reason', 'error']) if (!optText(value[key])) return null;
  if (!absent(value.state) && !(typeof value.state === 'string' && WINDOW_MANAGER_STATES.includes(value.state))) return null;
  const permissions = value.permissions;
  if (!absent(permissions)) {
    if (!isObject(permissions) || !optBool(permissions.accessibility) || !optBool(permissions.input_monitoring)) return null;
  }
  const status: WindowManagerServiceStatus = { ...value };
  for (const key of WINDOW_MANAGER_KEYS) if (status[key] === null) delete status[key];
  return status;
}

export function checkWindowManagerReply(value: unknown): ConfigControlReply<WindowManagerServiceStatus> {
  return checkConfigControlReply(value, readWindowManagerStatus, WINDOW_MANAGER_REPLY_INVALID);
}

// The settings screen's records.
export const DESKTOP_SETTINGS_INVALID = '표시 설정 형식이 올바르지 않습니다.';
export const LOCK_SCREEN_SETTINGS_INVALID = '잠금 화면 설정 형식이 올바르지 않습니다.';
export const AUTOSTART_INVALID = '자동 실행 설정 형식이 올바르지 않습니다.';
export const BAR_SETTINGS_INVALID = '상단 바 설정 형식이 올바르지 않습니다.';

/** Kept whole (such as `syncLockScreen`) and sent back whole on every change. */
export interface DesktopSettings {
  showDockIcon: boolean;
  showMenuBarIcon: boolean;
  keyboardEnabledOnLaunch?: boolean;
  [key: string]: unknown;
}

export function checkDesktopSettings(value: unknown): DesktopSettings {
  if (
    !isObject(value) ||
    typeof value.showDockIcon !== 'boolean' ||
    typeof value.showMenuBarIcon !== 'boolean' ||
    (value.keyboardEnabledOnLaunch !== undefined && typeof value.keyboardEnabledOnLaunch !== 'boolean')
  )
    throw new ShapeError(DESKTOP_SETTINGS_INVALID);
  return { ...value } as DesktopSettings;
}

export interface LockScreenSettings {
  supported: boolean;
  enabled: boolean;
}

export function checkLockScreenSettings(value: unknown): LockScreenSettings {
  if (!isObject(value) || typeof value.supported !== 'boolean' || typeof value.enabled !== 'boolean')
    throw new ShapeError(LOCK_SCREEN_SETTINGS_INVALID);
  return { supported: value.supported, enabled: value.enabled };
}

export function checkAutostart(value: unknown): boolean {
  if (typeof value !== 'boolean') throw new ShapeError(AUTOSTART_INVALID);
  return value;
}

export const USAGE_PROVIDERS = ['codex', 'cursor', 'zai', 'gemini', 'antigravity'] as const;
export type UsageProvider = (typeof USAGE_PROVIDERS)[number];
export type BarPosition = 'automatic' | 'edges';

export interface BarSettings {
  enabled: boolean;
  showWorkspaces: boolean;
  showAppIcons: boolean;
  showCpu: boolean;
  showMemory: boolean;
  showNetwork: boolean;
  showBattery: boolean;
  showUsage: boolean;
  showFocusedApp: boolean;
  showClock: boolean;
  showMedia: boolean;
  showVolume: boolean;
  usageProviders: string[];
  clockShowDate: boolean;
  clockShowSeconds: boolean;
  clockUse24Hour: boolean;
  position: BarPosition;
  topOffset: number;
  verticalPadding: number;
}

const DEFAULT_PROVIDERS = ['codex', 'cursor', 'zai', 'antigravity'];

export const DEFAULT_BAR_SETTINGS: BarSettings = {
  enabled: true,
  showWorkspaces: true,
  showAppIcons: true,
  showCpu: true,
  showMemory: true,
  showNetwork: true,
  showBattery: true,
  showUsage: true,
  showFocusedApp: true,
  showClock: true,
  showMedia: true,
  showVolume: true,
  usageProviders: DEFAULT_PROVIDERS,
  clockShowDate: true,
  clockShowSeconds: false,
  clockUse24Hour: true,
  position: 'automatic',
  topOffset: 0,
  verticalPadding: 5,
};

const REQUIRED_BAR_FLAGS = [
  'enabled', 'showWorkspaces', 'showAppIcons', 'showCpu', 'showMemory', 'showBattery', 'showUsage', 'showClock',
  'clockShowDate', 'clockShowSeconds', 'clockUse24Hour',
] as const;
const DEFAULTED_BAR_FLAGS = ['showNetwork', 'showFocusedApp', 'showMedia', 'showVolume'] as const;

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

/** The bar's record as the panel shows it; keys not named are dropped. */
export function parseBarSettings(value: unknown): BarSettings {
  const bad = () => new ShapeError(BAR_SETTINGS_INVALID);
  if (!isObject(value)) throw bad();
  const out = { ...DEFAULT_BAR_SETTINGS };
  for (const key of REQUIRED_BAR_FLAGS) {
    if (typeof value[key] !== 'boolean') throw bad();
    out[key] = value[key] as boolean;
  }
  for (const key of DEFAULTED_BAR_FLAGS) {
    if (value[key] === undefined) continue;
    if (typeof value[key] !== 'boolean') throw bad();
    out[key] = value[key] as boolean;
  }
  if (value.position !== 'automatic' && value.position !== 'edges') throw bad();
  out.position = value.position;
  if (value.usageProviders !== undefined) {
    const list = value.usageProviders;
    if (!Array.isArray(list) || !list.every((p) => typeof p === 'string')) throw bad();
    const named = new Set(list.map((p: string) => p.toLowerCase()));
    out.usageProviders = USAGE_PROVIDERS.filter((p) => named.has(p));
  } else {
    out.usageProviders = [...DEFAULT_PROVIDERS];
  }
  for (const [key, low, high] of [
    ['topOffset', 0, 120],
    ['verticalPadding', 0, 10],
  ] as const) {
    if (value[key] === undefined) continue;
    if (!isFiniteNumber(value[key])) throw bad();
    out[key] = clamp(value[key] as number, low, high);
  }
  return out;
}
