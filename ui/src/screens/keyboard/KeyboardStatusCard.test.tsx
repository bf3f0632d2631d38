import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { KeyboardServiceStatus } from './keyboard-status';
import { KeyboardStatusCard, type KeyboardStatusCardProps } from './KeyboardStatusCard';

afterEach(cleanup);

const ready: KeyboardServiceStatus = {
  enabled: false,
  state: 'paused',
  config_valid: true,
  unsupported: false,
  enable_on_launch: false,
  permissions: { accessibility: true, input_monitoring: true },
};

function card(service: KeyboardServiceStatus | null, props: Partial<KeyboardStatusCardProps> = {}) {
  const run = vi.fn(async () => undefined);
  render(
    <KeyboardStatusCard service={service} busy={false} loaded error="" connectionError="" sharingActive={false} run={run} {...props} />,
  );
  const region = screen.getByRole('region', { name: '키보드 상태' });
  const buttons = within(region).getAllByRole('button').filter((b) => b.getAttribute('role') !== 'switch') as HTMLButtonElement[];
  return { run, region, start: buttons[0], dot: region.querySelector('[data-dot]')!.className };
}

describe('KeyboardStatusCard', () => {
  it.each<[string, KeyboardServiceStatus | null, string, string]>([
    ['no status', null, 'bg-muted-foreground', '서비스 확인 중'],
    ['remapping on', { ...ready, enabled: true, state: 'running' }, 'bg-emerald-500', '리매핑 중'],
    ['blocked', { ...ready, state: 'blocked' }, 'bg-destructive', '시작할 수 없음'],
    ['failed', { ...ready, state: 'failed' }, 'bg-destructive', '시작할 수 없음'],
    ['paused', ready, 'bg-amber-500', '일시정지'],
    ['stopped', { ...ready, state: 'stopped' }, 'bg-amber-500', '일시정지'],
  ])('shows %s with its dot and title', (_name, service, dot, title) => {
    const c = card(service);
    expect(c.dot).toContain(dot);
    expect(within(c.region).getAllByText(title)[0].tagName).toBe('P');
  });

  it.each<[string, Partial<KeyboardServiceStatus>, string | null]>([
    ['both counts', { mapping_count: 4, app_rule_count: 2 }, '규칙 4개 · 앱별 2개'],
    ['rules only', { mapping_count: 0 }, '규칙 0개'],
    ['no rule count', { app_rule_count: 2 }, null],
  ])('counts %s', (_name, extra, line) => {
    const c = card({ ...ready, ...extra });
    expect(within(c.region).queryByText(/^규칙 /)?.textContent ?? null).toBe(line);
  });

  it.each<[string, KeyboardServiceStatus | null, Partial<KeyboardStatusCardProps>, string, 'filled' | 'outline', boolean, string]>([
    ['startable', ready, {}, '리매핑 시작', 'filled', false, 'enable'],
    ['running', { ...ready, enabled: true, state: 'running' }, {}, '일시정지', 'outline', false, 'pause'],
    ['blocked with both permissions', { ...ready, state: 'blocked' }, {}, '리매핑 시작', 'filled', true, ''],
    ['without accessibility', { ...ready, permissions: { accessibility: false, input_monitoring: true } }, {}, '리매핑 시작', 'filled', true, ''],
    ['with an invalid keymap', { ...ready, config_valid: false }, {}, '리매핑 시작', 'filled', true, ''],
    ['unsupported', { ...ready, unsupported: true }, {}, '리매핑 시작', 'filled', true, ''],
    ['not loaded yet', ready, { loaded: false }, '리매핑 시작', 'filled', true, ''],
    ['busy', { ...ready, enabled: true }, { busy: true }, '일시정지', 'outline', true, ''],
    ['sharing while remapping is on', { ...ready, enabled: true, state: 'running' }, { sharingActive: true }, '리매핑 일시정지 유지', 'outline', false, 'pause'],
    ['sharing while blocked', { ...ready, state: 'blocked' }, { sharingActive: true }, '리매핑 일시정지 유지', 'filled', false, 'pause'],
  ])('offers the start button %s', (_name, service, props, label, variant, disabled, operation) => {
    const c = card(service, props);
    expect(c.start.textContent).toBe(label);
    expect(c.start.className).toContain(variant === 'filled' ? 'bg-primary' : 'bg-background');
    expect(c.start.disabled).toBe(disabled);
    fireEvent.click(c.start);
    if (operation) expect(c.run).toHaveBeenCalledWith(operation);
    else expect(c.run).not.toHaveBeenCalled();
  });

  it('shows the remapper\'s own sentence, such as why a keymap action failed', () => {
    const failed = 'AeroSpace executable not found: /opt/homebrew/bin/aerospace';
    const c = card({ ...ready, enabled: true, state: 'running', message: failed });
    expect(c.region.querySelector('[data-remapper-message]')?.textContent).toBe(`리매퍼: ${failed}`);
    cleanup();
    const none = card({ ...ready, message: '' });
    expect(none.region.querySelector('[data-remapper-message]')).toBeNull();
  });

  it('toggles start at launch to the opposite value, and only with a boolean to start from', () => {
    const on = card({ ...ready, enable_on_launch: true });
    const toggle = within(on.region).getByRole('switch', { name: '앱 시작 시 리매핑' }) as HTMLButtonElement;
    expect(toggle.getAttribute('aria-checked')).toBe('true');
    fireEvent.click(toggle);
    expect(on.run).toHaveBeenCalledWith('set-startup', null, null, false);
    cleanup();
    const unknown = card({ ...ready, enable_on_launch: undefined });
    expect((within(unknown.region).getByRole('switch') as HTMLButtonElement).disabled).toBe(true);
    cleanup();
    const busy = card(ready, { busy: true });
    expect((within(busy.region).getByRole('switch') as HTMLButtonElement).disabled).toBe(true);
  });

  it('shows the permission buttons with a mark for the one granted, and hides the row when both are', () => {
    const c = card({ ...ready, permissions: { accessibility: true, input_monitoring: false } });
    fireEvent.click(within(c.region).getByRole('button', { name: '손쉬운 사용 ✓' }));
    fireEvent.click(within(c.region).getByRole('button', { name: '입력 모니터링' }));
    expect(c.run.mock.calls).toEqual([['accessibility'], ['input-monitoring']]);
    cleanup();
    expect(within(card(ready).region).queryByText('권한')).toBeNull();
  });

  it.each<[string, Partial<KeyboardStatusCardProps>, KeyboardServiceStatus, string | null]>([
    ['the operation error first', { error: 'E1', connectionError: 'E2' }, { ...ready, blocked_reason: 'B', error: 'S', config_error: 'C' }, 'E1'],
    ['then the connection error', { connectionError: 'E2' }, { ...ready, blocked_reason: 'B' }, 'E2'],
    ['then the blocked reason', {}, { ...ready, blocked_reason: 'B', error: 'S', config_error: 'C' }, 'B'],
    ['then the status error', {}, { ...ready, blocked_reason: '', error: 'S', config_error: 'C' }, 'S'],
    ['then the keymap error', {}, { ...ready, error: '', config_error: 'C' }, 'C'],
    ['nothing when all are empty', {}, { ...ready, blocked_reason: '', error: '' }, null],
    [
      'a refused keymap in the remapper\'s words with its line, not its report',
      {
        error:
          '설정 오류: {"accessibility":true,"config_path":"/s/keyboard/.tmpNwEQj6","config_valid":false,"error":"TOML parse error: expected \'=\' (at line 3, column 9)"}',
      },
      ready,
      "설정 오류: TOML parse error: expected '=' (at line 3, column 9)keymap.toml 3번째 줄",
    ],
  ])('shows %s', (_name, props, service, shown) => {
    const c = card(service, props);
    expect(within(c.region).queryByRole('alert')?.textContent ?? null).toBe(shown);
  });
});
