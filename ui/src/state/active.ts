import { type SetStateAction, useCallback, useEffect, useRef, useState } from 'react';

import { readActive, setWallpaperPaused } from '../host/commands';
import { messageCatalogue as m } from '../host/messages';
import { errorText, setStatus } from '../host/status';
import { type Gravity, isGravity } from './values';

/** What the running wallpaper engine shows: playing, or held still and by what. */
export interface EnginePlayback {
  playing: boolean;
  /** `user`, `lowPower`, `onBattery`, `onFullscreen`, `onMaximized`, `onOtherAudio` or `appRule`. */
  heldBy: string | null;
  /** The application an `appRule` names. */
  app: string | null;
}

export interface ActiveState {
  active: string | null;
  paused: boolean;
  gravity: Gravity | null;
  interactive: boolean;
  /** Null while no engine tells what it shows. */
  engine: EnginePlayback | null;
}

export const NO_ACTIVE: ActiveState = { active: null, paused: false, gravity: null, interactive: false, engine: null };

function normalizeEngine(raw: unknown): EnginePlayback | null {
  if (raw === null || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  if (typeof r.playing !== 'boolean') return null;
  return {
    playing: r.playing,
    heldBy: typeof r.heldBy === 'string' ? r.heldBy : null,
    app: typeof r.app === 'string' ? r.app : null,
  };
}

export function normalizeActive(raw: unknown): ActiveState {
  const r = (raw !== null && typeof raw === 'object' ? raw : {}) as Record<string, unknown>;
  return {
    active: typeof r.active === 'string' ? r.active : null,
    paused: r.paused === true,
    gravity: isGravity(r.gravity) ? r.gravity : null,
    interactive: r.interactive === true,
    engine: normalizeEngine(r.engine),
  };
}

const sameEngine = (a: EnginePlayback | null, b: EnginePlayback | null) =>
  a === b || (a !== null && b !== null && a.playing === b.playing && a.heldBy === b.heldBy && a.app === b.app);

export function sameActive(a: ActiveState, b: ActiveState): boolean {
  return (
    a.active === b.active &&
    a.paused === b.paused &&
    a.gravity === b.gravity &&
    a.interactive === b.interactive &&
    sameEngine(a.engine, b.engine)
  );
}

export function useActiveWallpaper() {
  const [activeState, setState] = useState<ActiveState>(NO_ACTIVE);
  // Counts every change that did not come from a quiet re-read, so that a
  // re-read which began before it does not put the older state back.
  const changes = useRef(0);
  const setActiveState = useCallback((next: SetStateAction<ActiveState>) => {
    changes.current += 1;
    setState(next);
  }, []);

  const refreshActive = useCallback(async (): Promise<ActiveState | null> => {
    try {
      const state = normalizeActive(await readActive());
      setActiveState(state);
      return state;
    } catch (error) {
      setStatus(m.playback.stateReadFailed(errorText(error)));
      return null;
    }
  }, [setActiveState]);

  useEffect(() => {
    const onFocus = () => void refreshActive();
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [refreshActive]);

  // What the host applies now, read without a word: other programs change it
  // too (a playlist's step, the bar's pause), and the page says nothing of a
  // failed read it was not asked for.
  const rereadActive = useCallback(async () => {
    const before = changes.current;
    try {
      const state = normalizeActive(await readActive());
      if (changes.current === before) setState((s) => (sameActive(s, state) ? s : state));
    } catch {
      // the next re-read, focus or action reads again
    }
  }, []);

  const changePaused = useCallback(
    async (paused: boolean) => {
      try {
        await setWallpaperPaused(paused);
        setActiveState((s) => ({ ...s, paused }));
        setStatus(paused ? m.playback.paused : m.playback.resumed);
      } catch (error) {
        setStatus(m.playback.pauseFailed(errorText(error)));
      }
    },
    [setActiveState],
  );

  return { activeState, setActiveState, refreshActive, rereadActive, changePaused };
}
