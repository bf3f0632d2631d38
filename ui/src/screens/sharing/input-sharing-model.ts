// The page's mirror of the host's input-sharing service: the records it
// accepts, the texts it shows, and one external store per keyboard screen
// that merges replies and pushed statuses in revision order.
import { useEffect, useState, useSyncExternalStore } from 'react';

import { HostEvent, type InputSharingInput, inputSharingControl } from '../../host/commands';
import { listen } from '../../shell/shell';

// ---- records ----

export type Edge = 'left' | 'right' | 'top' | 'bottom';
export type SharingState = 'stopped' | 'connecting' | 'local' | 'acquiring' | 'remote' | 'returning' | 'failed';
export type DeviceState = 'device' | 'offline' | 'unauthorized';

export const inputSharingErrorTexts = {
  invalid_command: '공유 요청을 처리하지 못했습니다. 상태를 새로고침하세요.',
  record_too_large: '공유 응답을 확인하지 못했습니다. 공유를 중지하고 다시 시도하세요.',
  invalid_serial: 'Android 기기를 다시 선택하세요.',
  adb_missing: 'Android SDK platform-tools의 ADB를 설치한 뒤 새로고침하세요.',
  device_missing: '선택한 Android 기기를 연결하고 새로고침하세요.',
  device_unauthorized: 'Android에서 USB 디버깅 연결을 허용한 뒤 새로고침하세요.',
  device_offline: 'Android 기기가 오프라인입니다. 연결을 확인하고 새로고침하세요.',
  invalid_resource: '공유 구성 파일을 확인하지 못했습니다. Velmora를 다시 설치하세요.',
  hash_mismatch: '공유 구성 파일이 일치하지 않습니다. Velmora를 다시 설치하세요.',
  invalid_display: 'Mac 화면과 Android의 단일 화면을 다시 선택하세요.',
  unsupported_backend: '이 Android 기기의 입력 공유 방식이 지원되지 않습니다.',
  connection_failed: '연결하지 못했습니다. 공유를 중지하고 기기 연결을 확인하세요.',
  accessibility_required: 'macOS 설정에서 Velmora 공유의 손쉬운 사용을 허용한 뒤 새로고침하세요.',
  input_monitoring_required: 'macOS 설정에서 Velmora 공유의 입력 모니터링을 허용한 뒤 새로고침하세요.',
  capture_unavailable: 'Mac 입력을 확인하지 못했습니다. 권한을 확인하고 다시 시도하세요.',
  busy: '이전 공유 동작을 정리하고 있습니다. 잠시 후 다시 시도하세요.',
  cancelled: '공유 시작이 취소되었습니다.',
  ownership_denied: '리매핑을 안전하게 일시정지하지 못했습니다. 공유를 중지하고 키보드 상태를 확인하세요.',
  ownership_timeout: '입력 전환을 확인하지 못했습니다. Mac으로 돌아온 뒤 다시 시도하세요.',
  held_input: '누르고 있는 키와 마우스 버튼을 모두 놓은 뒤 다시 시도하세요.',
  helper_exited: 'Android 연결이 종료되었습니다. 연결을 확인하고 다시 시작하세요.',
  unsupported_platform: '입력 공유는 macOS 14 이상에서 지원됩니다.',
  worker_timeout: '공유 응답이 지연됩니다. 공유를 중지하고 다시 시도하세요.',
  worker_exited: '공유 서비스가 종료되었습니다. 다시 시작하세요.',
  invalid_record: '공유 서비스 응답을 확인하지 못했습니다. 공유를 중지하고 새로고침하세요.',
  config_failed: '공유 설정을 저장하지 못했습니다. 다시 시도하세요.',
  identity_missing:
    '승인된 기기의 고유 신원을 확인하지 못했습니다. USB 연결을 허용한 뒤 기기의 연결 버튼을 누르세요.',
  identity_mismatch: '선택한 기기의 신원이 달라 연결을 중단했습니다. 기기를 다시 확인하세요.',
  identity_ambiguous: '같은 기기의 연결이 여러 개입니다. USB를 분리하거나 사용할 연결 하나만 남겨 주세요.',
  invalid_pairing_code: 'Android에 표시된 6자리 페어링 코드를 입력하세요.',
  pairing_unavailable:
    '페어링 화면이 닫혔거나 주소가 바뀌었습니다. Android에서 코드 화면을 다시 열고 새로고침하세요.',
} as const;

export type ErrorCode = keyof typeof inputSharingErrorTexts;

export const errorCodeText = (code: ErrorCode | null | undefined): string =>
  code === null || code === undefined ? '' : inputSharingErrorTexts[code];

export interface Display {
  id: number;
  name: string;
  width: number;
  height: number;
  layoutX?: number;
  layoutY?: number;
  layoutWidth?: number | null;
  layoutHeight?: number | null;
}

export interface Selection {
  trusted_identity: string | null;
  trusted_name: string | null;
  auto_connect: boolean;
  serial: string | null;
  edge: Edge;
  display_id: number | null;
  android_display_id: number;
  adb_path: string | null;
}

export interface Device {
  serial: string;
  state: DeviceState;
}

export interface Peer {
  name: string;
  kind: 'pairing' | 'connect';
  endpoint: string;
}

export interface Authorized {
  serial: string;
  name: string;
  state: DeviceState;
  identity: string | null;
}

export interface Nearby {
  peers: Peer[];
  authorized: Authorized[];
  error: ErrorCode | null;
}

export interface Capabilities {
  accessibilityGranted: boolean;
  inputMonitoringGranted: boolean;
  uhidPrepared: boolean;
  pointerRouting: 'targeted';
}

export interface Status {
  state: SharingState;
  error: ErrorCode | null;
  serial: string | null;
  edge: Edge | null;
  displayId: number | null;
  androidDisplayId: number | null;
  capabilities: Capabilities;
  devices: Device[];
  displays: Display[];
  androidDisplays: Display[];
  supported: boolean;
  revision: number;
  selected: Selection;
  nearby: Nearby;
}

export interface ControlOutput {
  ok: boolean;
  error: ErrorCode | null;
  status: Status;
}

export const NEARBY_LIMIT = 16;

// ---- record checks: a record that does not match is rejected whole ----

type Obj = Record<string, unknown>;

class Mismatch extends Error {}

const fail = (): never => {
  throw new Mismatch();
};
const object = (v: unknown): Obj => (v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Obj) : fail());
const text = (v: unknown): string => (typeof v === 'string' ? v : fail());
const textOrNull = (v: unknown): string | null => (v === null ? null : text(v));
const bool = (v: unknown): boolean => (typeof v === 'boolean' ? v : fail());
const whole = (v: unknown): number => (typeof v === 'number' && Number.isSafeInteger(v) && v >= 0 ? v : fail());
const wholeOrNull = (v: unknown): number | null => (v === null ? null : whole(v));
const signedWhole = (v: unknown): number => (typeof v === 'number' && Number.isSafeInteger(v) ? v : fail());
const size = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : fail());
const oneOf = <T extends string>(words: readonly T[]) => (v: unknown): T =>
  typeof v === 'string' && (words as readonly string[]).includes(v) ? (v as T) : fail();
const list = <T>(v: unknown, item: (v: unknown) => T, limit = Infinity): T[] =>
  Array.isArray(v) && v.length <= limit ? v.map(item) : fail();

const EDGES: readonly Edge[] = ['left', 'right', 'top', 'bottom'];
const STATES: readonly SharingState[] = ['stopped', 'connecting', 'local', 'acquiring', 'remote', 'returning', 'failed'];
const DEVICE_STATES: readonly DeviceState[] = ['device', 'offline', 'unauthorized'];
const ERROR_CODES = Object.keys(inputSharingErrorTexts) as ErrorCode[];

const edge = oneOf(EDGES);
const deviceState = oneOf(DEVICE_STATES);
const errorCode = oneOf(ERROR_CODES);
const errorOrNull = (v: unknown): ErrorCode | null => (v === null ? null : errorCode(v));

function readDisplay(v: unknown): Display {
  const o = object(v);
  const d: Display = { id: whole(o.id), name: text(o.name), width: size(o.width), height: size(o.height) };
  if (o.layoutX !== undefined) d.layoutX = signedWhole(o.layoutX);
  if (o.layoutY !== undefined) d.layoutY = signedWhole(o.layoutY);
  if (o.layoutWidth !== undefined) d.layoutWidth = wholeOrNull(o.layoutWidth);
  if (o.layoutHeight !== undefined) d.layoutHeight = wholeOrNull(o.layoutHeight);
  return d;
}

const required = (o: Obj, key: string) => (key in o ? o[key] : fail());

function readSelection(v: unknown): Selection {
  const o = object(v);
  return {
    trusted_identity: o.trusted_identity === undefined ? null : textOrNull(o.trusted_identity),
    trusted_name: o.trusted_name === undefined ? null : textOrNull(o.trusted_name),
    auto_connect: o.auto_connect === undefined ? false : bool(o.auto_connect),
    serial: textOrNull(required(o, 'serial')),
    edge: edge(required(o, 'edge')),
    display_id: wholeOrNull(required(o, 'display_id')),
    android_display_id: whole(required(o, 'android_display_id')),
    adb_path: textOrNull(required(o, 'adb_path')),
  };
}

function readNearby(v: unknown): Nearby {
  if (v === undefined) return { peers: [], authorized: [], error: null };
  const o = object(v);
  return {
    peers: list(
      o.peers,
      (p) => {
        const r = object(p);
        return { name: text(r.name), kind: oneOf(['pairing', 'connect'] as const)(r.kind), endpoint: text(r.endpoint) };
      },
      NEARBY_LIMIT,
    ),
    authorized: list(
      o.authorized,
      (a) => {
        const r = object(a);
        return { serial: text(r.serial), name: text(r.name), state: deviceState(r.state), identity: textOrNull(r.identity) };
      },
      NEARBY_LIMIT,
    ),
    error: errorOrNull(o.error),
  };
}

function readStatus(v: unknown): Status {
  const o = object(v);
  const c = object(o.capabilities);
  return {
    state: oneOf(STATES)(o.state),
    error: errorOrNull(o.error),
    serial: textOrNull(o.serial),
    edge: o.edge === null ? null : edge(o.edge),
    displayId: wholeOrNull(o.displayId),
    androidDisplayId: wholeOrNull(o.androidDisplayId),
    capabilities: {
      accessibilityGranted: bool(c.accessibilityGranted),
      inputMonitoringGranted: bool(c.inputMonitoringGranted),
      uhidPrepared: bool(c.uhidPrepared),
      pointerRouting: oneOf(['targeted'] as const)(c.pointerRouting),
    },
    devices: list(o.devices, (d) => {
      const r = object(d);
      return { serial: text(r.serial), state: deviceState(r.state) };
    }),
    displays: list(o.displays, readDisplay),
    androidDisplays: list(o.androidDisplays, readDisplay),
    supported: bool(o.supported),
    revision: whole(o.revision),
    selected: readSelection(o.selected),
    nearby: readNearby(o.nearby),
  };
}

function checked<T>(read: (v: unknown) => T, value: unknown): T | null {
  try {
    return read(value);
  } catch (error) {
    if (error instanceof Mismatch) return null;
    throw error;
  }
}

/** The status as the page takes it, or null when it does not match. */
export const checkStatus = (value: unknown): Status | null => checked(readStatus, value);

/** A reply of `input_sharing_control`, or null when it does not match. */
export const checkControlOutput = (value: unknown): ControlOutput | null =>
  checked((v) => {
    const o = object(v);
    return { ok: bool(o.ok), error: o.error === undefined ? null : errorOrNull(o.error), status: readStatus(o.status) };
  }, value);

// ---- what the panel shows ----

export const STATE_CHECKING = '공유 상태 확인 중';

export const sharingStateTexts: Record<SharingState, string> = {
  stopped: '공유 꺼짐',
  connecting: 'Android 연결 준비 중',
  local: 'Mac에서 사용 중 · 가장자리 이동 대기',
  acquiring: 'Android로 전환 중',
  remote: 'Android에서 사용 중',
  returning: 'Mac으로 돌아오는 중',
  failed: '공유를 시작할 수 없음',
};

export const sharingStateText = (state: SharingState | null): string =>
  state === null ? STATE_CHECKING : sharingStateTexts[state];

export function isSharingActive(state: SharingState | null | undefined): boolean {
  return state !== null && state !== undefined && state !== 'stopped' && state !== 'failed';
}

export type SharingOperation = 'status' | 'refresh' | 'start' | 'connect' | 'stop' | 'return' | 'pair' | 'auto-connect';

export interface InputSharingSnapshot {
  status: Status | null;
  selection: Selection;
  pending: SharingOperation | null;
  error: string;
  /** The answer to the last stop or return, in words; empty otherwise. */
  notice: string;
}

export const SHARING_STOPPED_NOTICE = '입력 공유를 중지했습니다.';
export const SHARING_RETURNED_NOTICE = 'Mac으로 돌아왔습니다. 키보드와 마우스를 Mac에서 사용합니다.';
const noticeTexts: Partial<Record<SharingOperation, string>> = {
  stop: SHARING_STOPPED_NOTICE,
  return: SHARING_RETURNED_NOTICE,
};

/** The state the panel shows: an operation in flight speaks for the service. */
export function sharingDisplayState(snapshot: Pick<InputSharingSnapshot, 'status' | 'pending'>): SharingState | null {
  const { pending } = snapshot;
  if (pending === 'start' || pending === 'connect') return 'connecting';
  if (pending === 'stop' || pending === 'return') return 'returning';
  return snapshot.status?.state ?? null;
}

/**
 * Whether there is a session to stop or to come back from: one that runs, is
 * being started or is being ended (so that a hung operation can still be
 * superseded). Without one the stop and return buttons have nothing to do.
 */
export function sharingSessionRuns(snapshot: Pick<InputSharingSnapshot, 'status' | 'pending'>): boolean {
  return isSharingActive(sharingDisplayState(snapshot));
}

export const BLOCK_NO_DEVICE =
  '연결된 Android 기기가 없습니다. USB로 연결하거나 이미 페어링된 무선 ADB 연결을 확인하세요.';
export const BLOCK_ONE_ANDROID_DISPLAY =
  'Android 화면이 하나인 연결만 지원합니다. 외부 화면이나 DeX를 해제한 뒤 새로고침하세요.';
export const BLOCK_CHOOSE = '공유할 Android 기기와 Mac 화면을 선택하세요.';
export const BLOCK_CHOOSE_DISPLAY = 'Mac 화면을 선택하세요.';

/** Why "공유 시작" cannot run now; empty when it can. */
export function sharingBlockReason(snapshot: Pick<InputSharingSnapshot, 'status' | 'selection'>): string {
  const { status, selection } = snapshot;
  if (!status) return STATE_CHECKING;
  if (!status.supported) return inputSharingErrorTexts.unsupported_platform;
  if (!status.capabilities.accessibilityGranted) return inputSharingErrorTexts.accessibility_required;
  if (!status.capabilities.inputMonitoringGranted) return inputSharingErrorTexts.input_monitoring_required;
  const authorized = status.nearby.authorized;
  if (status.devices.length === 0 && authorized.length === 0) return BLOCK_NO_DEVICE;
  if (status.androidDisplays.length !== 1 || status.androidDisplays[0].id !== selection.android_display_id)
    return BLOCK_ONE_ANDROID_DISPLAY;
  const device =
    authorized.find((a) => a.serial === selection.serial) ?? status.devices.find((d) => d.serial === selection.serial);
  if (!device) return BLOCK_CHOOSE;
  if (device.state === 'unauthorized') return inputSharingErrorTexts.device_unauthorized;
  if (device.state === 'offline') return inputSharingErrorTexts.device_offline;
  if (!status.displays.some((d) => d.id === selection.display_id)) return BLOCK_CHOOSE_DISPLAY;
  return '';
}

// ---- the drawing of where the Android screen sits ----

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface PositionScreen extends Rect {
  id: number;
  name: string;
  selected: boolean;
}

export interface AndroidPositionDrawing {
  screens: PositionScreen[];
  android: Rect | null;
  anchor: Rect | null;
  width: number;
  height: number;
}

const DRAWING_WIDTH = 320;
const DRAWING_HEIGHT = 180;
const ANDROID_SHARE_OF_HEIGHT = 0.6;
const GAP_SHARE_OF_HEIGHT = 0.08;

function displayRect(d: Display): Rect {
  const { layoutWidth, layoutHeight } = d;
  if (typeof layoutWidth === 'number' && typeof layoutHeight === 'number')
    return { x: d.layoutX ?? 0, y: d.layoutY ?? 0, width: layoutWidth, height: layoutHeight };
  return { x: 0, y: 0, width: d.width, height: d.height };
}

/** A display that the rectangle covers, or comes nearer to than `gap`. */
function overlapped(r: Rect, rects: Rect[], gap: number): Rect | undefined {
  return rects.find(
    (d) => r.x - gap < d.x + d.width && d.x < r.x + r.width + gap && r.y - gap < d.y + d.height && d.y < r.y + r.height + gap,
  );
}

export function layoutAndroidPosition(
  displays: Display[],
  android: Display | null | undefined,
  selectedDisplayId: number | null,
  edge: string,
): AndroidPositionDrawing {
  if (displays.length === 0) return { screens: [], android: null, anchor: null, width: 0, height: 0 };
  const rects = displays.map(displayRect);
  const minX = Math.min(...rects.map((r) => r.x));
  const minY = Math.min(...rects.map((r) => r.y));
  for (const r of rects) {
    r.x -= minX;
    r.y -= minY;
  }
  const anchorIndex = Math.max(
    0,
    displays.findIndex((d) => d.id === selectedDisplayId),
  );
  const anchor = rects[anchorIndex];

  const height = anchor.height * ANDROID_SHARE_OF_HEIGHT;
  const aspect = android && android.width > 0 && android.height > 0 ? android.width / android.height : 16 / 9;
  const width = height * aspect;
  const gap = anchor.height * GAP_SHARE_OF_HEIGHT;
  const centredY = anchor.y + (anchor.height - height) / 2;
  const centredX = anchor.x + (anchor.width - width) / 2;
  const phone: Rect =
    edge === 'left'
      ? { x: anchor.x - gap - width, y: centredY, width, height }
      : edge === 'right'
        ? { x: anchor.x + anchor.width + gap, y: centredY, width, height }
        : edge === 'top'
          ? { x: centredX, y: anchor.y - gap - height, width, height }
          : { x: centredX, y: anchor.y + anchor.height + gap, width, height };
  // Beside the displays, not over one: where another display lies past the
  // anchor's edge, the phone moves on past it, one gap away, as often as needed.
  // (A display just one gap away does not count: the anchor is exactly that far.)
  const near = gap * 0.99;
  for (let moves = 0, blocker = overlapped(phone, rects, near); blocker && moves < rects.length; moves++, blocker = overlapped(phone, rects, near)) {
    if (edge === 'left') phone.x = blocker.x - gap - width;
    else if (edge === 'right') phone.x = blocker.x + blocker.width + gap;
    else if (edge === 'top') phone.y = blocker.y - gap - height;
    else phone.y = blocker.y + blocker.height + gap;
  }

  const left = Math.min(0, phone.x);
  const top = Math.min(0, phone.y);
  const right = Math.max(...rects.map((r) => r.x + r.width), phone.x + phone.width);
  const bottom = Math.max(...rects.map((r) => r.y + r.height), phone.y + phone.height);
  const scale = Math.min(DRAWING_WIDTH / Math.max(1, right - left), DRAWING_HEIGHT / Math.max(1, bottom - top));
  const place = (r: Rect): Rect => {
    const x = Math.round((r.x - left) * scale);
    const y = Math.round((r.y - top) * scale);
    return {
      x,
      y,
      width: Math.round((r.x + r.width - left) * scale) - x,
      height: Math.round((r.y + r.height - top) * scale) - y,
    };
  };
  return {
    screens: displays.map((d, i) => ({ ...place(rects[i]), id: d.id, name: d.name, selected: i === anchorIndex })),
    android: place(phone),
    anchor: place(anchor),
    width: Math.round((right - left) * scale),
    height: Math.round((bottom - top) * scale),
  };
}

// ---- the store ----

export interface InputSharingTransport {
  control: (input: InputSharingInput) => Promise<unknown>;
  /** Subscribes to pushed statuses; resolves once the host confirms, with the end of the subscription. */
  subscribe: (handler: (payload: unknown) => void) => Promise<() => void>;
}

const hostTransport: InputSharingTransport = {
  control: inputSharingControl,
  subscribe: (handler) => listen(HostEvent.inputSharingStatus, (event) => handler(event.payload)),
};

export const initialSelection = (): Selection => ({
  trusted_identity: null,
  trusted_name: null,
  auto_connect: false,
  serial: null,
  edge: 'right',
  display_id: null,
  android_display_id: 0,
  adb_path: null,
});

export class InputSharingModel {
  private snapshot: InputSharingSnapshot = { status: null, selection: initialSelection(), pending: null, error: '', notice: '' };
  private readonly listeners = new Set<() => void>();
  private generation = 0;
  private intent = 0;
  private selected = false;

  constructor(private readonly transport: InputSharingTransport = hostTransport) {}

  getSnapshot = (): InputSharingSnapshot => this.snapshot;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  private update(patch: Partial<InputSharingSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  select = (patch: Partial<Selection>): void => {
    this.selected = true;
    this.update({ selection: { ...this.snapshot.selection, ...patch } });
  };

  accept = (status: Status): boolean => {
    const held = this.snapshot.status;
    if (held && status.revision <= held.revision) return false;
    const hostChoice = status.selected;
    let selection: Selection;
    if (!this.selected) {
      selection = { ...hostChoice };
    } else {
      selection = {
        ...this.snapshot.selection,
        trusted_identity: hostChoice.trusted_identity,
        trusted_name: hostChoice.trusted_name,
        auto_connect: hostChoice.auto_connect,
      };
      if (hostChoice.trusted_identity !== null && isSharingActive(status.state)) {
        selection.serial = hostChoice.serial;
        selection.display_id = hostChoice.display_id;
      }
    }
    this.update({ status, selection, error: errorCodeText(status.error) });
    return true;
  };

  connect = (): (() => void) => {
    const generation = ++this.generation;
    const current = () => generation === this.generation;
    let end: (() => void) | null = null;
    this.transport
      .subscribe((payload) => {
        if (!current()) return;
        const status = checkStatus(payload);
        if (status) this.accept(status);
        else this.update({ error: inputSharingErrorTexts.invalid_record });
      })
      .then(
        (unsubscribe) => {
          if (!current()) {
            unsubscribe();
            return;
          }
          end = unsubscribe;
          void this.run('status');
        },
        () => {
          if (current()) this.update({ error: inputSharingErrorTexts.connection_failed });
        },
      );
    return () => {
      if (!current()) return;
      this.generation++;
      this.intent++;
      end?.();
      end = null;
      if (this.snapshot.pending !== null) this.update({ pending: null });
    };
  };

  private input(operation: SharingOperation, extra: Partial<InputSharingInput>): InputSharingInput {
    if (operation !== 'start' && operation !== 'connect') return { operation, ...extra };
    const s = this.snapshot.selection;
    const input: InputSharingInput = {
      operation,
      serial: s.serial,
      edge: s.edge,
      display_id: s.display_id,
      android_display_id: s.android_display_id,
    };
    if (s.adb_path !== null && s.adb_path !== '') input.adb_path = s.adb_path;
    return { ...input, ...extra };
  }

  run = async (operation: SharingOperation, extra: Partial<InputSharingInput> = {}): Promise<void> => {
    const generation = this.generation;
    const intent = ++this.intent;
    const current = () => generation === this.generation && intent === this.intent;
    this.update({ pending: operation, error: '', notice: '' });
    try {
      const answer = await this.transport.control(this.input(operation, extra));
      if (!current()) return;
      const out = checkControlOutput(answer);
      if (!out) {
        this.update({ error: inputSharingErrorTexts.invalid_record });
        return;
      }
      const held = this.snapshot.status;
      const older = held !== null && out.status.revision < held.revision;
      this.accept(out.status);
      if (!older && !out.ok) this.update({ error: errorCodeText(out.error ?? 'connection_failed') });
      else if (out.ok && noticeTexts[operation]) this.update({ notice: noticeTexts[operation] });
    } catch {
      if (current()) this.update({ error: inputSharingErrorTexts.connection_failed });
    } finally {
      if (current()) this.update({ pending: null });
    }
  };
}

export interface InputSharing extends InputSharingSnapshot {
  select: InputSharingModel['select'];
  run: InputSharingModel['run'];
}

/** One model for the life of the screen, connected while the screen is shown. */
export function useInputSharingModel(active: boolean): InputSharing {
  const [model] = useState(() => new InputSharingModel());
  const snapshot = useSyncExternalStore(model.subscribe, model.getSnapshot, model.getSnapshot);
  useEffect(() => (active ? model.connect() : undefined), [active, model]);
  return { ...snapshot, select: model.select, run: model.run };
}
