// The wallpaper engine's pause rules: four situations with their action and
// a list of per-application rules. Controlled: every change is reported as a
// whole new record.
import { X } from 'lucide-react';
import { useId, useState } from 'react';

import { Button } from '../../components/button';
import { TextInput } from '../../components/text-input';

export type RuleAction = 'pause' | 'mute' | 'keep';
export type BatteryAction = 'throttle' | 'pause' | 'keep';
export type RuleCondition = 'focused' | 'running';

export interface AppRule {
  bundleId: string;
  appName: string | null;
  condition: string;
  action: string;
}

export interface PerformanceRules {
  onFullscreen: string;
  onMaximized: string;
  onBattery: string;
  onOtherAudio: string;
  appRules: AppRule[];
}

export const DEFAULT_PERFORMANCE_RULES: PerformanceRules = {
  onFullscreen: 'pause',
  onMaximized: 'keep',
  onBattery: 'throttle',
  onOtherAudio: 'keep',
  appRules: [],
};

const GENERAL_ACTIONS: [RuleAction, string][] = [
  ['pause', '일시정지'],
  ['mute', '음소거'],
  ['keep', '계속 재생'],
];
const BATTERY_ACTIONS: [BatteryAction, string][] = [
  ['throttle', '저전력(1fps/절전)'],
  ['pause', '일시정지'],
  ['keep', '제한 없음'],
];
const CONDITIONS: [RuleCondition, string][] = [
  ['focused', '포커스 중일 때'],
  ['running', '실행 중일 때'],
];

type SituationKey = 'onFullscreen' | 'onMaximized' | 'onBattery' | 'onOtherAudio';
const SITUATIONS: { key: SituationKey; title: string; note: string; options: [string, string][] }[] = [
  { key: 'onFullscreen', title: '전체화면 앱 실행 시', note: '전체화면 게임·영상 감상 중 동작', options: GENERAL_ACTIONS },
  { key: 'onMaximized', title: '다른 창이 화면을 덮을 때', note: '화면 98% 이상이 창에 가려졌을 때', options: GENERAL_ACTIONS },
  { key: 'onBattery', title: '배터리 사용 시', note: '전원 어댑터가 분리되었을 때 동작', options: BATTERY_ACTIONS },
  { key: 'onOtherAudio', title: '다른 앱이 소리 재생 시', note: 'macOS 타 앱 오디오 출력 감지 시 동작', options: GENERAL_ACTIONS },
];

const SELECT_CLASS =
  'h-8 rounded-md border border-input bg-background px-2 text-sm outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50 disabled:opacity-50';

function OptionSelect(props: {
  id?: string;
  label?: string;
  options: [string, string][];
  value: string;
  disabled: boolean;
  onChange: (value: string) => void;
}) {
  return (
    <select
      id={props.id}
      aria-label={props.label}
      className={SELECT_CLASS}
      value={props.value}
      disabled={props.disabled}
      onChange={(event) => props.onChange(event.target.value)}
    >
      {props.options.map(([value, label]) => (
        <option key={value} value={value}>
          {label}
        </option>
      ))}
    </select>
  );
}

/** A text with a full stop names a bundle identifier, anything else an application. */
export function ruleFromTarget(target: string, condition: string, action: string): AppRule | null {
  const text = target.trim();
  if (text === '') return null;
  return text.includes('.')
    ? { bundleId: text, appName: null, condition, action }
    : { bundleId: '', appName: text, condition, action };
}

export const ruleName = (rule: AppRule) => rule.bundleId || rule.appName || '앱';
const actionLabel = (action: string) => GENERAL_ACTIONS.find(([value]) => value === action)?.[1] ?? action;

export interface PerformanceRulesEditorProps {
  rules: PerformanceRules;
  disabled?: boolean;
  onChange: (rules: PerformanceRules) => void;
}

export function PerformanceRulesEditor({ rules, disabled = false, onChange }: PerformanceRulesEditorProps) {
  const id = useId();
  const [target, setTarget] = useState('');
  const [condition, setCondition] = useState<string>('focused');
  const [action, setAction] = useState<string>('pause');

  const add = () => {
    const rule = ruleFromTarget(target, condition, action);
    if (!rule) return;
    setTarget('');
    onChange({ ...rules, appRules: [...rules.appRules, rule] });
  };

  return (
    <div className="space-y-3">
      {SITUATIONS.map((situation) => (
        <div key={situation.key} className="flex flex-wrap items-center justify-between gap-2">
          <div className="min-w-0">
            <label htmlFor={`${id}-${situation.key}`} className="text-sm font-medium text-foreground">
              {situation.title}
            </label>
            <p className="text-xs text-muted-foreground">{situation.note}</p>
          </div>
          <OptionSelect
            id={`${id}-${situation.key}`}
            options={situation.options}
            value={rules[situation.key]}
            disabled={disabled}
            onChange={(value) => onChange({ ...rules, [situation.key]: value })}
          />
        </div>
      ))}
      <section aria-labelledby={`${id}-apps`} className="border-t border-border pt-3">
        <h3 id={`${id}-apps`} className="text-sm font-medium text-foreground">
          앱별 규칙
        </h3>
        <p className="text-xs text-muted-foreground">
          특정 앱 이름(예: Final Cut Pro) 또는 번들 ID(예: com.apple.FinalCut)에 따라 배경을 일시정지하거나 음소거합니다.
        </p>
        <div className="mt-2 flex flex-wrap items-center gap-2">
          <TextInput
            aria-label="규칙 대상 앱 이름 또는 번들 ID"
            placeholder="예: Final Cut Pro 또는 com.apple.FinalCut"
            className="min-w-48 flex-1"
            value={target}
            onChange={(event) => setTarget(event.target.value)}
          />
          <OptionSelect label="앱 규칙 조건" options={CONDITIONS} value={condition} disabled={disabled} onChange={setCondition} />
          <OptionSelect label="앱 규칙 동작" options={GENERAL_ACTIONS} value={action} disabled={disabled} onChange={setAction} />
          <Button variant="outline" disabled={disabled || target.trim() === ''} onClick={add}>
            규칙 추가
          </Button>
        </div>
        {rules.appRules.length > 0 && (
          <ul className="mt-2 divide-y divide-border">
            {rules.appRules.map((rule, index) => (
              <li key={index} className="flex items-center gap-2 py-1.5 text-sm">
                <span className="min-w-0 flex-1 truncate text-foreground">{ruleName(rule)}</span>
                <span className="text-xs text-muted-foreground">{rule.condition === 'focused' ? '포커스' : '실행 중'}</span>
                <span className="text-xs text-muted-foreground">{actionLabel(rule.action)}</span>
                <Button
                  variant="ghost"
                  size="icon-xs"
                  aria-label={`${ruleName(rule)} 규칙 삭제`}
                  onClick={() => onChange({ ...rules, appRules: rules.appRules.filter((_, at) => at !== index) })}
                >
                  <X aria-hidden />
                </Button>
              </li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}
