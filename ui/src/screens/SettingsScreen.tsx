import { type KeyboardEvent, type ReactNode, useCallback, useEffect, useId, useRef, useState } from 'react';

import { Button } from '../components/button';
import { PageHeader } from '../components/page-header';
import { ToggleSwitch } from '../components/toggle-switch';
import {
  type AppearanceMode,
  readAutostart,
  readDesktopSettings,
  readLockScreenSettings,
  readWallpaperConfig,
  setAutostart,
  setDesktopSettings,
  setLockScreenEnabled,
  setPerformanceRules,
} from '../host/commands';
import {
  checkAutostart,
  checkDesktopSettings,
  checkLockScreenSettings,
  type DesktopSettings,
  type LockScreenSettings,
} from '../host/shapes';
import { errorText } from '../host/status';
import type { EnginePlayback } from '../state/active';
import { BarSettingsPanel } from './settings/BarSettingsPanel';
import { DEFAULT_PERFORMANCE_RULES, type PerformanceRules, PerformanceRulesEditor } from './settings/PerformanceRulesEditor';

export interface SettingsScreenProps {
  appearance: AppearanceMode;
  onAppearanceChange: (mode: AppearanceMode) => void;
  paused: boolean;
  /** What the running engine shows, when it tells. */
  engine?: EnginePlayback | null;
  hasWallpaper: boolean;
  onPauseChange: (paused: boolean) => void;
  onStatus: (message: string) => void;
}

export const SETTINGS_TEXT = {
  desktopLoadFailed: '표시 설정을 불러오지 못했습니다',
  lockScreenLoadFailed: '잠금 화면 설정을 불러오지 못했습니다',
  autostartLoadFailed: '로그인 시작 설정을 불러오지 못했습니다',
  desktopSaveFailed: '표시 설정을 저장하지 못했습니다: ',
  autostartSaveFailed: '로그인 시작 설정을 저장하지 못했습니다: ',
  lockScreenSaveFailed: '잠금 화면 동기화 설정을 저장하지 못했습니다: ',
  rulesSaved: '성능 규칙을 저장했습니다.',
  rulesSaveFailed: '성능 규칙 저장 실패: ',
} as const;

const themeChoices: { value: AppearanceMode; label: string }[] = [
  { value: 'system', label: '시스템' },
  { value: 'light', label: '라이트' },
  { value: 'dark', label: '다크' },
];

type Tab = 'general' | 'bar';
const TABS: { value: Tab; label: string }[] = [
  { value: 'general', label: '일반' },
  { value: 'bar', label: '상단 바' },
];

type LoadState = 'loading' | 'ready' | 'error';

export function SettingsRow({ title, description, children }: { title: string; description?: string; children: ReactNode }) {
  return (
    <div className="flex flex-wrap items-center justify-between gap-3 py-3">
      <div className="min-w-0 flex-1">
        <p className="text-sm font-medium text-foreground">{title}</p>
        {description && <p className="mt-0.5 text-sm text-muted-foreground">{description}</p>}
      </div>
      {children}
    </div>
  );
}

// The rules' names as the performance rules editor shows them.
const HOLDING_RULE: Record<string, string> = {
  onBattery: '배터리 사용 시',
  onFullscreen: '전체화면 앱 실행 시',
  onMaximized: '다른 창이 화면을 덮을 때',
  onOtherAudio: '다른 앱이 소리 재생 시',
};

export const PLAYBACK_TEXT = {
  none: '라이브러리에서 배경을 선택하면 여기서 재생을 멈추거나 다시 시작할 수 있습니다.',
  paused: '선택한 배경이 지금 일시정지되어 있습니다.',
  playing: '선택한 배경이 지금 재생되고 있습니다.',
  lowPower: '저전력 모드라서 선택한 배경이 지금 멈춰 있습니다.',
  byRule: (rule: string) => `'${rule}' 규칙으로 선택한 배경이 지금 멈춰 있습니다.`,
  byAppRule: (app: string) => `앱별 규칙(${app})으로 선택한 배경이 지금 멈춰 있습니다.`,
  heldStill: '선택한 배경이 지금 멈춰 있습니다.',
};

/** What the engine shows: the user's pause first, then what holds it still, else playing. */
export function playbackDescription(hasWallpaper: boolean, paused: boolean, engine: EnginePlayback | null = null): string {
  if (!hasWallpaper) return PLAYBACK_TEXT.none;
  if (paused) return PLAYBACK_TEXT.paused;
  // A pause of the user's that the page has already lifted is the engine catching up.
  if (engine === null || engine.playing || engine.heldBy === 'user') return PLAYBACK_TEXT.playing;
  if (engine.heldBy === 'lowPower') return PLAYBACK_TEXT.lowPower;
  if (engine.heldBy === 'appRule') return PLAYBACK_TEXT.byAppRule(engine.app ?? '앱');
  const rule = engine.heldBy === null ? undefined : HOLDING_RULE[engine.heldBy];
  return rule === undefined ? PLAYBACK_TEXT.heldStill : PLAYBACK_TEXT.byRule(rule);
}

function Section({ label, busy, children }: { label: string; busy?: boolean; children: ReactNode }) {
  return (
    <section aria-label={label} aria-busy={busy || undefined} className="mb-4 rounded-lg border border-border bg-card px-4">
      <h2 className="pt-3 text-sm font-semibold text-foreground">{label}</h2>
      {children}
    </section>
  );
}

/** The key handling of a hand-made tab list: arrows wrap, Home and End jump. */
export function nextTabIndex(key: string, current: number, count: number): number | null {
  switch (key) {
    case 'ArrowRight':
      return (current + 1) % count;
    case 'ArrowLeft':
      return (current - 1 + count) % count;
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}

export function SettingsScreen({
  appearance,
  onAppearanceChange,
  paused,
  engine = null,
  hasWallpaper,
  onPauseChange,
  onStatus,
}: SettingsScreenProps) {
  const prefix = useId();
  const [tab, setTab] = useState<Tab>('general');
  const tabRefs = useRef<(HTMLButtonElement | null)[]>([]);
  const [desktop, setDesktop] = useState<DesktopSettings>({ showDockIcon: true, showMenuBarIcon: true });
  const [lockScreen, setLockScreen] = useState<LockScreenSettings | null>(null);
  const [autostart, setAutostartState] = useState(false);
  const [rules, setRules] = useState<PerformanceRules>(DEFAULT_PERFORMANCE_RULES);
  const [loadState, setLoadState] = useState<LoadState>('loading');
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const mounted = useRef(true);
  const onStatusRef = useRef(onStatus);
  onStatusRef.current = onStatus;

  const load = useCallback(() => {
    setLoadState('loading');
    let remaining = 3;
    const settle = () => {
      remaining -= 1;
      if (remaining === 0 && mounted.current) setLoadState((state) => (state === 'error' ? state : 'ready'));
    };
    const fail = (label: string, failure: unknown) => {
      if (!mounted.current) return;
      setLoadState('error');
      onStatusRef.current(`${label}: ${errorText(failure)}`);
    };
    // Each of the three counted reads: checked, taken, or failing the load.
    const readCounted = async <T,>(
      read: () => Promise<unknown>,
      check: (value: unknown) => T,
      take: (value: T | null) => void,
      label: string,
      clearOnFailure = false,
    ) => {
      try {
        const value = check(await read());
        if (mounted.current) take(value);
      } catch (failure) {
        if (clearOnFailure && mounted.current) take(null);
        fail(label, failure);
      }
      settle();
    };
    void readCounted(readDesktopSettings, checkDesktopSettings, (v) => v && setDesktop(v), SETTINGS_TEXT.desktopLoadFailed);
    void readCounted(readLockScreenSettings, checkLockScreenSettings, setLockScreen, SETTINGS_TEXT.lockScreenLoadFailed, true);
    void readCounted(readAutostart, checkAutostart, (v) => v !== null && setAutostartState(v), SETTINGS_TEXT.autostartLoadFailed);
    void (async () => {
      try {
        const config = await readWallpaperConfig();
        const stored = config !== null && typeof config === 'object' ? (config as { rules?: unknown }).rules : undefined;
        if (mounted.current && stored !== undefined && stored !== null) setRules(stored as PerformanceRules);
      } catch {
        // The editor keeps its defaults.
      }
    })();
  }, []);

  useEffect(() => {
    mounted.current = true;
    load();
    return () => {
      mounted.current = false;
    };
  }, [load]);

  // One switch write at a time; a click meanwhile is ignored.
  const switchWrite = async (send: () => Promise<void>) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      await send();
    } finally {
      busyRef.current = false;
      if (mounted.current) setBusy(false);
    }
  };

  const toggleDesktop = (key: 'showDockIcon' | 'showMenuBarIcon') =>
    void switchWrite(async () => {
      const next = { ...desktop, [key]: !desktop[key] };
      try {
        await setDesktopSettings(next);
        if (mounted.current) setDesktop(next);
      } catch (failure) {
        if (mounted.current) onStatusRef.current(SETTINGS_TEXT.desktopSaveFailed + errorText(failure));
      }
    });

  const toggleAutostart = () =>
    void switchWrite(async () => {
      const next = !autostart;
      try {
        await setAutostart(next);
        if (mounted.current) setAutostartState(next);
      } catch (failure) {
        if (mounted.current) onStatusRef.current(SETTINGS_TEXT.autostartSaveFailed + errorText(failure));
      }
    });

  const toggleLockScreen = () => {
    if (!lockScreen?.supported) return;
    void switchWrite(async () => {
      const next = !lockScreen.enabled;
      try {
        await setLockScreenEnabled(next);
        if (mounted.current) setLockScreen((current) => (current ? { ...current, enabled: next } : current));
      } catch (failure) {
        if (mounted.current) onStatusRef.current(SETTINGS_TEXT.lockScreenSaveFailed + errorText(failure));
      }
    });
  };

  // The rules change on screen at once. Writes go out one at a time so the
  // host cannot store an older record after a newer one; changes made while
  // one is in flight are folded into a single write of the newest record.
  const rulesWrite = useRef<{ inFlight: boolean; pending: PerformanceRules | null }>({ inFlight: false, pending: null });
  const changeRules = (next: PerformanceRules) => {
    setRules(next);
    const queue = rulesWrite.current;
    if (queue.inFlight) {
      queue.pending = next;
      return;
    }
    queue.inFlight = true;
    void (async () => {
      let record: PerformanceRules | null = next;
      while (record !== null) {
        try {
          await setPerformanceRules(record);
          if (mounted.current) onStatusRef.current(SETTINGS_TEXT.rulesSaved);
        } catch (failure) {
          if (mounted.current) onStatusRef.current(SETTINGS_TEXT.rulesSaveFailed + errorText(failure));
        }
        record = queue.pending;
        queue.pending = null;
      }
      queue.inFlight = false;
    })();
  };

  const onTabKey = (event: KeyboardEvent<HTMLButtonElement>, index: number) => {
    const next = nextTabIndex(event.key, index, TABS.length);
    if (next === null) return;
    event.preventDefault();
    setTab(TABS[next].value);
    tabRefs.current[next]?.focus();
  };

  const switchesDisabled = busy || loadState !== 'ready';

  return (
    <main aria-label="설정">
      <PageHeader
        title="설정"
        description="Velmora를 어떻게 보여 줄지, 화면 테마, 배경 재생 규칙과 상단 바를 조정합니다."
      />
      <div role="tablist" aria-label="설정 분류" className="sticky top-0 z-10 mb-4 flex gap-1 bg-background py-1">
        {TABS.map((item, index) => (
          <button
            key={item.value}
            ref={(node) => {
              tabRefs.current[index] = node;
            }}
            type="button"
            role="tab"
            id={`${prefix}-${item.value}-tab`}
            aria-controls={`${prefix}-${item.value}-panel`}
            aria-selected={tab === item.value}
            tabIndex={tab === item.value ? 0 : -1}
            onClick={() => setTab(item.value)}
            onKeyDown={(event) => onTabKey(event, index)}
            className={
              tab === item.value
                ? 'rounded-md bg-secondary px-3 py-1.5 text-sm font-medium text-foreground outline-none focus-visible:ring-2 focus-visible:ring-ring'
                : 'rounded-md px-3 py-1.5 text-sm text-muted-foreground outline-none hover:bg-muted focus-visible:ring-2 focus-visible:ring-ring'
            }
          >
            {item.label}
          </button>
        ))}
      </div>

      <div role="tabpanel" id={`${prefix}-general-panel`} aria-labelledby={`${prefix}-general-tab`} hidden={tab !== 'general'}>
        <Section label="배경" busy={loadState === 'loading' || busy}>
          <SettingsRow title="배경 재생" description={playbackDescription(hasWallpaper, paused, engine)}>
            <Button variant="outline" disabled={!hasWallpaper} onClick={() => onPauseChange(!paused)}>
              {paused ? '재개' : '일시정지'}
            </Button>
          </SettingsRow>
          {lockScreen?.supported && (
            <SettingsRow
              title="배경 변경 시 잠금 화면도 변경"
              description="라이브러리에서 배경을 바꾸면 macOS 잠금 화면 배경도 함께 바꿉니다. 끄면 원래 잠금 화면으로 되돌립니다."
            >
              <ToggleSwitch
                label="배경 변경 시 잠금 화면도 변경"
                checked={lockScreen.enabled}
                disabled={switchesDisabled}
                onChange={toggleLockScreen}
              />
            </SettingsRow>
          )}
        </Section>
        <Section label="화면">
          <SettingsRow title="화면 테마" description="설정 창과 상단 바에 같이 적용됩니다.">
            <div role="group" aria-label="화면 테마" className="flex gap-1">
              {themeChoices.map((choice) => (
                <Button
                  key={choice.value}
                  variant={appearance === choice.value ? 'default' : 'outline'}
                  aria-pressed={appearance === choice.value}
                  onClick={() => onAppearanceChange(choice.value)}
                >
                  {choice.label}
                </Button>
              ))}
            </div>
          </SettingsRow>
        </Section>
        <Section label="앱">
          <SettingsRow
            title="Dock에 표시"
            description="Dock에서 Velmora 아이콘을 보여 줍니다. 꺼도 Launchpad나 Finder에서 다시 열 수 있습니다."
          >
            <ToggleSwitch label="Dock에 표시" checked={desktop.showDockIcon} disabled={switchesDisabled} onChange={() => toggleDesktop('showDockIcon')} />
          </SettingsRow>
          <SettingsRow title="메뉴 막대 아이콘 표시" description="메뉴 막대의 아이콘 메뉴에서 앱을 열고 배경·키보드를 켜고 끕니다.">
            <ToggleSwitch
              label="메뉴 막대 아이콘 표시"
              checked={desktop.showMenuBarIcon}
              disabled={switchesDisabled}
              onChange={() => toggleDesktop('showMenuBarIcon')}
            />
          </SettingsRow>
          <SettingsRow title="로그인 시 자동 실행" description="Mac에 로그인하면 Velmora를 시작해 배경·상단 바·키보드를 바로 켭니다.">
            <ToggleSwitch label="로그인 시 자동 실행" checked={autostart} disabled={switchesDisabled} onChange={toggleAutostart} />
          </SettingsRow>
        </Section>
        {loadState === 'error' && (
          <section role="alert" aria-label="설정 불러오기 실패" className="mb-4 rounded-lg border border-destructive/40 bg-destructive/10 p-4">
            <p className="text-sm text-foreground">설정을 불러오지 못했습니다. 다시 시도해 주세요.</p>
            <Button variant="outline" className="mt-2" onClick={() => loadState === 'error' && load()}>
              다시 불러오기
            </Button>
          </section>
        )}
        <section aria-label="성능 규칙" className="mb-4 rounded-lg border border-border bg-card p-4">
          <h2 className="text-sm font-semibold text-foreground">성능 및 자동 정지 규칙</h2>
          <p className="mt-0.5 mb-3 text-sm text-muted-foreground">
            게임·영상 시청 중이나 배터리 사용 중처럼 배경이 방해가 될 때 자동으로 멈추거나 소리를 끕니다.
          </p>
          <PerformanceRulesEditor rules={rules} onChange={changeRules} />
        </section>
      </div>

      <div role="tabpanel" id={`${prefix}-bar-panel`} aria-labelledby={`${prefix}-bar-tab`} hidden={tab !== 'bar'}>
        <div className="rounded-lg border border-border bg-card p-4">
          <BarSettingsPanel onStatus={onStatus} />
        </div>
      </div>
    </main>
  );
}
