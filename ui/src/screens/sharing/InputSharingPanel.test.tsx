import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { type FakeHost, makeFakeHost, shellMock } from '../../test/fake-host';
import { androidDisplay, controlOutput, hostSelection, macDisplay, sharingStatus } from '../../test/sharing-status';

let host: FakeHost;
vi.mock('../../shell/shell', () => shellMock(() => host));
vi.setConfig({ testTimeout: 30_000 });
configure({ asyncUtilTimeout: 10_000 });

import { InputSharingPanel } from './InputSharingPanel';
import { inputSharingErrorTexts, useInputSharingModel } from './input-sharing-model';

const EVENT = 'input-sharing-status';
type Obj = Record<string, unknown>;

function Panel({ active }: { active: boolean }) {
  return <InputSharingPanel sharing={useInputSharingModel(active)} />;
}

/** Answers `status` with `first`, other operations by `answer` (which may hold them). */
function serve(first: Obj, answer: (input: Obj) => unknown = () => controlOutput(first)) {
  host.on('input_sharing_control', (args) => {
    const input = args.input as Obj;
    return input.operation === 'status' ? controlOutput(first) : answer(input);
  });
}

const sent = () => host.calls.filter((c) => c.command === 'input_sharing_control').map((c) => (c.args.input as Obj).operation);
const lastInput = () => host.calls.filter((c) => c.command === 'input_sharing_control').at(-1)!.args.input as Obj;
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const select = (name: string) => screen.getByRole('combobox', { name }) as HTMLSelectElement;
const optionTexts = (name: string) => [...select(name).options].map((o) => o.textContent);
const statusLine = () => within(screen.getByRole('region', { name: 'Mac에서 Android로 입력 공유' })).getByRole('status');

async function shown(first: Obj, answer?: (input: Obj) => unknown) {
  serve(first, answer);
  const view = render(<Panel active />);
  await waitFor(() => expect(statusLine().textContent).not.toBe('공유 상태 확인 중'));
  return view;
}

beforeEach(() => {
  host = makeFakeHost();
});
afterEach(cleanup);

describe('InputSharingPanel', () => {
  it('offers the device and both displays of the host status and starts with the selection', async () => {
    let release: (v: unknown) => void = () => undefined;
    await shown(sharingStatus(1), () => new Promise((resolve) => (release = resolve)));
    expect(host.listeners(EVENT)).toBe(1);
    expect(statusLine().textContent).toBe('공유 꺼짐');
    expect(optionTexts('Android 기기')).toEqual(['기기 선택', 'R5C']);
    expect(optionTexts('Mac 화면')).toEqual(['화면 선택', 'Mac 1 · 1440 × 900']);
    expect(optionTexts('Android 화면')).toEqual(['기기 화면 · 1080 × 2400']);
    expect(select('Android 기기').value).toBe('R5C');
    expect(screen.getByText('공유 시작 시 Android 입력 연결을 준비합니다.')).toBeTruthy();

    fireEvent.click(button('왼쪽 · Mac 화면 왼쪽에 Android 배치'));
    expect(button('왼쪽 · Mac 화면 왼쪽에 Android 배치').getAttribute('aria-pressed')).toBe('true');
    expect(button('오른쪽 · Mac 화면 오른쪽에 Android 배치').getAttribute('aria-pressed')).toBe('false');
    fireEvent.click(button('공유 시작'));
    expect(lastInput()).toEqual({ operation: 'start', serial: 'R5C', edge: 'left', display_id: 1, android_display_id: 0 });

    // While the start is in flight the form is locked, stop and return are not.
    expect(statusLine().textContent).toBe('Android 연결 준비 중');
    for (const name of ['Android 기기', 'Mac 화면', 'Android 화면']) expect(select(name).disabled).toBe(true);
    expect(button('위 · Mac 화면 위에 Android 배치').disabled).toBe(true);
    expect(button('공유 시작').disabled).toBe(true);
    expect(button('공유 상태 새로고침').disabled).toBe(true);
    expect(button('공유 중지').disabled).toBe(false);
    expect(button('Mac으로 돌아오기').disabled).toBe(false);

    await act(async () => release(controlOutput(sharingStatus(2, { state: 'local', capabilities: { ...(sharingStatus(0).capabilities as Obj), uhidPrepared: true } }))));
    expect(statusLine().textContent).toBe('Mac에서 사용 중 · 가장자리 이동 대기');
    expect(screen.getByText('Android 입력 준비됨 · 선택한 화면으로 전달')).toBeTruthy();
    expect(button('공유 시작').disabled).toBe(true);
    expect(select('Mac 화면').disabled).toBe(true);
    expect(button('공유 상태 새로고침').disabled).toBe(false);
    expect(button('공유 중지').disabled).toBe(false);
  });

  it('supersedes a hung start with a return and shows each pushed status', async () => {
    await shown(sharingStatus(1), (input) => (input.operation === 'start' ? new Promise(() => undefined) : controlOutput(sharingStatus(3))));
    fireEvent.click(button('공유 시작'));
    fireEvent.click(button('Mac으로 돌아오기'));
    expect(statusLine().textContent).toBe('Mac으로 돌아오는 중');
    await waitFor(() => expect(statusLine().textContent).toBe('공유 꺼짐'));
    act(() => host.emit(EVENT, sharingStatus(4, { state: 'remote' })));
    expect(statusLine().textContent).toBe('Android에서 사용 중');
    act(() => host.emit(EVENT, { state: 'remote' }));
    expect(screen.getByRole('alert').textContent).toBe(inputSharingErrorTexts.invalid_record);
    expect(statusLine().textContent).toBe('Android에서 사용 중');
  });

  it.each([
    ['stopped', 'stopped'],
    ['failed', 'failed'],
  ])('offers no stop or return without a session (%s), and answers each in words while one runs', async (_, state) => {
    await shown(sharingStatus(1, { state }), (input) =>
      controlOutput(sharingStatus(input.operation === 'start' ? 2 : 3, { state: input.operation === 'start' ? 'local' : 'stopped' })),
    );
    expect(button('공유 중지').disabled).toBe(true);
    expect(button('Mac으로 돌아오기').disabled).toBe(true);
    fireEvent.click(button('공유 중지'));
    expect(sent()).toEqual(['status']);

    let revision = 5;
    for (const [name, notice] of [
      ['공유 중지', '입력 공유를 중지했습니다.'],
      ['Mac으로 돌아오기', 'Mac으로 돌아왔습니다. 키보드와 마우스를 Mac에서 사용합니다.'],
    ]) {
      serve(sharingStatus(1), (input) =>
        controlOutput(sharingStatus((revision += 1), { state: input.operation === 'start' ? 'local' : 'stopped' })),
      );
      fireEvent.click(button('공유 시작'));
      await waitFor(() => expect(statusLine().textContent).toBe('Mac에서 사용 중 · 가장자리 이동 대기'));
      expect(button(name).disabled).toBe(false);
      fireEvent.click(button(name));
      await waitFor(() => expect(statusLine().textContent).toBe('공유 꺼짐'));
      expect(screen.getByText(notice)).toBeTruthy();
      expect(button(name).disabled).toBe(true);
    }
  });

  it('shows why start is blocked and lists device states in the options', async () => {
    await shown(
      sharingStatus(1, {
        devices: [
          { serial: 'A1', state: 'unauthorized' },
          { serial: 'B2', state: 'offline' },
        ],
        androidDisplays: [androidDisplay(0, { width: 0, height: 0 })],
        selected: hostSelection({ serial: 'B2' }),
      }),
    );
    expect(optionTexts('Android 기기')).toEqual(['기기 선택', 'A1 · 연결 허용 필요', 'B2 · 오프라인']);
    expect(optionTexts('Android 화면')).toEqual(['기기 화면 · 연결 후 화면 확인']);
    expect(screen.getByText(inputSharingErrorTexts.device_offline)).toBeTruthy();
    expect(button('공유 시작').disabled).toBe(true);
    fireEvent.change(select('Android 기기'), { target: { value: '' } });
    expect(screen.getByText('공유할 Android 기기와 Mac 화면을 선택하세요.')).toBeTruthy();
  });

  it('offers a refresh choice without Android displays and waits for Mac displays in the picker', async () => {
    await shown(sharingStatus(1, { androidDisplays: [], displays: [] }));
    expect(optionTexts('Android 화면')).toEqual(['기기를 연결한 뒤 새로고침']);
    expect(within(screen.getByRole('group', { name: 'Android 화면 위치' })).getByText('Mac 화면 정보를 확인하는 중입니다.')).toBeTruthy();
  });

  it('lists authorized devices and nearby peers, connects one and pairs another with six digits', async () => {
    const nearby = {
      peers: [
        { name: 'Pixel', kind: 'connect', endpoint: '10.0.0.5:41000' },
        { name: 'Galaxy', kind: 'pairing', endpoint: '10.0.0.7:37000' },
      ],
      authorized: [
        { serial: 'W1', name: 'Tab', state: 'device', identity: 'id-1' },
        { serial: 'W2', name: 'Old', state: 'offline', identity: null },
        { serial: 'W3', name: 'New', state: 'unauthorized', identity: null },
      ],
      error: 'adb_missing',
    };
    await shown(sharingStatus(1, { nearby, selected: hostSelection({ serial: null }) }));
    expect(optionTexts('Android 기기')).toEqual(['기기 선택', 'W1', 'W2 · 오프라인', 'W3 · 연결 허용 필요']);
    expect(screen.getAllByRole('listitem').map((item) => item.textContent)).toEqual([
      'TabW1 · 연결 승인됨Tab 연결',
      'OldW2 · 오프라인Old 연결',
      'NewW3 · Android에서 연결 허용 필요New 연결',
    ]);
    expect(button('Old 연결').disabled).toBe(true);
    expect(button('New 연결').disabled).toBe(true);
    expect(screen.getByText('주변 기기: Pixel · 무선 검색됨 (검색만으로 연결을 승인하지 않습니다)')).toBeTruthy();
    expect(screen.getByText(inputSharingErrorTexts.adb_missing)).toBeTruthy();
    expect(screen.getByText('Galaxy · 10.0.0.7:37000')).toBeTruthy();

    const code = screen.getByLabelText('6자리 페어링 코드') as HTMLInputElement;
    expect(code.type).toBe('password');
    expect(code.inputMode).toBe('numeric');
    fireEvent.change(code, { target: { value: '12a34' } });
    expect(code.value).toBe('1234');
    fireEvent.click(button('이 기기 페어링'));
    expect(sent()).not.toContain('pair');
    fireEvent.change(code, { target: { value: '1234567' } });
    expect(code.value).toBe('123456');
    fireEvent.click(button('이 기기 페어링'));
    await waitFor(() => expect(sent()).toContain('pair'));
    expect(lastInput()).toEqual({ operation: 'pair', pairing_name: 'Galaxy', pairing_endpoint: '10.0.0.7:37000', pairing_code: '123456' });
    await waitFor(() => expect(code.value).toBe(''));

    fireEvent.click(button('Tab 연결'));
    expect(lastInput()).toMatchObject({ operation: 'connect', serial: 'W1' });
    expect(select('Android 기기').value).toBe('W1');
  });

  it('shows no failure before sharing when only the wireless search could not run', async () => {
    // An adb without the wireless search: the service's search ends in
    // connection_failed, the status itself has no error.
    const nearby = { peers: [], authorized: [], error: 'connection_failed' };
    const { container } = await shown(sharingStatus(1, { nearby }));
    expect(statusLine().textContent).toBe('공유 꺼짐');
    expect(screen.queryByText(inputSharingErrorTexts.connection_failed)).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(container.querySelector('.text-destructive')).toBeNull();
    expect(container.querySelector('[data-nearby-note]')?.textContent).toBe(
      '무선 ADB 기기를 검색할 수 없어 USB와 이미 연결된 기기만 보여 줍니다.',
    );
    // A failure of sharing itself still shows as one.
    act(() => host.emit(EVENT, sharingStatus(2, { state: 'failed', error: 'connection_failed', nearby })));
    expect(screen.getByRole('alert').textContent).toBe(inputSharingErrorTexts.connection_failed);
  });

  it('keeps the auto-connect switch for a trusted device usable while sharing and names the device', async () => {
    const trusted = { trusted_identity: 'id-1', trusted_name: 'Tab', auto_connect: true };
    await shown(sharingStatus(1, { state: 'local', selected: hostSelection(trusted) }));
    const toggle = screen.getByRole('switch', { name: '기억한 기기에 자동 연결' }) as HTMLButtonElement;
    expect(toggle.getAttribute('aria-checked')).toBe('true');
    expect(toggle.disabled).toBe(false);
    expect(screen.getByText('기억한 기기: Tab 공유 중지는 자동 연결도 끕니다.')).toBeTruthy();
    fireEvent.click(toggle);
    expect(lastInput()).toEqual({ operation: 'auto-connect', auto_connect: false });
  });

  it('disables the auto-connect switch without a trusted device', async () => {
    await shown(sharingStatus(1));
    expect((screen.getByRole('switch', { name: '기억한 기기에 자동 연결' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText('기억한 기기: 연결 버튼으로 사용할 기기를 먼저 선택하세요. 공유 중지는 자동 연결도 끕니다.')).toBeTruthy();
  });

  it('ends the subscription and forgets a pending operation when the screen is left', async () => {
    let release: (v: unknown) => void = () => undefined;
    const view = await shown(sharingStatus(1), () => new Promise((resolve) => (release = resolve)));
    fireEvent.click(button('공유 시작'));
    view.rerender(<Panel active={false} />);
    expect(host.listeners(EVENT)).toBe(0);
    expect(button('공유 시작').disabled).toBe(false);
    await act(async () => release(controlOutput(sharingStatus(9, { state: 'local' }))));
    expect(statusLine().textContent).toBe('공유 꺼짐');
  });

  it('shows the picker with the selected display highlighted', async () => {
    await shown(sharingStatus(1, { displays: [macDisplay(1), macDisplay(2, { name: 'Studio' })], selected: hostSelection({ display_id: 2 }) }));
    const group = screen.getByRole('group', { name: 'Android 화면 위치' });
    expect(within(group).getByText('Studio').className).toContain('border-primary');
    expect(within(group).getByText('Mac 1').className).not.toContain('border-primary');
    expect(within(group).getByText('Android')).toBeTruthy();
  });
});
