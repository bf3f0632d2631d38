// The connected displays as a small map in their real arrangement, the display
// mode, and in per-display mode the choice of the display being edited.
import { Monitor } from 'lucide-react';
import type { KeyboardEvent } from 'react';

import { Button } from '../../components/button';
import { cn } from '../../components/cn';
import { PANEL_CLASS } from '../../components/section-label';
import type { Display, DisplaySlotConfig, WallPackage } from '../../host/shapes';
import { convertFileSrc } from '../../shell/shell';
import { displayModeLabels, fitDisplayMap, splitDisplayName } from '../../state/values';

const PANEL_LABEL = '디스플레이 구성';
const TITLE = '모니터';
const CONNECTED = (n: number) => `${n}대 연결됨`;
const MODE_GROUP = '멀티 모니터 모드';
const PER_DISPLAY_NOTE = '모니터마다 다른 배경을 적용합니다. 아래에서 모니터를 눌러 편집 대상을 고르세요.';
const MAIN_BADGE = '주 모니터';
const SHOWS = '배경: ';
const CLEAR = '비우기';
const CLEAR_LABEL = (name: string) => `${name} 배경 비우기`;
const EDIT_LABEL = (name: string) => `${name} 편집 선택`;
export const SLOT_UNKNOWN_PACKAGE = '선택됨';
export const SLOT_EMPTY = '없음';

const MODES = ['clone', 'perDisplay', 'span'] as const;

/**
 * The package a display shows and the label of its slot. A display's own slot
 * counts only in per-display mode: in the other modes the engine shows the
 * desktop's wallpaper on every display, whatever slots are kept for later.
 */
export function slotContent(
  slot: DisplaySlotConfig | undefined,
  globalActivePath: string | null,
  packages: WallPackage[],
  mode: string,
): { shown: WallPackage | null; label: string } {
  const own = mode === 'perDisplay' && slot && slot.active !== undefined;
  const path = own ? slot.active : globalActivePath;
  const shown = path && path !== 'none' ? (packages.find((p) => p.path === path) ?? null) : null;
  const label = shown ? shown.title : path && path !== 'none' ? SLOT_UNKNOWN_PACKAGE : SLOT_EMPTY;
  return { shown, label };
}

export interface DisplaysPanelProps {
  displays: Display[];
  mode: string;
  selectedDisplayId: string | null;
  displayConfigs: Record<string, DisplaySlotConfig>;
  globalActivePath: string | null;
  packages: WallPackage[];
  onModeChange: (mode: string) => void;
  onSelectDisplay: (id: string) => void;
  onClearDisplay?: (id: string) => void;
}

export function DisplaysPanel({
  displays,
  mode,
  selectedDisplayId,
  displayConfigs,
  globalActivePath,
  packages,
  onModeChange,
  onSelectDisplay,
  onClearDisplay,
}: DisplaysPanelProps) {
  if (displays.length === 0) return null;
  const perDisplay = mode === 'perDisplay';
  const map = fitDisplayMap(displays.map((d) => ({ id: d.id, name: d.name, x: d.x, y: d.y, w: d.width, h: d.height })));

  return (
    <section aria-label={PANEL_LABEL} className={cn(PANEL_CLASS, 'space-y-3')}>
      <div className="flex flex-wrap items-center justify-between gap-3">
        <p className="flex items-center gap-2 text-sm font-semibold">
          <Monitor className="size-4" aria-hidden="true" />
          {TITLE}
          <span className="font-normal text-muted-foreground">{CONNECTED(displays.length)}</span>
        </p>
        <div role="group" aria-label={MODE_GROUP} className="flex gap-1 rounded-lg bg-muted p-1">
          {MODES.map((value) => (
            <Button
              key={value}
              size="xs"
              variant={mode === value ? 'default' : 'ghost'}
              aria-pressed={mode === value}
              onClick={() => onModeChange(value)}
            >
              {displayModeLabels[value]}
            </Button>
          ))}
        </div>
      </div>
      {perDisplay && <p className="text-xs text-muted-foreground">{PER_DISPLAY_NOTE}</p>}
      <div className="flex justify-center">
        <div className="relative" style={{ width: map.width, height: map.height }}>
          {displays.map((display) => {
            const fitted = map.screens.find((s) => s.id === display.id)?.rect;
            const rect = fitted ?? { x: 0, y: 0, w: map.width, h: map.height };
            const { shortName, resolution } = splitDisplayName(display.name);
            const slot = displayConfigs[display.id];
            const { shown, label } = slotContent(slot, globalActivePath, packages, mode);
            const clearable = perDisplay && !!slot?.active && slot.active !== 'none' && !!onClearDisplay;
            const selected = perDisplay && display.id === selectedDisplayId;
            const choose = perDisplay
              ? {
                  role: 'button',
                  tabIndex: 0,
                  'aria-label': EDIT_LABEL(display.name),
                  'aria-pressed': selected,
                  onClick: () => onSelectDisplay(display.id),
                  onKeyDown: (e: KeyboardEvent) => {
                    if (e.key === 'Enter' || e.key === ' ') {
                      e.preventDefault();
                      onSelectDisplay(display.id);
                    }
                  },
                }
              : {};
            return (
              <div
                key={display.id}
                data-display-id={display.id}
                {...choose}
                className={cn(
                  'absolute overflow-hidden rounded-md border border-border bg-muted',
                  perDisplay && 'cursor-pointer hover:border-foreground/40',
                  selected && 'border-primary ring-2 ring-primary/30',
                )}
                style={{ left: rect.x, top: rect.y, width: rect.w, height: rect.h }}
              >
                {shown?.previewPath && (
                  <img src={convertFileSrc(shown.previewPath)} alt="" loading="lazy" className="absolute inset-0 size-full object-cover" />
                )}
                <div
                  aria-hidden="true"
                  className="absolute inset-0 bg-linear-to-t from-black/70 via-black/10 to-black/30"
                />
                <div className="absolute inset-x-1.5 top-1.5 flex items-center gap-1">
                  <span className="truncate rounded bg-black/50 px-1.5 py-0.5 text-[11px] text-white">{shortName}</span>
                  {display.isMain && (
                    <span className="shrink-0 rounded bg-primary px-1.5 py-0.5 text-[10px] font-semibold text-primary-foreground">
                      {MAIN_BADGE}
                    </span>
                  )}
                </div>
                <div className={cn('absolute bottom-1.5 left-1.5 text-[11px] text-white', clearable ? 'right-14' : 'right-1.5')}>
                  <p className="truncate" title={label}>
                    {SHOWS + label}
                  </p>
                  {resolution && <p className="text-white/70">{resolution}</p>}
                </div>
                {clearable && (
                  <Button
                    size="xs"
                    variant="secondary"
                    aria-label={CLEAR_LABEL(display.name)}
                    className="absolute right-1.5 bottom-1.5 h-6 bg-secondary/90 text-[11px]"
                    onClick={(e) => {
                      e.stopPropagation();
                      onClearDisplay?.(display.id);
                    }}
                    onKeyDown={(e) => e.stopPropagation()}
                  >
                    {CLEAR}
                  </Button>
                )}
              </div>
            );
          })}
        </div>
      </div>
    </section>
  );
}
