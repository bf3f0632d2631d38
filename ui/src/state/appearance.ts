import { useCallback, useEffect, useState } from 'react';

import { type AppearanceMode, readAppearance, setAppearance } from '../host/commands';
import { messageCatalogue as m } from '../host/messages';
import { errorText, setStatus } from '../host/status';
import { getCurrentWindow, isInsideShell } from '../shell/shell';
import { isAppearanceMode } from './values';

export const APPEARANCE_STORAGE_KEY = 'velmora-appearance';
const DARK_QUERY = '(prefers-color-scheme: dark)';

function darkQuery(): MediaQueryList | null {
  try {
    return typeof window.matchMedia === 'function' ? window.matchMedia(DARK_QUERY) : null;
  } catch {
    return null;
  }
}

function mirror(mode: AppearanceMode): void {
  try {
    localStorage.setItem(APPEARANCE_STORAGE_KEY, mode);
  } catch {
    // the mirror only saves a flash of the wrong theme
  }
}

export function useAppearance() {
  const [appearance, setMode] = useState<AppearanceMode>('system');
  const [systemDark, setSystemDark] = useState(() => darkQuery()?.matches ?? false);

  const load = useCallback(async () => {
    try {
      const value = await readAppearance();
      const mode = isAppearanceMode(value) ? value : 'system';
      setMode(mode);
      mirror(mode);
    } catch (error) {
      setStatus(m.theme.loadFailed(errorText(error)));
    }
  }, []);

  useEffect(() => {
    void load();
    const onFocus = () => void load();
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [load]);

  useEffect(() => {
    const query = darkQuery();
    if (!query) return;
    const onChange = (e: MediaQueryListEvent) => setSystemDark(e.matches);
    query.addEventListener('change', onChange);
    return () => query.removeEventListener('change', onChange);
  }, []);

  useEffect(() => {
    const dark = appearance === 'dark' || (appearance === 'system' && systemDark);
    document.documentElement.classList.toggle('dark', dark);
    if (!isInsideShell()) return;
    getCurrentWindow()
      .setTheme(appearance === 'system' ? null : appearance)
      .catch((error: unknown) => setStatus(m.theme.applyFailed(errorText(error))));
  }, [appearance, systemDark]);

  const changeAppearance = useCallback(async (mode: AppearanceMode) => {
    try {
      await setAppearance(mode);
      setMode(mode);
      mirror(mode);
    } catch (error) {
      setStatus(m.theme.saveFailed(errorText(error)));
    }
  }, []);

  return { appearance, changeAppearance };
}
