// The panel of the selected wallpaper: what is applied, fit mode, interaction,
// export, playback controls, and the package's own properties with presets.
// Property edits are written back after 100 ms of quiet, the whole map at once.
import { RotateCcw, Save, Trash2, Upload, Volume2, VolumeX } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';

import { Button } from '../../components/button';
import { cn } from '../../components/cn';
import { PANEL_CLASS, SectionLabel } from '../../components/section-label';
import { TextInput } from '../../components/text-input';
import { ToggleSwitch } from '../../components/toggle-switch';
import {
  applyWallpaperPreset,
  deleteWallpaperPreset,
  exportWallpkg,
  pickWallpaperPropertyFile,
  readWallpaperProperties,
  resetWallpaperProperties,
  saveWallpaperPreset,
  setWallpaperProperties,
} from '../../host/commands';
import type { WallPackage, WallpaperConfigSnapshot } from '../../host/shapes';
import { errorText } from '../../host/status';
import type { ActiveState } from '../../state/active';
import { snapshotOrNull } from '../../state/controller';
import { type Gravity, gravityOptions, isGravity } from '../../state/values';
import {
  mergePropertyValues,
  type PropertyDescriptor,
  propertyLabel,
  type PropertySchema,
  type PropertyValues,
  toHexColor,
  toUnitRgb,
  visibleProperties,
} from './property-schema';
import { checkPresets, checkPropertiesView, type WallpaperPreset } from './records';

const PANEL_LABEL = '선택한 배경 설정';
const CAPTION = '적용 중인 배경';
const TARGET = ' · 대상 모니터: ';
const FIT_GROUP = '화면 맞춤 모드';
const FIT_LABEL = '화면 맞춤';
const INTERACTION_STOP = '상호작용 종료';
const INTERACTION_START = 'Web 상호작용 시작';
const EXPORT = '내보내기';
const EXPORTED = (title: string) => `${title}을(를) 내보냈습니다.`;
const EXPORT_FAILED = '내보내기 실패: ';
const VOLUME = '볼륨';
const VOLUME_SLIDER = '배경 볼륨';
const MUTE = '음소거';
const UNMUTE = '음소거 해제';
const RATE = '재생 속도';
const RATE_SLIDER = '비디오 재생 속도';
const FPS = 'FPS 상한';
const FPS_OPTIONS = [
  { value: 0, label: '자동 (절전)' },
  { value: 15, label: '15 fps' },
  { value: 30, label: '30 fps' },
  { value: 60, label: '60 fps' },
];
const VISUALIZER = '시스템 오디오 반응형';
const VISUALIZER_NOTE =
  "시스템 오디오 캡처는 macOS '시스템 설정 → 개인정보 보호 및 보안 → 화면 및 시스템 오디오 녹음' 권한이 필요합니다.";
const PROPERTIES_HEADING = (n: number) => `배경화면 사용자 설정 (${n})`;
const PRESET_SELECT = '저장된 프리셋 선택';
const PRESET_DELETE = '선택한 프리셋 삭제';
const PRESET_NAME = '새 프리셋 이름';
const PRESET_PLACEHOLDER = '프리셋 이름';
const PRESET_SAVE = '프리셋 저장';
const RESET = '기본값 복원';
const NO_FILE = '선택된 파일 없음';
const PICK_FILE = '파일 선택';
const WRITE_FAILED = '속성 적용 실패: ';
const RESET_DONE = (title: string) => `${title} 설정을 기본값으로 되돌렸습니다.`;
const RESET_FAILED = '기본값 복원 실패: ';
const PRESET_SAVED = (name: string) => `'${name}' 프리셋을 저장했습니다.`;
const PRESET_SAVE_FAILED = '프리셋 저장 실패: ';
const PRESET_APPLIED = '프리셋을 적용했습니다.';
const PRESET_APPLY_FAILED = '프리셋 적용 실패: ';
const PRESET_DELETE_FAILED = '프리셋 삭제 실패: ';

export const WRITE_DELAY_MS = 100;

function typeLine(packageType: string): string {
  if (packageType === 'web') return '웹 배경';
  if (packageType === 'scene') return '씬 배경';
  return '동영상';
}

/** Slider bounds: numbers from the descriptor, else 0..100 with a step that fits the range. */
export function sliderRange(d: PropertyDescriptor): { min: number; max: number; step: number } {
  const min = typeof d.min === 'number' ? d.min : 0;
  const max = typeof d.max === 'number' ? d.max : 100;
  const step = typeof d.step === 'number' ? d.step : max - min <= 5 ? 0.05 : 1;
  return { min, max, step };
}

const valueText = (v: unknown) => (v === undefined || v === null ? '' : String(v));

function PropertyControl({
  propertyKey,
  descriptor,
  value,
  onChange,
  onPickFile,
}: {
  propertyKey: string;
  descriptor: PropertyDescriptor;
  value: unknown;
  onChange: (value: unknown) => void;
  onPickFile: () => void;
}) {
  const label = propertyLabel(propertyKey, descriptor);
  const type = typeof descriptor.type === 'string' ? descriptor.type.toLowerCase() : 'text';
  const row = 'flex items-center justify-between gap-3 rounded-md border border-border bg-background px-3 py-2';
  const id = `property-${propertyKey}`;

  if (type === 'bool') {
    return (
      <div className={row}>
        <span className="text-sm">{label}</span>
        <ToggleSwitch id={id} label={label} checked={Boolean(value)} onChange={() => onChange(!value)} />
      </div>
    );
  }
  if (type === 'slider') {
    const { min, max, step } = sliderRange(descriptor);
    const current = typeof value === 'number' ? value : min;
    return (
      <div className={cn(row, 'flex-col items-stretch')}>
        <label htmlFor={id} className="flex justify-between text-sm">
          <span>{label}</span>
          <span className="text-muted-foreground tabular-nums">{current}</span>
        </label>
        <input
          id={id}
          type="range"
          aria-label={label}
          min={min}
          max={max}
          step={step}
          value={current}
          onChange={(e) => onChange(Number(e.currentTarget.value))}
          className="w-full"
        />
      </div>
    );
  }
  if (type === 'color') {
    const hex = toHexColor(value);
    return (
      <div className={row}>
        <span className="text-sm">{label}</span>
        <span className="flex items-center gap-2">
          <span className="font-mono text-xs text-muted-foreground">{hex}</span>
          <input
            type="color"
            aria-label={label}
            value={hex}
            onChange={(e) => onChange(toUnitRgb(e.currentTarget.value))}
            className="h-6 w-9 cursor-pointer rounded border border-border bg-transparent"
          />
        </span>
      </div>
    );
  }
  if (type === 'combo' && Array.isArray(descriptor.options)) {
    const options = descriptor.options as { value?: unknown; label?: unknown }[];
    return (
      <div className={row}>
        <span className="text-sm">{label}</span>
        <select
          aria-label={label}
          value={valueText(value)}
          onChange={(e) => {
            const choice = e.currentTarget.value;
            const option = options.find((o) => valueText(o?.value) === choice);
            onChange(option ? option.value : choice);
          }}
          className="h-8 max-w-44 rounded-md border border-input bg-background px-2 text-sm"
        >
          {options.map((o, i) => (
            <option key={`${valueText(o?.value)}-${i}`} value={valueText(o?.value)}>
              {valueText(o?.label)}
            </option>
          ))}
        </select>
      </div>
    );
  }
  if (type === 'file') {
    const text = typeof value === 'string' && value !== '' ? value : NO_FILE;
    return (
      <div className={row}>
        <div className="min-w-0">
          <p className="text-sm">{label}</p>
          <p className="truncate text-xs text-muted-foreground">{text}</p>
        </div>
        <Button variant="outline" size="xs" onClick={onPickFile}>
          <Upload aria-hidden="true" />
          {PICK_FILE}
        </Button>
      </div>
    );
  }
  return (
    <div className={row}>
      <span className="text-sm">{label}</span>
      <TextInput
        aria-label={label}
        value={valueText(value)}
        onChange={(e) => onChange(e.currentTarget.value)}
        className="h-8 max-w-44"
      />
    </div>
  );
}

export interface PropertiesPanelProps {
  selected: WallPackage;
  selectedGravity: Gravity;
  gravityChanging: boolean;
  changeGravity: (gravity: Gravity) => void;
  activeState: ActiveState;
  interactionChanging: boolean;
  changeInteraction: () => void;
  config: WallpaperConfigSnapshot | null;
  targetDisplayId: string | null;
  targetDisplayName: string | null;
  onUpdateAudio: (volume: number, muted: boolean, displayId?: string | null) => Promise<void>;
  onUpdateRate: (rate: number, displayId?: string | null) => Promise<void>;
  onUpdateFpsLimit: (fps: number, displayId?: string | null) => Promise<void>;
  onToggleAudioVisualizer: (enabled: boolean) => Promise<void>;
  onConfigSnapshot: (snapshot: WallpaperConfigSnapshot) => void;
  setStatus: (message: string) => void;
}

export function PropertiesPanel(props: PropertiesPanelProps) {
  const { selected, selectedGravity, gravityChanging, changeGravity, activeState, interactionChanging, changeInteraction } = props;
  const { config, targetDisplayId, targetDisplayName, onConfigSnapshot, setStatus } = props;
  const { onUpdateAudio, onUpdateRate, onUpdateFpsLimit, onToggleAudioVisualizer } = props;

  const [schema, setSchema] = useState<PropertySchema>({});
  const [values, setValues] = useState<PropertyValues>({});
  const [presets, setPresets] = useState<WallpaperPreset[]>([]);
  const [presetId, setPresetId] = useState('');
  const [presetName, setPresetName] = useState('');
  const valuesRef = useRef(values);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const loadCount = useRef(0);

  const slot = targetDisplayId ? config?.displays?.[targetDisplayId] : undefined;
  const volume = slot?.volume ?? config?.volume ?? 0;
  const muted = config?.muted ?? false;
  const rate = slot?.playbackRate ?? config?.playbackRate ?? 1;
  const fps = slot?.fpsLimit ?? config?.fpsLimit ?? 0;
  const visualizer = config?.audioVisualizer ?? false;
  const fitShown: Gravity = targetDisplayId && isGravity(slot?.gravity) ? slot.gravity : selectedGravity;
  const applied = activeState.active === selected.path || (!!targetDisplayId && slot?.active === selected.path);
  const target = targetDisplayId ?? null;

  const takeValues = (next: PropertyValues) => {
    valuesRef.current = next;
    setValues(next);
  };
  const dropPendingWrite = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  const takeSnapshot = useCallback(
    (value: unknown) => {
      const snapshot = snapshotOrNull(value);
      if (snapshot) onConfigSnapshot(snapshot);
    },
    [onConfigSnapshot],
  );

  const displays = config?.displays;
  useEffect(() => {
    loadCount.current += 1;
    const mine = loadCount.current;
    const current = () => loadCount.current === mine;
    dropPendingWrite();
    const slotNow = targetDisplayId ? displays?.[targetDisplayId] : undefined;
    readWallpaperProperties(selected.id).then(
      (answer) => {
        if (!current() || answer === null || answer === undefined) return;
        let view;
        try {
          view = checkPropertiesView(answer);
        } catch {
          view = { schema: {}, values: {}, presets: [] };
        }
        const source = targetDisplayId && slotNow?.active === selected.path ? (slotNow.properties ?? {}) : view.values;
        setSchema(view.schema);
        takeValues(mergePropertyValues(view.schema, source));
        setPresets(view.presets);
        setPresetId(view.presets[0]?.id ?? '');
      },
      () => {
        if (!current()) return;
        setSchema({});
        takeValues({});
        setPresets([]);
      },
    );
    return () => {
      loadCount.current += 1;
      dropPendingWrite();
    };
  }, [selected.id, selected.path, targetDisplayId, displays]);

  const setValue = (key: string, value: unknown) => {
    const next = { ...valuesRef.current, [key]: value };
    takeValues(next);
    dropPendingWrite();
    const id = selected.id;
    timer.current = setTimeout(() => {
      timer.current = null;
      setWallpaperProperties(id, next, target).then(takeSnapshot, (error: unknown) =>
        setStatus(WRITE_FAILED + errorText(error)),
      );
    }, WRITE_DELAY_MS);
  };

  const pickFile = async (key: string) => {
    let picked: unknown;
    try {
      picked = await pickWallpaperPropertyFile(selected.id, key);
    } catch {
      return;
    }
    if (picked !== null && picked !== undefined) setValue(key, picked);
  };

  const reset = async () => {
    dropPendingWrite();
    try {
      const snapshot = await resetWallpaperProperties(selected.id, target);
      takeValues(mergePropertyValues(schema, {}));
      takeSnapshot(snapshot);
      setStatus(RESET_DONE(selected.title));
    } catch (error) {
      setStatus(RESET_FAILED + errorText(error));
    }
  };

  const savePreset = async () => {
    const name = presetName.trim();
    if (name === '') return;
    try {
      await setWallpaperProperties(selected.id, valuesRef.current, target);
      const list = checkPresets(await saveWallpaperPreset(selected.id, name));
      setPresets(list);
      setPresetId((list.find((p) => p.name === name) ?? list.at(-1))?.id ?? '');
      setPresetName('');
      setStatus(PRESET_SAVED(name));
    } catch (error) {
      setStatus(PRESET_SAVE_FAILED + errorText(error));
    }
  };

  const applyPreset = async (choice: string) => {
    setPresetId(choice);
    if (choice === '') return;
    try {
      const snapshot = await applyWallpaperPreset(selected.id, choice, target);
      const view = checkPropertiesView(await readWallpaperProperties(selected.id));
      setSchema(view.schema);
      takeValues(mergePropertyValues(view.schema, view.values));
      takeSnapshot(snapshot);
      setStatus(PRESET_APPLIED);
    } catch (error) {
      setStatus(PRESET_APPLY_FAILED + errorText(error));
    }
  };

  const deletePreset = async () => {
    if (presetId === '') return;
    try {
      const list = checkPresets(await deleteWallpaperPreset(selected.id, presetId));
      setPresets(list);
      setPresetId(list[0]?.id ?? '');
    } catch (error) {
      setStatus(PRESET_DELETE_FAILED + errorText(error));
    }
  };

  const exportPackage = async () => {
    try {
      const written = await exportWallpkg(selected.id);
      if (written !== null && written !== undefined) setStatus(EXPORTED(selected.title));
    } catch (error) {
      setStatus(EXPORT_FAILED + errorText(error));
    }
  };

  const visible = visibleProperties(schema, values);
  const isVideo = selected.packageType === 'video';
  const isWeb = selected.packageType === 'web';
  const silent = muted || volume <= 0.001;

  return (
    <section aria-label={PANEL_LABEL} className={cn(PANEL_CLASS, 'space-y-4')}>
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div className="min-w-0">
          <SectionLabel>{CAPTION}</SectionLabel>
          <p className="truncate text-base font-semibold" title={selected.title}>
            {selected.title}
          </p>
          <p className="text-xs text-muted-foreground">
            {typeLine(selected.packageType)}
            {targetDisplayName ? TARGET + targetDisplayName : ''}
          </p>
        </div>
        <div className="flex flex-wrap items-center gap-2">
          {isVideo && (
            <div role="group" aria-label={FIT_GROUP} className="flex items-center gap-1">
              <span className="mr-1 text-xs text-muted-foreground">{FIT_LABEL}</span>
              {gravityOptions.map((o) => (
                <Button
                  key={o.value}
                  variant={fitShown === o.value ? 'default' : 'ghost'}
                  aria-pressed={fitShown === o.value}
                  disabled={gravityChanging}
                  onClick={() => changeGravity(o.value)}
                  className="h-8"
                >
                  {o.label}
                </Button>
              ))}
            </div>
          )}
          {isWeb && (
            <Button
              variant={activeState.interactive ? 'secondary' : 'default'}
              aria-pressed={activeState.interactive}
              disabled={interactionChanging || !applied}
              onClick={() => changeInteraction()}
            >
              {activeState.interactive ? INTERACTION_STOP : INTERACTION_START}
            </Button>
          )}
          <Button variant="ghost" onClick={() => void exportPackage()}>
            {EXPORT}
          </Button>
        </div>
      </div>

      <div className="grid grid-cols-1 gap-3 border-t border-border pt-4 text-xs sm:grid-cols-2">
        <div role="group" aria-label={VOLUME} className="flex items-center gap-2">
          <Button
            variant="ghost"
            size="xs"
            aria-label={muted ? UNMUTE : MUTE}
            onClick={() => void onUpdateAudio(volume, !muted, target)}
          >
            {silent ? <VolumeX aria-hidden="true" /> : <Volume2 aria-hidden="true" />}
          </Button>
          <span>{VOLUME}</span>
          <input
            type="range"
            aria-label={VOLUME_SLIDER}
            min={0}
            max={100}
            value={Math.round(volume * 100)}
            onChange={(e) => void onUpdateAudio(Number(e.currentTarget.value) / 100, false, target)}
            className="min-w-0 flex-1"
          />
          <span className="w-12 text-right tabular-nums">{muted ? MUTE : `${Math.round(volume * 100)}%`}</span>
        </div>
        {isVideo && (
          <div role="group" aria-label={RATE} className="flex items-center gap-2">
            <span>{RATE}</span>
            <input
              type="range"
              aria-label={RATE_SLIDER}
              min={0.25}
              max={2}
              step={0.05}
              value={rate}
              onChange={(e) => void onUpdateRate(Number(e.currentTarget.value), target)}
              className="min-w-0 flex-1"
            />
            <span className="w-12 text-right tabular-nums">{`${rate.toFixed(2)}x`}</span>
          </div>
        )}
        {isWeb && (
          <>
            <div role="group" aria-label={FPS} className="flex items-center gap-2">
              <span>{FPS}</span>
              <select
                aria-label={FPS}
                value={fps}
                onChange={(e) => void onUpdateFpsLimit(Number(e.currentTarget.value), target)}
                className="h-8 rounded-md border border-input bg-background px-2"
              >
                {FPS_OPTIONS.map((o) => (
                  <option key={o.value} value={o.value}>
                    {o.label}
                  </option>
                ))}
              </select>
            </div>
            <div role="group" aria-label={VISUALIZER} className="flex items-center justify-between gap-2">
              <span>{VISUALIZER}</span>
              <ToggleSwitch label={VISUALIZER} checked={visualizer} onChange={() => void onToggleAudioVisualizer(!visualizer)} />
            </div>
          </>
        )}
      </div>
      {isWeb && visualizer && <p className="text-xs text-muted-foreground">{VISUALIZER_NOTE}</p>}

      {visible.length > 0 && (
        <div className="space-y-3 border-t border-border pt-4">
          <div className="flex flex-wrap items-center justify-between gap-2">
            <p className="text-sm font-semibold">{PROPERTIES_HEADING(visible.length)}</p>
            <div className="flex flex-wrap items-center gap-2">
              {presets.length > 0 && (
                <select
                  aria-label={PRESET_SELECT}
                  value={presetId}
                  onChange={(e) => void applyPreset(e.currentTarget.value)}
                  className="h-7 rounded-md border border-input bg-background px-2 text-xs"
                >
                  {presets.map((p) => (
                    <option key={p.id} value={p.id}>
                      {p.name}
                    </option>
                  ))}
                </select>
              )}
              {presetId !== '' && (
                <Button variant="ghost" size="xs" aria-label={PRESET_DELETE} onClick={() => void deletePreset()}>
                  <Trash2 aria-hidden="true" />
                </Button>
              )}
              <TextInput
                aria-label={PRESET_NAME}
                placeholder={PRESET_PLACEHOLDER}
                value={presetName}
                onChange={(e) => setPresetName(e.currentTarget.value)}
                className="h-7 w-28 text-xs md:text-xs"
              />
              <Button variant="outline" size="xs" disabled={presetName.trim() === ''} onClick={() => void savePreset()}>
                <Save aria-hidden="true" />
                {PRESET_SAVE}
              </Button>
              <Button variant="ghost" size="xs" onClick={() => void reset()}>
                <RotateCcw aria-hidden="true" />
                {RESET}
              </Button>
            </div>
          </div>
          <div className="grid grid-cols-1 gap-2 sm:grid-cols-2">
            {visible.map(([key, descriptor]) => (
              <PropertyControl
                key={key}
                propertyKey={key}
                descriptor={descriptor}
                value={values[key]}
                onChange={(value) => setValue(key, value)}
                onPickFile={() => void pickFile(key)}
              />
            ))}
          </div>
        </div>
      )}
    </section>
  );
}
