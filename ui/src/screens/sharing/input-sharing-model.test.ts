import { describe, expect, it, vi } from 'vitest';

import { androidDisplay, controlOutput, hostSelection, macDisplay, sharingStatus } from '../../test/sharing-status';
import {
  BLOCK_CHOOSE,
  BLOCK_CHOOSE_DISPLAY,
  BLOCK_NO_DEVICE,
  BLOCK_ONE_ANDROID_DISPLAY,
  checkControlOutput,
  checkStatus,
  type InputSharingTransport,
  InputSharingModel,
  inputSharingErrorTexts as texts,
  layoutAndroidPosition,
  sharingBlockReason,
  sharingDisplayState,
  type Status,
} from './input-sharing-model';

type Obj = Record<string, unknown>;

interface Deferred {
  input: Obj;
  resolve: (v: unknown) => void;
  reject: (e: unknown) => void;
}

/** A transport whose answers the test gives by hand, in any order. */
function fakeTransport() {
  const calls: Deferred[] = [];
  const pushed: ((payload: unknown) => void)[] = [];
  const ended = vi.fn();
  let confirm: (v: () => void) => void = () => undefined;
  let refuse: (e: unknown) => void = () => undefined;
  const transport: InputSharingTransport = {
    control: (input) =>
      new Promise((resolve, reject) => calls.push({ input: input as unknown as Obj, resolve, reject })),
    subscribe: (handler) => {
      pushed.push(handler);
      return new Promise((resolve, reject) => {
        confirm = resolve;
        refuse = reject;
      });
    },
  };
  return {
    transport,
    calls,
    ended,
    push: (payload: unknown) => pushed.at(-1)!(payload),
    confirm: () => confirm(ended),
    refuse: (e: unknown) => refuse(e),
  };
}

const settle = () => new Promise((r) => setTimeout(r, 0));
const status = (revision: number, extra: Obj = {}) => checkStatus(sharingStatus(revision, extra)) as Status;

async function connected() {
  const fake = fakeTransport();
  const model = new InputSharingModel(fake.transport);
  const disconnect = model.connect();
  fake.confirm();
  await settle();
  return { fake, model, disconnect };
}

describe('record checks', () => {
  it('takes the host status, drops keys it does not name and counts a missing nearby as empty', () => {
    const { nearby: _nearby, ...withoutNearby } = sharingStatus(3, { extra: 1 });
    const s = checkStatus({ ...withoutNearby, displays: [macDisplay(1, { unknown: true })] });
    expect(s).not.toBeNull();
    expect(s).not.toHaveProperty('extra');
    expect(s!.displays[0]).not.toHaveProperty('unknown');
    expect(s!.nearby).toEqual({ peers: [], authorized: [], error: null });
    expect(checkControlOutput({ ok: true, status: sharingStatus(1) })?.error).toBeNull();
  });

  const peer = (i: number) => ({ name: `p${i}`, kind: 'pairing', endpoint: `10.0.0.${i}:37000` });
  const authorized = (i: number) => ({ serial: `s${i}`, name: `n${i}`, state: 'device', identity: null });
  it.each<[string, Obj]>([
    ['an unknown state', { state: 'starting' }],
    ['an unknown error code', { error: 'exploded' }],
    ['another pointer routing', { capabilities: { accessibilityGranted: true, inputMonitoringGranted: true, uhidPrepared: false, pointerRouting: 'global' } }],
    ['a fractional revision', { revision: 1.5 }],
    ['a negative revision', { revision: -1 }],
    ['a revision past 2^53 - 1', { revision: 2 ** 53 }],
    ['a missing serial', { serial: undefined }],
    ['a negative display id', { displays: [macDisplay(-1)] }],
    ['a fractional layout width', { displays: [macDisplay(1, { layoutWidth: 10.5 })] }],
    ['a device in another state', { devices: [{ serial: 'R5C', state: 'gone' }] }],
    ['a selection without serial', { selected: { ...hostSelection(), serial: undefined } }],
    ['a selection with another edge', { selected: hostSelection({ edge: 'middle' }) }],
    ['a selection with a null Android display', { selected: hostSelection({ android_display_id: null }) }],
    ['17 peers', { nearby: { peers: Array.from({ length: 17 }, (_, i) => peer(i)), authorized: [], error: null } }],
    ['17 authorized devices', { nearby: { peers: [], authorized: Array.from({ length: 17 }, (_, i) => authorized(i)), error: null } }],
    ['a peer of another kind', { nearby: { peers: [{ ...peer(1), kind: 'usb' }], authorized: [], error: null } }],
  ])('refuses a status with %s', (_name, patch) => {
    const raw = { ...sharingStatus(1), ...patch };
    for (const [k, v] of Object.entries(patch)) if (v === undefined) delete raw[k];
    expect(checkStatus(raw)).toBeNull();
    expect(checkControlOutput({ ok: true, status: raw })).toBeNull();
  });

  it('takes 16 peers and missing trusted fields of a selection as null', () => {
    const s = checkStatus(
      sharingStatus(1, {
        nearby: { peers: Array.from({ length: 16 }, (_, i) => peer(i)), authorized: [authorized(1)], error: 'adb_missing' },
        selected: { serial: null, edge: 'top', display_id: null, android_display_id: 0, adb_path: null },
      }),
    );
    expect(s?.nearby.peers).toHaveLength(16);
    expect(s?.selected).toEqual({ ...hostSelection({ serial: null, edge: 'top', display_id: null }) });
  });

  it.each([[{ status: sharingStatus(1) }], [{ ok: 'yes', status: sharingStatus(1) }], [{ ok: true, error: 'bad', status: sharingStatus(1) }], [null]])(
    'refuses the reply %j',
    (reply) => {
      expect(checkControlOutput(reply)).toBeNull();
    },
  );
});

describe('InputSharingModel', () => {
  it('connects by subscribing first and then asking for the status', async () => {
    const { fake, model } = await connected();
    expect(fake.calls.map((c) => c.input)).toEqual([{ operation: 'status' }]);
    expect(model.getSnapshot().pending).toBe('status');
    fake.calls[0].resolve(controlOutput(sharingStatus(4)));
    await settle();
    expect(model.getSnapshot()).toMatchObject({ pending: null, error: '', status: { revision: 4 } });
  });

  it('takes statuses in strictly rising revision order from replies and events alike', async () => {
    const { fake, model } = await connected();
    fake.calls[0].resolve(controlOutput(sharingStatus(8, { state: 'local' })));
    await settle();
    fake.push(sharingStatus(7, { state: 'stopped' }));
    expect(model.getSnapshot().status?.state).toBe('local');
    fake.push(sharingStatus(9, { state: 'remote' }));
    expect(model.getSnapshot().status?.state).toBe('remote');
    const held = model.getSnapshot().status;
    void model.run('refresh');
    fake.calls[1].resolve(controlOutput(sharingStatus(9, { state: 'stopped' }), false, 'busy'));
    await settle();
    expect(model.getSnapshot().status).toBe(held);
    expect(model.getSnapshot().error).toBe(texts.busy);
  });

  it('shows the error of an accepted status, and a later good status clears it', async () => {
    const { fake, model } = await connected();
    fake.push(sharingStatus(2, { state: 'failed', error: 'helper_exited' }));
    expect(model.getSnapshot().error).toBe(texts.helper_exited);
    fake.push(sharingStatus(3));
    expect(model.getSnapshot().error).toBe('');
  });

  it.each<[string, unknown, string, number]>([
    ['a newer status with a failure without a code', controlOutput(sharingStatus(5), false), texts.connection_failed, 5],
    ['an older status with a failure', controlOutput(sharingStatus(1), false, 'busy'), '', 4],
    ['a reply of another shape', { ok: true, status: { state: 'local' } }, texts.invalid_record, 4],
  ])('answers %s', async (_name, reply, error, revision) => {
    const { fake, model } = await connected();
    fake.push(sharingStatus(4, { state: 'local' }));
    void model.run('refresh');
    fake.calls[1].resolve(reply);
    await settle();
    expect(model.getSnapshot()).toMatchObject({ error, pending: null, status: { revision } });
  });

  it('shows connection_failed for a failed call and a failed subscription, invalid_record for a bad event', async () => {
    const { fake, model } = await connected();
    fake.calls[0].reject(new Error('offline'));
    await settle();
    expect(model.getSnapshot()).toMatchObject({ error: texts.connection_failed, pending: null });
    fake.push(sharingStatus(3));
    fake.push({ ...sharingStatus(4), revision: 'four' });
    expect(model.getSnapshot()).toMatchObject({ error: texts.invalid_record, status: { revision: 3 } });

    const other = fakeTransport();
    const refused = new InputSharingModel(other.transport);
    refused.connect();
    other.refuse(new Error('no stream'));
    await settle();
    expect(refused.getSnapshot().error).toBe(texts.connection_failed);
    expect(other.calls).toHaveLength(0);
  });

  it('follows the host selection until the user chooses, then keeps the choice but follows the trusted device', async () => {
    const { fake, model } = await connected();
    fake.push(sharingStatus(1, { selected: hostSelection({ display_id: 1, edge: 'left' }) }));
    expect(model.getSnapshot().selection).toMatchObject({ display_id: 1, edge: 'left' });
    fake.push(sharingStatus(2, { selected: hostSelection({ display_id: 2, edge: 'top' }) }));
    expect(model.getSnapshot().selection).toMatchObject({ display_id: 2, edge: 'top' });

    model.select({ display_id: 1 });
    const trusted = { trusted_identity: 'id-1', trusted_name: 'Tab', auto_connect: true };
    fake.push(sharingStatus(3, { selected: hostSelection({ display_id: 2, edge: 'bottom', serial: 'OTHER', ...trusted }) }));
    expect(model.getSnapshot().selection).toMatchObject({ display_id: 1, edge: 'top', serial: 'R5C', ...trusted });

    // While a trusted device shares, the host's device and display are the ones in use.
    fake.push(sharingStatus(4, { state: 'local', selected: hostSelection({ display_id: 2, serial: 'OTHER', ...trusted }) }));
    expect(model.getSnapshot().selection).toMatchObject({ display_id: 2, serial: 'OTHER', edge: 'top' });
  });

  it('sends the selection with start and connect, and the adb path only when there is one', async () => {
    const { fake, model } = await connected();
    fake.push(sharingStatus(1, { selected: hostSelection({ adb_path: '/opt/adb' }) }));
    void model.run('start');
    model.select({ adb_path: null, serial: 'USB1' });
    void model.run('connect');
    void model.run('pair', { pairing_name: 'Tab', pairing_endpoint: '10.0.0.2:37000', pairing_code: '123456' });
    void model.run('auto-connect', { auto_connect: true });
    expect(fake.calls.slice(1).map((c) => c.input)).toEqual([
      { operation: 'start', serial: 'R5C', edge: 'right', display_id: 1, android_display_id: 0, adb_path: '/opt/adb' },
      { operation: 'connect', serial: 'USB1', edge: 'right', display_id: 1, android_display_id: 0 },
      { operation: 'pair', pairing_name: 'Tab', pairing_endpoint: '10.0.0.2:37000', pairing_code: '123456' },
      { operation: 'auto-connect', auto_connect: true },
    ]);
  });

  it('lets a newer operation supersede an older one, whose late answer changes nothing', async () => {
    const { fake, model } = await connected();
    fake.calls[0].resolve(controlOutput(sharingStatus(1)));
    await settle();
    void model.run('start');
    expect(sharingDisplayState(model.getSnapshot())).toBe('connecting');
    void model.run('return');
    expect(sharingDisplayState(model.getSnapshot())).toBe('returning');
    fake.calls[1].resolve(controlOutput(sharingStatus(5, { state: 'local' }), false, 'cancelled'));
    await settle();
    expect(model.getSnapshot()).toMatchObject({ pending: 'return', error: '', status: { revision: 1 } });
    fake.calls[2].resolve(controlOutput(sharingStatus(6)));
    await settle();
    expect(model.getSnapshot()).toMatchObject({ pending: null, status: { revision: 6 } });
  });

  it('drops everything of a connection once it is ended, and clears pending at once', async () => {
    const { fake, model, disconnect } = await connected();
    disconnect();
    expect(fake.ended).toHaveBeenCalledTimes(1);
    expect(model.getSnapshot().pending).toBeNull();
    fake.calls[0].resolve(controlOutput(sharingStatus(3)));
    fake.push(sharingStatus(4));
    await settle();
    expect(model.getSnapshot().status).toBeNull();

    // A subscription confirmed only after the disconnect is ended at once and asks nothing.
    const late = fakeTransport();
    const other = new InputSharingModel(late.transport);
    other.connect()();
    late.confirm();
    await settle();
    expect(late.ended).toHaveBeenCalledTimes(1);
    expect(late.calls).toHaveLength(0);
  });

  it('keeps the held status across a reconnection, so the revision check goes on from it', async () => {
    const { fake, model, disconnect } = await connected();
    fake.push(sharingStatus(10, { state: 'local' }));
    disconnect();
    model.connect();
    fake.confirm();
    await settle();
    fake.calls[1].resolve(controlOutput(sharingStatus(9)));
    await settle();
    expect(model.getSnapshot().status).toMatchObject({ revision: 10, state: 'local' });
  });
});

describe('sharingBlockReason', () => {
  const reason = (extra: Obj, selection: Obj = {}) => {
    const s = status(1, extra);
    return sharingBlockReason({ status: s, selection: { ...s.selected, ...selection } });
  };
  const caps = (accessibilityGranted: boolean, inputMonitoringGranted: boolean) => ({
    capabilities: { accessibilityGranted, inputMonitoringGranted, uhidPrepared: false, pointerRouting: 'targeted' },
  });
  const nearby = (authorized: Obj[]) => ({ nearby: { peers: [], authorized, error: null } });

  it('waits for a status', () => {
    expect(sharingBlockReason({ status: null, selection: hostSelection() as never })).toBe('공유 상태 확인 중');
  });

  it.each<[string, Obj, Obj, string]>([
    ['unsupported before permissions', { supported: false, ...caps(false, false) }, {}, texts.unsupported_platform],
    ['accessibility before input monitoring', caps(false, false), {}, texts.accessibility_required],
    ['input monitoring', caps(true, false), {}, texts.input_monitoring_required],
    ['no devices at all', { devices: [], androidDisplays: [] }, {}, BLOCK_NO_DEVICE],
    ['two Android displays although all is chosen', { androidDisplays: [androidDisplay(0), androidDisplay(1)] }, {}, BLOCK_ONE_ANDROID_DISPLAY],
    ['an Android display other than the chosen one', {}, { android_display_id: 3 }, BLOCK_ONE_ANDROID_DISPLAY],
    ['no device chosen', {}, { serial: null }, BLOCK_CHOOSE],
    ['a device that is gone', {}, { serial: 'GONE' }, BLOCK_CHOOSE],
    ['an offline device', { devices: [{ serial: 'R5C', state: 'offline' }] }, {}, texts.device_offline],
    ['an unauthorized device', { devices: [{ serial: 'R5C', state: 'unauthorized' }] }, {}, texts.device_unauthorized],
    [
      'the authorized entry before the device list',
      nearby([{ serial: 'R5C', name: 'Tab', state: 'offline', identity: 'x' }]),
      {},
      texts.device_offline,
    ],
    ['an authorized device alone', { devices: [], ...nearby([{ serial: 'W1', name: 'Tab', state: 'device', identity: 'x' }]) }, { serial: 'W1' }, ''],
    ['no Mac display chosen', {}, { display_id: null }, BLOCK_CHOOSE_DISPLAY],
    ['a Mac display that is gone', {}, { display_id: 7 }, BLOCK_CHOOSE_DISPLAY],
    ['everything in place', {}, {}, ''],
  ])('%s', (_name, extra, selection, expected) => {
    expect(reason(extra, selection)).toBe(expected);
  });
});

describe('layoutAndroidPosition', () => {
  const mac = (id: number, width: number, height: number, layout?: [number, number, number, number]) =>
    ({
      id,
      name: `M${id}`,
      width,
      height,
      ...(layout ? { layoutX: layout[0], layoutY: layout[1], layoutWidth: layout[2], layoutHeight: layout[3] } : {}),
    }) as never;
  const phone = { id: 0, name: 'P', width: 1080, height: 2400 };

  it('places a phone to the right of one display', () => {
    const d = layoutAndroidPosition([mac(1, 1920, 1080)], phone, 1, 'right');
    expect(d).toEqual({
      screens: [{ id: 1, name: 'M1', selected: true, x: 0, y: 0, width: 267, height: 150 }],
      android: { x: 279, y: 30, width: 41, height: 90 },
      anchor: { x: 0, y: 0, width: 267, height: 150 },
      width: 320,
      height: 150,
    });
  });

  it.each([
    // The phone is 291.6 wide and 648 high, 86.4 away; the extent grows on its side.
    ['left', { x: 0, y: 30, width: 41, height: 90 }, { x: 53, y: 0, width: 267, height: 150 }, [320, 150]],
    ['top', { x: 81, y: 0, width: 29, height: 64 }, { x: 0, y: 73, width: 190, height: 107 }, [190, 180]],
    ['bottom', { x: 81, y: 116, width: 29, height: 64 }, { x: 0, y: 0, width: 190, height: 107 }, [190, 180]],
    ['anything else', { x: 81, y: 116, width: 29, height: 64 }, { x: 0, y: 0, width: 190, height: 107 }, [190, 180]],
  ])('places the phone %s', (edge, android, anchor, [width, height]) => {
    const d = layoutAndroidPosition([mac(1, 1920, 1080)], phone, 1, edge);
    expect({ android: d.android, anchor: d.anchor, width: d.width, height: d.height }).toEqual({ android, anchor, width, height });
  });

  it('draws a layout from its smallest corner, anchored on the selected display, 16:9 without an Android size', () => {
    const displays = [mac(1, 1440, 900, [100, 200, 1440, 900]), mac(2, 3000, 2000, [1540, 200, 1920, 1080])];
    expect(layoutAndroidPosition(displays, { id: 0, name: 'P', width: 0, height: 0 }, 2, 'top')).toEqual({
      screens: [
        { id: 1, name: 'M1', selected: false, x: 0, y: 70, width: 137, height: 86 },
        { id: 2, name: 'M2', selected: true, x: 137, y: 70, width: 183, height: 103 },
      ],
      android: { x: 174, y: 0, width: 109, height: 62 },
      anchor: { x: 137, y: 70, width: 183, height: 103 },
      width: 320,
      height: 173,
    });
    const first = layoutAndroidPosition(displays, null, 99, 'left');
    expect(first.screens.map((d) => d.selected)).toEqual([true, false]);
    expect(first.android).toEqual({ x: 0, y: 13, width: 70, height: 39 });
  });

  const overlap = (a: { x: number; y: number; width: number; height: number }, b: typeof a) =>
    a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

  it.each([
    // Two side by side as the desktop reports them, the phone past the second.
    ['right', 1, [mac(1, 1440, 900, [0, 0, 1440, 900]), mac(2, 1920, 1080, [1440, 0, 1920, 1080])]],
    ['left', 2, [mac(1, 1440, 900, [0, 0, 1440, 900]), mac(2, 1920, 1080, [1440, 0, 1920, 1080])]],
    // Stacked, and a third beside the lower one.
    ['bottom', 1, [mac(1, 1920, 1080, [0, 0, 1920, 1080]), mac(2, 1280, 800, [0, 1080, 1280, 800]), mac(3, 800, 600, [1280, 1080, 800, 600])]],
    ['top', 2, [mac(1, 1920, 1080, [0, 0, 1920, 1080]), mac(2, 1280, 800, [0, 1080, 1280, 800])]],
    ['right', 1, [mac(1, 1920, 1080, [0, 0, 1920, 1080]), mac(2, 2560, 1440, [1920, -200, 2560, 1440]), mac(3, 1024, 768, [4480, 0, 1024, 768])]],
  ] as const)('places the phone %s of display %i beside every display, never over one', (edge, anchor, displays) => {
    const d = layoutAndroidPosition([...displays], phone, anchor, edge);
    expect(d.android).not.toBeNull();
    for (const s of d.screens) expect(overlap(d.android!, s), `over ${s.name}`).toBe(false);
    for (const s of d.screens) {
      expect(s.x + s.width).toBeLessThanOrEqual(d.width);
      expect(s.y + s.height).toBeLessThanOrEqual(d.height);
    }
    expect(d.android!.x + d.android!.width).toBeLessThanOrEqual(d.width);
    expect(d.android!.y + d.android!.height).toBeLessThanOrEqual(d.height);
  });

  it('draws nothing without displays', () => {
    expect(layoutAndroidPosition([], phone, null, 'right')).toEqual({ screens: [], android: null, anchor: null, width: 0, height: 0 });
  });
});
