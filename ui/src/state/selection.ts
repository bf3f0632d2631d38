import { type Dispatch, type SetStateAction, useCallback, useMemo, useRef, useState } from 'react';

import {
  selectWallpaper,
  selectWallpaperForDisplay,
  setDisplayWallpaperSettings,
  setWallpaperGravity,
  setWallpaperInteraction,
} from '../host/commands';
import { messageCatalogue as m } from '../host/messages';
import type { WallPackage, WallpaperConfigSnapshot } from '../host/shapes';
import { errorText, setStatus } from '../host/status';
import type { ActiveState } from './active';
import { type Gravity, gravityLabel, isGravity, isUnsupportedScene } from './values';

export interface SelectionOptions {
  displayMode?: string | null;
  selectedDisplayId?: string | null;
  wallpaperConfig?: WallpaperConfigSnapshot | null;
  onConfigSnapshot: (snapshot: unknown) => void;
  refreshConfig: () => Promise<void>;
}

export function useWallpaperSelection(
  packages: WallPackage[],
  activeState: ActiveState,
  setActiveState: Dispatch<SetStateAction<ActiveState>>,
  options: SelectionOptions,
) {
  const { displayMode, selectedDisplayId, wallpaperConfig, onConfigSnapshot, refreshConfig } = options;
  const mode = displayMode ?? 'clone';
  const display = selectedDisplayId ?? null;
  const perDisplay = mode === 'perDisplay' && display !== null;
  const perDisplayPath = perDisplay ? wallpaperConfig?.displays?.[display]?.active : undefined;

  const selected = useMemo<WallPackage | null>(() => {
    if (perDisplayPath && perDisplayPath !== 'none') {
      const own = packages.find((p) => p.path === perDisplayPath);
      if (own) return own;
    }
    if (perDisplayPath === 'none') return null;
    return packages.find((p) => activeState.active !== null && p.path === activeState.active) ?? null;
  }, [packages, perDisplayPath, activeState.active]);

  const selectedGravity: Gravity = useMemo(() => {
    if (!selected) return 'cover';
    const slotGravity = perDisplay ? wallpaperConfig?.displays?.[display as string]?.gravity : undefined;
    if (perDisplay && isGravity(slotGravity)) return slotGravity;
    if (selected.path === activeState.active && activeState.gravity) return activeState.gravity;
    if (isGravity(selected.gravity)) return selected.gravity;
    return 'cover';
  }, [selected, perDisplay, wallpaperConfig, display, activeState.active, activeState.gravity]);

  const [gravityChanging, setGravityChanging] = useState(false);
  const [interactionChanging, setInteractionChanging] = useState(false);
  const gravityBusy = useRef(false);
  const interactionBusy = useRef(false);

  const select = useCallback(
    async (pkg: WallPackage) => {
      if (isUnsupportedScene(pkg)) {
        setStatus(m.selection.unsupportedPlatform(pkg.title));
        return;
      }
      setStatus(m.selection.selecting(pkg.title), 'progress');
      try {
        if (perDisplay) {
          const snapshot = await selectWallpaperForDisplay(display as string, pkg.id);
          if (snapshot !== null && snapshot !== undefined) onConfigSnapshot(snapshot);
        } else {
          await selectWallpaper(pkg.id);
          setActiveState((s) => ({
            active: pkg.path,
            paused: false,
            gravity: s.active === pkg.path ? s.gravity : null,
            interactive: false,
            engine: s.engine,
          }));
          void refreshConfig();
        }
        setStatus(m.selection.selected(pkg.title));
      } catch (error) {
        setStatus(m.selection.selectFailed(errorText(error)));
      }
    },
    [perDisplay, display, onConfigSnapshot, refreshConfig, setActiveState],
  );

  const changeGravity = useCallback(
    async (gravity: Gravity) => {
      if (!selected || gravityBusy.current) return;
      gravityBusy.current = true;
      setGravityChanging(true);
      const shownBefore = selectedGravity;
      const pkg = selected;
      try {
        if (perDisplay) {
          onConfigSnapshot(await setDisplayWallpaperSettings(display as string, { gravity }));
        } else {
          await setWallpaperGravity(pkg.id, gravity);
          setActiveState((s) => ({ ...s, active: pkg.path, gravity }));
        }
        setStatus(m.gravity.changed(pkg.title, gravityLabel(gravity)));
      } catch (error) {
        setActiveState((s) => ({ ...s, active: pkg.path, gravity: shownBefore }));
        setStatus(m.gravity.changeFailed(errorText(error)));
      } finally {
        gravityBusy.current = false;
        setGravityChanging(false);
      }
    },
    [selected, selectedGravity, perDisplay, display, onConfigSnapshot, setActiveState],
  );

  const changeInteraction = useCallback(async () => {
    if (!selected || selected.packageType !== 'web' || interactionBusy.current) return;
    const playing = activeState.active === selected.path || (perDisplay && perDisplayPath === selected.path);
    if (!playing) return;
    const next = !activeState.interactive;
    interactionBusy.current = true;
    setInteractionChanging(true);
    try {
      await setWallpaperInteraction(selected.id, next);
      setActiveState((s) => ({ ...s, interactive: next }));
      setStatus(next ? m.interaction.started : m.interaction.stopped);
    } catch (error) {
      setStatus(m.interaction.changeFailed(errorText(error)));
    } finally {
      interactionBusy.current = false;
      setInteractionChanging(false);
    }
  }, [selected, activeState.active, activeState.interactive, perDisplay, perDisplayPath, setActiveState]);

  return { selected, selectedGravity, select, changeGravity, changeInteraction, gravityChanging, interactionChanging };
}
