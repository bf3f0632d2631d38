// The "입력 공유" tab: which Android device, which Mac display and which of
// its edges to cross, the devices and nearby peers that can be connected,
// and start, stop, return and refresh. Everything shown comes from the
// screen's input-sharing model.
import { type FormEvent, type ReactNode, useId, useState } from 'react';

import { Button } from '../../components/button';
import { cn } from '../../components/cn';
import { PANEL_CLASS } from '../../components/section-label';
import { TextInput } from '../../components/text-input';
import { ToggleSwitch } from '../../components/toggle-switch';
import {
  type Authorized,
  type Display,
  type Edge,
  errorCodeText,
  type InputSharing,
  isSharingActive,
  sharingSessionRuns,
  layoutAndroidPosition,
  type Peer,
  type Rect,
  sharingBlockReason,
  sharingDisplayState,
  sharingStateText,
} from './input-sharing-model';

const PANEL_LABEL = 'Mac에서 Android로 입력 공유';
const TITLE = 'Mac → Android 입력 공유';
const NOTE = 'Mac의 키보드와 마우스를 선택한 화면 가장자리 너머로 이동해 사용합니다.';
const DEVICE_LABEL = 'Android 기기';
const DEVICE_NONE = '기기 선택';
const DEVICE_UNAUTHORIZED = ' · 연결 허용 필요';
const DEVICE_OFFLINE = ' · 오프라인';
const MAC_DISPLAY_LABEL = 'Mac 화면';
const MAC_DISPLAY_NONE = '화면 선택';
const ANDROID_DISPLAY_LABEL = 'Android 화면';
const ANDROID_DISPLAY_UNSIZED = ' · 연결 후 화면 확인';
const ANDROID_DISPLAY_NONE = '기기를 연결한 뒤 새로고침';
const POSITION_GROUP = 'Android 화면 위치';
const POSITION_CAPTION = 'Android 위치';
const UHID_READY = 'Android 입력 준비됨 · 선택한 화면으로 전달';
const UHID_LATER = '공유 시작 시 Android 입력 연결을 준비합니다.';
const WIRELESS_HINT =
  '무선으로 쓰려면 Mac과 Android를 같은 Wi-Fi에 연결하세요. Android의 개발자 옵션 → 무선 디버깅을 켜고, 처음 한 번 ‘페어링 코드로 기기 페어링’을 열어 아래에 코드를 입력하세요. 무선 디버깅이 꺼진 기기는 검색되지 않습니다.';
const START = '공유 시작';
const STOP = '공유 중지';
const RETURN = 'Mac으로 돌아오기';
const REFRESH = '공유 상태 새로고침';
const EMERGENCY_NOTE =
  '긴급 복귀: Shift + Command + X (⇧⌘X). 자동 연결을 켜면 기억한 기기만 준비하며, 가장자리를 넘기 전에는 Mac에서 계속 사용합니다.';

const NEARBY_TITLE = '연결 가능한 Android';
const AUTHORIZED_STATE = { device: '연결 승인됨', offline: '오프라인', unauthorized: 'Android에서 연결 허용 필요' } as const;
const CONNECT = (name: string) => `${name} 연결`;
const FOUND_PREFIX = '주변 기기: ';
const FOUND_SUFFIX = ' · 무선 검색됨 (검색만으로 연결을 승인하지 않습니다)';
const AUTO_CONNECT = '기억한 기기에 자동 연결';
const AUTO_CONNECT_LABEL = '기억한 기기에 자동 연결 (앱을 다시 열거나 같은 기기가 돌아오면 준비)';
const TRUSTED_PREFIX = '기억한 기기: ';
const TRUSTED_NONE = '연결 버튼으로 사용할 기기를 먼저 선택하세요.';
const TRUSTED_SUFFIX = ' 공유 중지는 자동 연결도 끕니다.';

const NEARBY_SEARCH_UNAVAILABLE = '무선 ADB 기기를 검색할 수 없어 USB와 이미 연결된 기기만 보여 줍니다.';

const PAIRING_CODE_LABEL = '6자리 페어링 코드';
const PAIR = '이 기기 페어링';
const PAIRING_CODE = /^\d{6}$/;

const POSITION_UNKNOWN = 'Mac 화면 정보를 확인하는 중입니다.';
const ANDROID_LABEL = 'Android';

export const edgeLabels: Record<Edge, { short: string; long: string }> = {
  left: { short: '왼쪽', long: 'Mac 화면 왼쪽에 Android 배치' },
  right: { short: '오른쪽', long: 'Mac 화면 오른쪽에 Android 배치' },
  top: { short: '위', long: 'Mac 화면 위에 Android 배치' },
  bottom: { short: '아래', long: 'Mac 화면 아래에 Android 배치' },
};

const EDGES: Edge[] = ['left', 'right', 'top', 'bottom'];

const SELECT_CLASS =
  'h-9 w-full rounded-md border border-input bg-background px-2 text-sm outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50 disabled:opacity-50';
const ALERT_CLASS = 'text-sm text-destructive';

const numberOrNull = (value: string) => (value === '' ? null : Number(value));

// ---- the drawing of the Android screen's place ----

export interface AndroidPositionPickerProps {
  displays: Display[];
  android: Display | null;
  selectedDisplayId: number | null;
  edge: Edge;
  disabled: boolean;
  onEdge: (edge: Edge) => void;
}

const box = (r: Rect) => ({ left: r.x, top: r.y, width: r.width, height: r.height });

function edgeMidpoint(anchor: Rect, edge: Edge) {
  switch (edge) {
    case 'left':
      return { left: anchor.x, top: anchor.y + anchor.height / 2 };
    case 'right':
      return { left: anchor.x + anchor.width, top: anchor.y + anchor.height / 2 };
    case 'top':
      return { left: anchor.x + anchor.width / 2, top: anchor.y };
    case 'bottom':
      return { left: anchor.x + anchor.width / 2, top: anchor.y + anchor.height };
  }
}

// A button shows the short label; its name starts with it (what a speech user
// says) and goes on with the long one: "오른쪽" alone is no word of "…오른쪽에…".
const edgeName = (side: Edge) => `${edgeLabels[side].short} · ${edgeLabels[side].long}`;

export function AndroidPositionPicker({ displays, android, selectedDisplayId, edge, disabled, onEdge }: AndroidPositionPickerProps) {
  const drawing = layoutAndroidPosition(displays, android, selectedDisplayId, edge);
  const { anchor } = drawing;
  if (drawing.screens.length === 0 || !anchor) return <p className="text-sm text-muted-foreground">{POSITION_UNKNOWN}</p>;
  return (
    // The edge buttons sit on the anchor's sides and reach past the drawing: room for them around it.
    <div className="relative mx-5 my-4" style={{ width: drawing.width, height: drawing.height }}>
      {drawing.screens.map((screen) => (
        <div
          key={screen.id}
          data-display-id={screen.id}
          className={cn(
            // The name sits below the top edge's button and between the side buttons, clear of all four.
            'absolute flex items-start justify-center overflow-hidden rounded-sm border bg-muted px-4 pt-3.5 text-center text-[10px] leading-tight text-muted-foreground',
            screen.selected ? 'border-2 border-primary' : 'border-border',
          )}
          style={box(screen)}
        >
          {screen.name}
        </div>
      ))}
      {drawing.android && (
        <div
          data-android=""
          className="absolute flex items-center justify-center rounded-sm border border-dashed border-foreground/60 text-[10px]"
          style={box(drawing.android)}
        >
          {ANDROID_LABEL}
        </div>
      )}
      {EDGES.map((side) => (
        <Button
          key={side}
          size="xs"
          variant={side === edge ? 'default' : 'outline'}
          aria-label={edgeName(side)}
          aria-pressed={side === edge}
          disabled={disabled}
          className="absolute -translate-x-1/2 -translate-y-1/2"
          style={edgeMidpoint(anchor, side)}
          onClick={() => onEdge(side)}
        >
          {edgeLabels[side].short}
        </Button>
      ))}
    </div>
  );
}

// ---- nearby devices and pairing ----

export interface PairingCodeFormProps {
  peer: Peer;
  disabled: boolean;
  onPair: (peer: Peer, code: string) => void;
}

export function PairingCodeForm({ peer, disabled, onPair }: PairingCodeFormProps) {
  const [code, setCode] = useState('');
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (disabled || !PAIRING_CODE.test(code)) return;
    setCode('');
    onPair(peer, code);
  };
  return (
    <form className="flex flex-col gap-2 rounded-md border border-border p-3" onSubmit={submit}>
      <p className="text-sm">
        {peer.name} · {peer.endpoint}
      </p>
      <label className="flex flex-col gap-1 text-xs text-muted-foreground">
        {PAIRING_CODE_LABEL}
        <TextInput
          type="password"
          inputMode="numeric"
          autoComplete="off"
          pattern="\d{6}"
          minLength={6}
          maxLength={6}
          required
          value={code}
          disabled={disabled}
          onChange={(event) => setCode(event.currentTarget.value.replace(/\D/g, '').slice(0, 6))}
        />
      </label>
      <Button type="submit" variant="outline" size="sm" disabled={disabled} className="self-start">
        {PAIR}
      </Button>
    </form>
  );
}

export interface NearbyAndroidListProps {
  sharing: InputSharing;
  disabled: boolean;
}

export function NearbyAndroidList({ sharing, disabled }: NearbyAndroidListProps) {
  const { status, pending } = sharing;
  const nearby = status?.nearby ?? { peers: [], authorized: [], error: null };
  const selected = status?.selected;
  const autoConnect = selected?.auto_connect === true;
  const connect = (device: Authorized) => {
    sharing.select({ serial: device.serial });
    void sharing.run('connect');
  };
  const pair = (peer: Peer, code: string) =>
    void sharing.run('pair', { pairing_name: peer.name, pairing_endpoint: peer.endpoint, pairing_code: code });
  return (
    <div className="flex flex-col gap-3">
      <h3 className="text-sm font-semibold">{NEARBY_TITLE}</h3>
      {nearby.authorized.length > 0 && (
        <ul className="flex flex-col gap-2">
          {nearby.authorized.map((device) => (
            <li key={device.serial} className="flex items-center justify-between gap-3 rounded-md border border-border p-3">
              <div className="min-w-0">
                <p className="text-sm font-medium">{device.name}</p>
                <p className="text-xs text-muted-foreground">
                  {device.serial} · {AUTHORIZED_STATE[device.state]}
                </p>
              </div>
              <Button
                variant="outline"
                size="sm"
                disabled={disabled || device.state !== 'device'}
                onClick={() => connect(device)}
              >
                {CONNECT(device.name)}
              </Button>
            </li>
          ))}
        </ul>
      )}
      {nearby.peers
        .filter((peer) => peer.kind === 'connect')
        .map((peer) => (
          <p key={`connect:${peer.endpoint}:${peer.name}`} className="text-sm text-muted-foreground">
            {FOUND_PREFIX}
            {peer.name}
            {FOUND_SUFFIX}
          </p>
        ))}
      {nearby.peers
        .filter((peer) => peer.kind === 'pairing')
        .map((peer) => (
          <PairingCodeForm key={`pairing:${peer.endpoint}:${peer.name}`} peer={peer} disabled={disabled} onPair={pair} />
        ))}
      {nearby.error === 'connection_failed' ? (
        // The wireless search could not run (an adb without it, no network):
        // nothing the user asked for failed, so it is a note, not a failure.
        <p data-nearby-note="" className="text-sm text-muted-foreground">
          {NEARBY_SEARCH_UNAVAILABLE}
        </p>
      ) : (
        nearby.error !== null && <p className={ALERT_CLASS}>{errorCodeText(nearby.error)}</p>
      )}
      <div className="flex items-center gap-3">
        <ToggleSwitch
          label={AUTO_CONNECT}
          checked={autoConnect}
          disabled={pending !== null || !selected?.trusted_identity}
          onChange={() => void sharing.run('auto-connect', { auto_connect: !autoConnect })}
        />
        <span className="text-sm">{AUTO_CONNECT_LABEL}</span>
      </div>
      <p className="text-xs text-muted-foreground">
        {TRUSTED_PREFIX}
        {selected?.trusted_name ? selected.trusted_name : TRUSTED_NONE}
        {TRUSTED_SUFFIX}
      </p>
    </div>
  );
}

// ---- the panel ----

function Field({ label, children }: { label: string; children: (id: string) => ReactNode }) {
  const id = useId();
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={id} className="text-xs font-medium text-muted-foreground">
        {label}
      </label>
      {children(id)}
    </div>
  );
}

export function InputSharingPanel({ sharing }: { sharing: InputSharing }) {
  const { status, selection, pending, error } = sharing;
  const shown = sharingDisplayState(sharing);
  const active = isSharingActive(shown);
  const formDisabled = active || pending !== null;
  const sessionRuns = sharingSessionRuns(sharing);
  const blockReason = sharingBlockReason(sharing);
  const devices = status
    ? status.nearby.authorized.length > 0
      ? status.nearby.authorized
      : status.devices
    : [];
  const macDisplays = status?.displays ?? [];
  const androidDisplays = status?.androidDisplays ?? [];
  const android = androidDisplays.find((d) => d.id === selection.android_display_id) ?? androidDisplays[0] ?? null;

  return (
    <section aria-label={PANEL_LABEL} className={cn(PANEL_CLASS, 'flex flex-col gap-4')}>
      <div>
        <h2 className="text-base font-semibold">{TITLE}</h2>
        <p className="mt-1 text-sm text-muted-foreground">{NOTE}</p>
      </div>
      <p role="status" aria-live="polite" className="text-sm font-medium">
        {sharingStateText(shown)}
      </p>

      <div className="grid gap-3 sm:grid-cols-3">
        <Field label={DEVICE_LABEL}>
          {(id) => (
            <select
              id={id}
              className={SELECT_CLASS}
              disabled={formDisabled}
              value={selection.serial ?? ''}
              onChange={(e) => sharing.select({ serial: e.currentTarget.value === '' ? null : e.currentTarget.value })}
            >
              <option value="">{DEVICE_NONE}</option>
              {devices.map((d) => (
                <option key={d.serial} value={d.serial}>
                  {d.serial}
                  {d.state === 'unauthorized' ? DEVICE_UNAUTHORIZED : d.state === 'offline' ? DEVICE_OFFLINE : ''}
                </option>
              ))}
            </select>
          )}
        </Field>
        <Field label={MAC_DISPLAY_LABEL}>
          {(id) => (
            <select
              id={id}
              className={SELECT_CLASS}
              disabled={formDisabled}
              value={selection.display_id ?? ''}
              onChange={(e) => sharing.select({ display_id: numberOrNull(e.currentTarget.value) })}
            >
              <option value="">{MAC_DISPLAY_NONE}</option>
              {macDisplays.map((d) => (
                <option key={d.id} value={d.id}>
                  {d.name} · {d.width} × {d.height}
                </option>
              ))}
            </select>
          )}
        </Field>
        <Field label={ANDROID_DISPLAY_LABEL}>
          {(id) => (
            <select
              id={id}
              className={SELECT_CLASS}
              disabled={formDisabled}
              value={selection.android_display_id}
              onChange={(e) => sharing.select({ android_display_id: Number(e.currentTarget.value) })}
            >
              {androidDisplays.length === 0 ? (
                <option value={0}>{ANDROID_DISPLAY_NONE}</option>
              ) : (
                androidDisplays.map((d) => (
                  <option key={d.id} value={d.id}>
                    {d.name}
                    {d.width > 0 && d.height > 0 ? ` · ${d.width} × ${d.height}` : ANDROID_DISPLAY_UNSIZED}
                  </option>
                ))
              )}
            </select>
          )}
        </Field>
      </div>
      <div role="group" aria-label={POSITION_GROUP}>
        <p className="text-xs font-medium text-muted-foreground">{POSITION_CAPTION}</p>
        <AndroidPositionPicker
          displays={macDisplays}
          android={android}
          selectedDisplayId={selection.display_id}
          edge={selection.edge}
          disabled={formDisabled}
          onEdge={(edge) => sharing.select({ edge })}
        />
      </div>

      <div className="flex flex-col gap-1 text-xs text-muted-foreground">
        {blockReason !== '' && <p data-block-reason="">{blockReason}</p>}
        <p>{status?.capabilities.uhidPrepared ? UHID_READY : UHID_LATER}</p>
        <p>{WIRELESS_HINT}</p>
      </div>

      <NearbyAndroidList sharing={sharing} disabled={formDisabled} />

      {error !== '' && (
        <p role="alert" className={ALERT_CLASS}>
          {error}
        </p>
      )}
      {sharing.notice !== '' && (
        <p data-notice="" className="text-sm">
          {sharing.notice}
        </p>
      )}

      <div className="flex flex-wrap gap-2">
        <Button disabled={blockReason !== '' || active || pending !== null} onClick={() => void sharing.run('start')}>
          {START}
        </Button>
        <Button variant="outline" disabled={!sessionRuns} onClick={() => void sharing.run('stop')}>
          {STOP}
        </Button>
        <Button variant="outline" disabled={!sessionRuns} onClick={() => void sharing.run('return')}>
          {RETURN}
        </Button>
        <Button disabled={pending !== null} onClick={() => void sharing.run('refresh')}>
          {REFRESH}
        </Button>
      </div>
      <p className="text-xs text-muted-foreground">{EMERGENCY_NOTE}</p>
    </section>
  );
}
