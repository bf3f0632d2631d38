// Input-sharing records as the host writes them, for the page's tests.
type Obj = Record<string, unknown>;

export const macDisplay = (id = 1, extra: Obj = {}) => ({
  id,
  name: `Mac ${id}`,
  width: 1440,
  height: 900,
  layoutX: 0,
  layoutY: 0,
  layoutWidth: null,
  layoutHeight: null,
  ...extra,
});

export const androidDisplay = (id = 0, extra: Obj = {}) => ({
  id,
  name: '기기 화면',
  width: 1080,
  height: 2400,
  layoutX: 0,
  layoutY: 0,
  layoutWidth: null,
  layoutHeight: null,
  ...extra,
});

export const hostSelection = (extra: Obj = {}) => ({
  serial: 'R5C',
  trusted_identity: null,
  trusted_name: null,
  auto_connect: false,
  edge: 'right',
  display_id: 1,
  android_display_id: 0,
  adb_path: null,
  ...extra,
});

/** A status that lets sharing start: one device, one Mac display, one Android display. */
export function sharingStatus(revision: number, extra: Obj = {}): Obj {
  return {
    state: 'stopped',
    error: null,
    serial: null,
    edge: null,
    displayId: null,
    androidDisplayId: null,
    capabilities: { accessibilityGranted: true, inputMonitoringGranted: true, uhidPrepared: false, pointerRouting: 'targeted' },
    devices: [{ serial: 'R5C', state: 'device' }],
    displays: [macDisplay(1)],
    androidDisplays: [androidDisplay(0)],
    supported: true,
    revision,
    selected: hostSelection(),
    nearby: { peers: [], authorized: [], error: null },
    ...extra,
  };
}

export const controlOutput = (status: Obj, ok = true, error: string | null = null) =>
  error === null ? { ok, status } : { ok, error, status };
