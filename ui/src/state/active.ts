import { useCallback, useEffect, useState } from 'react';

import { readActive, setWallpaperPaused } from '../host/commands';
import { messageCatalogue as m } from '../host/messages';
import { errorText, setStatus } from '../host/status';
import { type Gravity, isGravity } from './values';

export interface ActiveState {
  active: string | null;
  paused: boolean;
  gravity: Gravity | null;
  interactive: boolean;
}

export const NO_ACTIVE: ActiveState = { active: null, paused: false, gravity: null, interactive: false };

export function normalizeActive(raw: unknown): ActiveState {
  const r = (raw !== null && typeof raw === 'object' ? raw : {}) as Record<string, unknown>;
  return {
    active: typeof r.active === 'string' ? r.active : null,
    paused: r.paused === true,
    gravity: isGravity(r.gravity) ? r.gravity : null,
    interactive: r.interactive === true,
  };
}

export function useActiveWallpaper() {
  const [activeState, setActiveState] = useState<ActiveState>(NO_ACTIVE);

  const refreshActive = useCallback(async (): Promise<ActiveState | null> => {
    try {
      const state = normalizeActive(await readActive());
      setActiveState(state);
      return state;
    } catch (error) {
      setStatus(m.playback.stateReadFailed(errorText(error)));
      return null;
    }
  }, []);

  useEffect(() => {
    const onFocus = () => void refreshActive();
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [refreshActive]);

  const changePaused = useCallback(async (paused: boolean) => {
    try {
      await setWallpaperPaused(paused);
      setActiveState((s) => ({ ...s, paused }));
      setStatus(paused ? m.playback.paused : m.playback.resumed);
    } catch (error) {
      setStatus(m.playback.pauseFailed(errorText(error)));
    }
  }, []);

  return { activeState, setActiveState, refreshActive, changePaused };
}
