// One card of the library grid: poster, hover preview of videos, details and
// the applied mark. Clicking the card applies the wallpaper.
import { Film } from 'lucide-react';
import { type FocusEvent, memo, type MutableRefObject, useCallback, useEffect, useRef, useState } from 'react';

import { cn } from '../../components/cn';
import type { WallPackage } from '../../host/shapes';
import { convertFileSrc } from '../../shell/shell';
import { isUnsupportedScene } from '../../state/values';
import { classifyPreviewFailure, packageTypeLabel, type PreviewFailure, WORKSHOP_SCENE_KIND } from './grid';

export const SELECT_LABEL = (title: string) => `${title} 배경화면 선택`;
export const POSTER_ALT = (title: string) => `${title} 장면 미리보기`;
export const POSTER_FAILED = '장면 미리보기를 불러올 수 없습니다';
export const POSTER_MISSING = '장면 미리보기가 없습니다';
export const APPLIED_TEXT = '적용 중';
export const UNSUPPORTED_TEXT = '이 플랫폼 미지원';
export const RETRY_PREVIEW_TEXT = '미리보기 재생';
export const BADGE_WORKSHOP = 'Wallpaper Engine에서 가져옴';
export const BADGE_AUDIO = '오디오 반응';
export const BADGE_PROPERTIES = '설정 옵션';

const REDUCED_MOTION_QUERY = '(prefers-reduced-motion: reduce)';

function reducedMotionQuery(): MediaQueryList | null {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function' ? window.matchMedia(REDUCED_MOTION_QUERY) : null;
}

export function PackagePoster({
  poster,
  title,
  imageFailed,
  onError,
}: {
  poster: string | null;
  title: string;
  imageFailed: boolean;
  onError: () => void;
}) {
  if (poster) {
    return (
      <img
        src={convertFileSrc(poster)}
        alt={POSTER_ALT(title)}
        loading="lazy"
        onError={onError}
        className="absolute inset-0 size-full object-cover"
      />
    );
  }
  return (
    <div className="absolute inset-0 flex flex-col items-center justify-center gap-2 text-muted-foreground">
      <Film className="size-8" strokeWidth={1.5} aria-hidden="true" />
      <span className="text-xs">{imageFailed ? POSTER_FAILED : POSTER_MISSING}</span>
    </div>
  );
}

export function PackageCardDetails({
  item,
  showFailure,
  videoFailure,
}: {
  item: WallPackage;
  showFailure: boolean;
  videoFailure: PreviewFailure | null;
}) {
  const badges = [
    item.sourceKind === WORKSHOP_SCENE_KIND && BADGE_WORKSHOP,
    item.audioResponsive && BADGE_AUDIO,
    item.hasProperties && BADGE_PROPERTIES,
  ].filter((b): b is string => typeof b === 'string');
  return (
    <div className="min-w-0">
      <p className="text-xs text-muted-foreground">{packageTypeLabel(item.packageType)}</p>
      {badges.length > 0 && (
        <div className="mt-1 flex flex-wrap gap-1">
          {badges.map((b) => (
            <span key={b} className="rounded-full bg-muted px-2 py-0.5 text-[11px] text-muted-foreground">
              {b}
            </span>
          ))}
        </div>
      )}
      {showFailure && videoFailure?.kind === 'unavailable' && (
        <p className="mt-1 text-xs text-muted-foreground">{videoFailure.message}</p>
      )}
    </div>
  );
}

export function HoverVideoPreview({
  path,
  blocked,
  retryRef,
  onFailure,
}: {
  path: string;
  blocked: boolean;
  retryRef: MutableRefObject<(() => void) | null>;
  onFailure: (failure: PreviewFailure | null) => void;
}) {
  const video = useRef<HTMLVideoElement>(null);
  const attempts = useRef(0);
  const mounted = useRef(true);
  const report = useRef(onFailure);
  report.current = onFailure;

  useEffect(() => {
    mounted.current = true;
    const element = video.current;
    const attempt = () => {
      if (!element) return;
      attempts.current += 1;
      const mine = attempts.current;
      const current = () => mounted.current && attempts.current === mine;
      const refused = (error: unknown) => {
        if (!current()) return;
        const failure = classifyPreviewFailure(error);
        if (failure.kind === 'policy') element.style.opacity = '0';
        report.current(failure);
      };
      element.style.opacity = '1';
      try {
        Promise.resolve(element.play()).then(() => {
          if (current()) report.current(null);
        }, refused);
      } catch (error) {
        refused(error);
      }
    };
    retryRef.current = attempt;
    attempt();
    return () => {
      mounted.current = false;
      retryRef.current = null;
      element?.pause();
    };
  }, [path, retryRef]);

  return (
    <video
      ref={video}
      src={convertFileSrc(path)}
      muted
      loop
      playsInline
      preload="metadata"
      aria-hidden="true"
      style={{ opacity: blocked ? 0 : 1 }}
      onError={(e) => report.current(classifyPreviewFailure(e.currentTarget.error))}
      className="absolute inset-0 size-full object-cover"
    />
  );
}

export interface PackageCardProps {
  item: WallPackage;
  active: boolean;
  onSelect: (item: WallPackage) => void;
}

function PackageCardView({ item, active, onSelect }: PackageCardProps) {
  const card = useRef<HTMLDivElement>(null);
  const retry = useRef<(() => void) | null>(null);
  const [hovered, setHovered] = useState(false);
  const [focused, setFocused] = useState(false);
  const [videoFailure, setVideoFailure] = useState<PreviewFailure | null>(null);
  const [imageFailed, setImageFailed] = useState(false);
  const [reducedMotion, setReducedMotion] = useState(() => reducedMotionQuery()?.matches ?? false);

  useEffect(() => {
    const query = reducedMotionQuery();
    if (!query) return;
    const onChange = () => setReducedMotion(query.matches);
    query.addEventListener?.('change', onChange);
    return () => query.removeEventListener?.('change', onChange);
  }, []);

  // A preview never keeps playing in a window the user left.
  useEffect(() => {
    const stop = () => {
      setHovered(false);
      setFocused(false);
    };
    const onVisibility = () => {
      if (document.visibilityState === 'hidden') stop();
    };
    window.addEventListener('blur', stop);
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      window.removeEventListener('blur', stop);
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, []);

  const inside = (node: EventTarget | null) => node instanceof Node && !!card.current?.contains(node);
  const onFocus = (e: FocusEvent) => {
    setFocused(true);
    if (!hovered && !inside(e.relatedTarget)) setVideoFailure(null);
  };
  const onBlur = (e: FocusEvent) => {
    if (!inside(e.relatedTarget)) setFocused(false);
  };
  const onFailure = useCallback((failure: PreviewFailure | null) => setVideoFailure(failure), []);

  const plays =
    item.packageType === 'video' &&
    !!item.entryPath &&
    !reducedMotion &&
    (hovered || focused) &&
    videoFailure?.kind !== 'unavailable';
  const blocked = videoFailure?.kind === 'policy';

  return (
    <div
      ref={card}
      data-package-id={item.id}
      onMouseEnter={() => {
        setHovered(true);
        if (!focused) setVideoFailure(null);
      }}
      onMouseLeave={() => setHovered(false)}
      onFocus={onFocus}
      onBlur={onBlur}
      className={cn(
        'relative overflow-hidden rounded-xl border bg-card transition-colors focus-within:ring-[3px] focus-within:ring-ring/50',
        active ? 'border-primary ring-1 ring-primary' : 'border-border',
      )}
    >
      <button
        type="button"
        aria-label={SELECT_LABEL(item.title)}
        aria-pressed={active}
        onClick={() => onSelect(item)}
        className="block w-full text-left outline-none"
      >
        <div className="relative aspect-video overflow-hidden bg-muted">
          <PackagePoster
            poster={imageFailed ? null : item.previewPath}
            title={item.title}
            imageFailed={imageFailed}
            onError={() => setImageFailed(true)}
          />
          {plays && item.entryPath && (
            <HoverVideoPreview path={item.entryPath} blocked={blocked} retryRef={retry} onFailure={onFailure} />
          )}
        </div>
        <div className="flex items-start justify-between gap-3 px-4 py-3">
          <div className="min-w-0">
            <p className="truncate text-sm font-semibold">{item.title}</p>
            <PackageCardDetails item={item} showFailure={hovered || focused} videoFailure={videoFailure} />
          </div>
          <div className="flex shrink-0 flex-col items-end gap-1">
            {active && (
              <span className="flex items-center gap-1.5 text-xs font-semibold text-primary">
                <span className="size-2 rounded-full bg-primary" aria-hidden="true" />
                {APPLIED_TEXT}
              </span>
            )}
            {isUnsupportedScene(item) && <span className="text-xs text-muted-foreground">{UNSUPPORTED_TEXT}</span>}
          </div>
        </div>
      </button>
      {plays && blocked && (
        <div className="pointer-events-none absolute inset-x-0 top-0 flex aspect-video items-end justify-center pb-3">
          <button
            type="button"
            onClick={(e) => {
              e.stopPropagation();
              retry.current?.();
            }}
            className="pointer-events-auto min-h-11 rounded-md border border-border bg-card px-3 text-xs shadow-sm"
          >
            {RETRY_PREVIEW_TEXT}
          </button>
        </div>
      )}
    </div>
  );
}

export const PackageCard = memo(PackageCardView);
