import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { DEFAULT_PERFORMANCE_RULES, type PerformanceRules, PerformanceRulesEditor } from './PerformanceRulesEditor';

vi.setConfig({ testTimeout: 30_000 });
afterEach(cleanup);

// A controlled editor wired to its own state, recording every record reported.
function mount(initial: PerformanceRules = DEFAULT_PERFORMANCE_RULES) {
  const reported: PerformanceRules[] = [];
  let rules = initial;
  const view = render(<PerformanceRulesEditor rules={rules} onChange={(next) => reported.push((rules = next))} />);
  const sync = () => view.rerender(<PerformanceRulesEditor rules={rules} onChange={(next) => reported.push((rules = next))} />);
  return { reported, sync };
}

const target = () => screen.getByRole('textbox', { name: '규칙 대상 앱 이름 또는 번들 ID' });
const addButton = () => screen.getByRole('button', { name: '규칙 추가' }) as HTMLButtonElement;

describe('the performance rules editor', () => {
  it('reports a situation choice as the record with that key replaced', () => {
    const { reported } = mount();
    const battery = screen.getByRole('combobox', { name: '배터리 사용 시' }) as HTMLSelectElement;
    expect([...battery.options].map((o) => o.textContent)).toEqual(['저전력(1fps/절전)', '일시정지', '제한 없음']);
    fireEvent.change(battery, { target: { value: 'keep' } });
    fireEvent.change(screen.getByRole('combobox', { name: '다른 창이 화면을 덮을 때' }), { target: { value: 'mute' } });
    expect(reported).toEqual([
      { ...DEFAULT_PERFORMANCE_RULES, onBattery: 'keep' },
      { ...DEFAULT_PERFORMANCE_RULES, onMaximized: 'mute' },
    ]);
  });

  it.each([
    ['an application name', '  Final Cut Pro ', { bundleId: '', appName: 'Final Cut Pro' }],
    ['a bundle identifier', 'com.apple.FinalCut', { bundleId: 'com.apple.FinalCut', appName: null }],
  ])('adds a rule for %s with the chosen condition and action', (_name, text, names) => {
    const { reported } = mount();
    fireEvent.change(screen.getByRole('combobox', { name: '앱 규칙 조건' }), { target: { value: 'running' } });
    fireEvent.change(screen.getByRole('combobox', { name: '앱 규칙 동작' }), { target: { value: 'mute' } });
    fireEvent.change(target(), { target: { value: text } });
    fireEvent.click(addButton());
    expect(reported).toEqual([{ ...DEFAULT_PERFORMANCE_RULES, appRules: [{ ...names, condition: 'running', action: 'mute' }] }]);
    // The text clears, the choices stay.
    expect((target() as HTMLInputElement).value).toBe('');
    expect((screen.getByRole('combobox', { name: '앱 규칙 동작' }) as HTMLSelectElement).value).toBe('mute');
  });

  it('keeps the add button disabled for blanks and adds nothing on Return', () => {
    const { reported } = mount();
    fireEvent.change(target(), { target: { value: '   ' } });
    expect(addButton().disabled).toBe(true);
    fireEvent.change(target(), { target: { value: 'Xcode' } });
    fireEvent.keyDown(target(), { key: 'Enter' });
    expect(reported).toEqual([]);
  });

  it('lists rules with their labels, the raw word for throttle, and removes by position', () => {
    const rule = { bundleId: '', appName: 'Xcode', condition: 'focused', action: 'pause' };
    const { reported, sync } = mount({
      ...DEFAULT_PERFORMANCE_RULES,
      appRules: [rule, { bundleId: 'com.x.y', appName: null, condition: 'running', action: 'throttle' }, rule, { bundleId: '', appName: null, condition: 'x', action: 'keep' }],
    });
    const lines = () => screen.getAllByRole('listitem').map((li) => li.textContent);
    expect(lines()).toEqual(['Xcode포커스일시정지', 'com.x.y실행 중throttle', 'Xcode포커스일시정지', '앱실행 중계속 재생']);
    // Two equal rules: the second remove button removes the second line only.
    fireEvent.click(within(screen.getAllByRole('listitem')[2]).getByRole('button', { name: 'Xcode 규칙 삭제' }));
    sync();
    expect(reported[0].appRules).toHaveLength(3);
    expect(lines()).toEqual(['Xcode포커스일시정지', 'com.x.y실행 중throttle', '앱실행 중계속 재생']);
  });
});
