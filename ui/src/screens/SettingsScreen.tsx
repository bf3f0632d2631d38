import type { ReactNode } from 'react';

import { Button } from '../components/button';
import { PageHeader } from '../components/page-header';
import type { AppearanceMode } from '../host/commands';
import { NotYetAvailable, PART_NOT_AVAILABLE_TEXT } from './NotYetAvailable';

export interface SettingsScreenProps {
  appearance: AppearanceMode;
  onAppearanceChange: (mode: AppearanceMode) => void;
  paused: boolean;
  hasWallpaper: boolean;
  onPauseChange: (paused: boolean) => void;
  onStatus: (message: string) => void;
}

const themeChoices: { value: AppearanceMode; label: string }[] = [
  { value: 'system', label: '시스템' },
  { value: 'light', label: '라이트' },
  { value: 'dark', label: '다크' },
];

function SettingsRow({ title, description, children }: { title: string; description?: string; children: ReactNode }) {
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

function playbackDescription(hasWallpaper: boolean, paused: boolean): string {
  if (!hasWallpaper) return '라이브러리에서 배경을 선택하면 여기서 재생을 멈추거나 다시 시작할 수 있습니다.';
  return paused ? '선택한 배경이 지금 일시정지되어 있습니다.' : '선택한 배경이 지금 재생되고 있습니다.';
}

// The frame-driven rows (playback and theme) are here; the host-backed rows
// and the top bar tab come with their own commands.
export function SettingsScreen({ appearance, onAppearanceChange, paused, hasWallpaper, onPauseChange }: SettingsScreenProps) {
  return (
    <main aria-label="설정">
      <PageHeader
        title="설정"
        description="Velmora를 어떻게 보여 줄지, 화면 테마, 배경 재생 규칙과 상단 바를 조정합니다."
      />
      <section aria-label="배경" className="mb-4 rounded-lg border border-border bg-card px-4">
        <h2 className="pt-3 text-sm font-semibold text-foreground">배경</h2>
        <SettingsRow title="배경 재생" description={playbackDescription(hasWallpaper, paused)}>
          <Button variant="outline" disabled={!hasWallpaper} onClick={() => onPauseChange(!paused)}>
            {paused ? '재개' : '일시정지'}
          </Button>
        </SettingsRow>
      </section>
      <section aria-label="화면" className="mb-4 rounded-lg border border-border bg-card px-4">
        <h2 className="pt-3 text-sm font-semibold text-foreground">화면</h2>
        <SettingsRow title="화면 테마" description="설정 창과 상단 바에 같이 적용됩니다.">
          <div role="group" aria-label="화면 테마" className="flex gap-1">
            {themeChoices.map((choice) => (
              <Button
                key={choice.value}
                variant={appearance === choice.value ? 'secondary' : 'outline'}
                aria-pressed={appearance === choice.value}
                onClick={() => onAppearanceChange(choice.value)}
              >
                {choice.label}
              </Button>
            ))}
          </div>
        </SettingsRow>
      </section>
      <NotYetAvailable text={PART_NOT_AVAILABLE_TEXT} />
    </main>
  );
}
