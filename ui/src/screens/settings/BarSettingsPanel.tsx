// The top bar's settings (bar.json through the host). Every change is sent
// as a whole record, one write at a time, and the panel then shows what the
// host stored, so its clamps and defaults are what the user sees.
import { Check } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';

import { Button } from '../../components/button';
import { cn } from '../../components/cn';
import { ToggleSwitch } from '../../components/toggle-switch';
import { readBarSettings, resetBarSettings, setBarSettings } from '../../host/commands';
import { type BarSettings, DEFAULT_BAR_SETTINGS, parseBarSettings, USAGE_PROVIDERS } from '../../host/shapes';
import { errorText } from '../../host/status';

type ItemKey =
  | 'showWorkspaces'
  | 'showAppIcons'
  | 'showFocusedApp'
  | 'showCpu'
  | 'showMemory'
  | 'showNetwork'
  | 'showBattery'
  | 'showUsage'
  | 'showMedia'
  | 'showVolume'
  | 'showClock';

const ITEMS: [ItemKey, string][] = [
  ['showWorkspaces', '워크스페이스'],
  ['showAppIcons', '창 아이콘'],
  ['showFocusedApp', '포커스 앱'],
  ['showCpu', 'CPU'],
  ['showMemory', 'RAM'],
  ['showNetwork', '네트워크'],
  ['showBattery', '배터리'],
  ['showUsage', 'AI 사용량'],
  ['showMedia', '현재 곡'],
  ['showVolume', '볼륨'],
  ['showClock', '시계'],
];

const PROVIDER_LABELS: Record<string, string> = {
  codex: 'Codex',
  cursor: 'Cursor',
  zai: 'Z.ai',
  gemini: 'Gemini',
  antigravity: 'Antigravity',
};

export const BAR_LOAD_FAILED = '상단 바 설정을 불러오지 못했습니다: ';
export const BAR_SAVE_FAILED = '상단 바 설정을 저장하지 못했습니다: ';

export interface PointStepperProps {
  label: string;
  value: number;
  min: number;
  max: number;
  disabled?: boolean;
  onChange: (value: number) => void;
}

export function PointStepper({ label, value, min, max, disabled = false, onChange }: PointStepperProps) {
  return (
    <div role="group" aria-label={label} className="flex items-center justify-between gap-2 py-1">
      <span className="text-sm text-foreground">{label}</span>
      <div className="flex items-center gap-1">
        <Button
          variant="outline"
          size="icon-sm"
          aria-label={`${label} 줄이기`}
          disabled={disabled || value <= min}
          onClick={() => onChange(Math.max(min, value - 1))}
        >
          −
        </Button>
        <span className="w-12 text-center text-sm tabular-nums">{value}pt</span>
        <Button
          variant="outline"
          size="icon-sm"
          aria-label={`${label} 늘리기`}
          disabled={disabled || value >= max}
          onClick={() => onChange(Math.min(max, value + 1))}
        >
          +
        </Button>
      </div>
    </div>
  );
}

function ToggleButton({
  label,
  on,
  disabled,
  offVariant,
  check = false,
  onClick,
}: {
  label: string;
  on: boolean;
  disabled: boolean;
  offVariant: 'outline' | 'ghost';
  check?: boolean;
  onClick: () => void;
}) {
  return (
    <Button variant={on ? 'default' : offVariant} aria-pressed={on} disabled={disabled} onClick={onClick} className="justify-start">
      {check && <Check aria-hidden className={cn(on ? 'visible' : 'invisible')} />}
      {label}
    </Button>
  );
}

function Heading({ title, note }: { title: string; note?: string }) {
  return (
    <div className="mt-4 first:mt-0">
      <h2 className="text-sm font-medium text-foreground">{title}</h2>
      {note && <p className="mt-0.5 text-xs text-muted-foreground">{note}</p>}
    </div>
  );
}

type LoadState = 'loading' | 'ready' | 'error';

export function BarSettingsPanel({ onStatus }: { onStatus: (message: string) => void }) {
  const [settings, setSettings] = useState<BarSettings>(DEFAULT_BAR_SETTINGS);
  const [loadState, setLoadState] = useState<LoadState>('loading');
  const [saving, setSaving] = useState(false);
  const mounted = useRef(true);
  // The synchronous twin of `saving`: a second click in the same tick is refused too.
  const writing = useRef(false);
  const onStatusRef = useRef(onStatus);
  onStatusRef.current = onStatus;

  const load = useCallback(async () => {
    setLoadState('loading');
    try {
      const next = parseBarSettings(await readBarSettings());
      if (!mounted.current) return;
      setSettings(next);
      setLoadState('ready');
    } catch (failure) {
      if (!mounted.current) return;
      setLoadState('error');
      onStatusRef.current(BAR_LOAD_FAILED + errorText(failure));
    }
  }, []);

  useEffect(() => {
    mounted.current = true;
    void load();
    return () => {
      mounted.current = false;
    };
  }, [load]);

  const write = async (next: BarSettings | 'reset') => {
    if (loadState !== 'ready' || writing.current) return;
    writing.current = true;
    setSaving(true);
    try {
      const answer = next === 'reset' ? await resetBarSettings() : await setBarSettings(next);
      const stored = parseBarSettings(answer);
      if (mounted.current) setSettings(stored);
    } catch (failure) {
      if (mounted.current) onStatusRef.current(BAR_SAVE_FAILED + errorText(failure));
    } finally {
      writing.current = false;
      if (mounted.current) setSaving(false);
    }
  };

  const locked = loadState !== 'ready' || saving;
  const flip = (key: keyof BarSettings) => void write({ ...settings, [key]: !settings[key] });
  const toggleProvider = (provider: string) => {
    const chosen = new Set(settings.usageProviders);
    if (chosen.has(provider)) chosen.delete(provider);
    else chosen.add(provider);
    void write({ ...settings, usageProviders: USAGE_PROVIDERS.filter((p) => chosen.has(p)) });
  };
  const clockLocked = locked || !settings.showClock;

  return (
    <section aria-label="상단 바" aria-busy={loadState === 'loading' || saving}>
      <div className="flex items-start justify-between gap-3">
        <Heading title="상단 바" note="모니터 위쪽에 표시되는 상태 바입니다. 끄면 Velmora가 상단 바 프로세스를 종료합니다." />
        <ToggleSwitch label="상단 바 표시" checked={settings.enabled} disabled={locked} onChange={() => flip('enabled')} />
      </div>

      <Heading
        title="표시할 항목"
        note="켠 항목만 바에 나타납니다. 워크스페이스를 꺼도 창 아이콘은 워크스페이스 옆에만 놓일 수 있어 함께 비활성화됩니다."
      />
      <div role="group" aria-label="상단 바 항목" className="mt-2 grid grid-cols-2 gap-1 md:grid-cols-4">
        {ITEMS.map(([key, label]) => (
          <ToggleButton
            key={key}
            label={label}
            on={settings[key]}
            check
            offVariant="outline"
            disabled={locked || (key === 'showAppIcons' && !settings.showWorkspaces)}
            onClick={() => flip(key)}
          />
        ))}
      </div>

      <Heading
        title="AI 사용량"
        note="선택한 AI 서비스의 남은 사용량을 5분마다 확인해 바에 『서비스 사용량%』 칩으로 보여 줍니다. 50%부터 노란색, 80%부터 빨간색이며, 로그인이나 설정이 없는 서비스는 바에 나타나지 않습니다. 칩에 마우스를 올리면 초기화 시각을 볼 수 있습니다."
      />
      <div role="group" aria-label="AI 제공자" className="mt-2 flex flex-wrap gap-1">
        {USAGE_PROVIDERS.map((provider) => (
          <ToggleButton
            key={provider}
            label={PROVIDER_LABELS[provider]}
            on={settings.usageProviders.includes(provider)}
            offVariant="ghost"
            disabled={locked || !settings.showUsage}
            onClick={() => toggleProvider(provider)}
          />
        ))}
      </div>

      <Heading title="시계" />
      <div className="mt-2 flex flex-wrap gap-3">
        <div role="group" aria-label="시계 표시" className="flex gap-1">
          <ToggleButton label="날짜" on={settings.clockShowDate} offVariant="ghost" disabled={clockLocked} onClick={() => flip('clockShowDate')} />
          <ToggleButton label="초" on={settings.clockShowSeconds} offVariant="ghost" disabled={clockLocked} onClick={() => flip('clockShowSeconds')} />
        </div>
        <div role="group" aria-label="시간 형식" className="flex gap-1">
          {([true, false] as const).map((use24) => (
            <ToggleButton
              key={String(use24)}
              label={use24 ? '24시간' : '12시간'}
              on={settings.clockUse24Hour === use24}
              offVariant="ghost"
              disabled={clockLocked}
              onClick={() => void write({ ...settings, clockUse24Hour: use24 })}
            />
          ))}
        </div>
      </div>

      <Heading title="배치" note="자동은 노치가 있으면 그 양옆에 붙이고, 화면 양끝은 노치와 관계없이 좌우 끝에 둡니다." />
      <div role="group" aria-label="상단 바 배치" className="mt-2 flex gap-1">
        {(
          [
            ['automatic', '자동'],
            ['edges', '화면 양끝'],
          ] as const
        ).map(([position, label]) => (
          <ToggleButton
            key={position}
            label={label}
            on={settings.position === position}
            offVariant="ghost"
            disabled={locked}
            onClick={() => void write({ ...settings, position })}
          />
        ))}
      </div>

      <Heading title="위치 조절" />
      <PointStepper
        label="화면 위 여백"
        value={settings.topOffset}
        min={0}
        max={120}
        disabled={locked}
        onChange={(topOffset) => void write({ ...settings, topOffset })}
      />
      <PointStepper
        label="세로 패딩"
        value={settings.verticalPadding}
        min={0}
        max={10}
        disabled={locked}
        onChange={(verticalPadding) => void write({ ...settings, verticalPadding })}
      />

      <div className="mt-4 flex gap-2">
        <Button variant="outline" disabled={locked} onClick={() => void write('reset')}>
          기본값 복원
        </Button>
        {loadState === 'error' && (
          <Button variant="outline" onClick={() => loadState === 'error' && void load()}>
            다시 불러오기
          </Button>
        )}
      </div>
    </section>
  );
}
