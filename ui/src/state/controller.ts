// The one record of wallpaper state and handlers that the frame hands to the
// screens, and the routing of the host's menu events.
import { type SetStateAction, useCallback, useEffect, useRef, useState } from 'react';

import {
  HostEvent,
  listDisplays,
  readWallpaperConfig,
  selectWallpaperForDisplay,
  setAudioVisualizer,
  setDisplayMode,
  setDisplayWallpaperSettings,
  setWallpaperAudio,
  setWallpaperFpsLimit,
  setWallpaperPlaybackRate,
} from '../host/commands';
import {
  AUDIO_CHANGE_FAILED,
  FPS_CHANGE_FAILED,
  RATE_CHANGE_FAILED,
  VISUALIZER_CHANGE_FAILED,
  messageCatalogue as m,
} from '../host/messages';
import { checkDisplays, checkSnapshot, type Display, isSnapshot, type WallpaperConfigSnapshot } from '../host/shapes';
import { errorText, setStatus } from '../host/status';
import { isInsideShell, listen } from '../shell/shell';
import { useActiveWallpaper } from './active';
import { useAppearance } from './appearance';
import { useLibrary } from './library';
import { useLinkImporter } from './link-importer';
import { useRegistryBrowser } from './registry';
import { useWallpaperSelection } from './selection';
import { useTabState } from './tabs';
import { displayModeLabels } from './values';

export type MenuAction =
  | 'settings'
  | 'library'
  | 'keyboard'
  | 'windows'
  | 'add'
  | 'refresh'
  | 'import-video'
  | 'import-package'
  | 'toggle-playback';

const REREAD_INTERVAL_MS = 2000;

function sameRecord(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

// A snapshot from the host replaces the configuration only when it has the
// snapshot's shape; anything else is ignored.
export function snapshotOrNull(value: unknown): WallpaperConfigSnapshot | null {
  if (!isSnapshot(value)) return null;
  try {
    return checkSnapshot(value);
  } catch {
    return null;
  }
}

export function useAppController() {
  const [showAdd, setShowAdd] = useState(false);
  const [displays, setDisplays] = useState<Display[]>([]);
  const [selectedDisplayId, setSelectedDisplayId] = useState<string | null>(null);
  const [wallpaperConfig, setConfigState] = useState<WallpaperConfigSnapshot | null>(null);
  const contentRef = useRef<HTMLDivElement>(null);

  const { appearance, changeAppearance } = useAppearance();
  const tabs = useTabState();
  const { activeState, setActiveState, refreshActive, rereadActive, changePaused } = useActiveWallpaper();

  // Counts the snapshots taken from the host's answers, so that a quiet
  // re-read which began before one does not put the older configuration back.
  const configChanges = useRef(0);
  const setWallpaperConfig = useCallback((next: SetStateAction<WallpaperConfigSnapshot | null>) => {
    configChanges.current += 1;
    setConfigState(next);
  }, []);
  const takeSnapshot = useCallback(
    (value: unknown) => {
      const snapshot = snapshotOrNull(value);
      if (snapshot) setWallpaperConfig(snapshot);
    },
    [setWallpaperConfig],
  );

  const readConfig = useCallback(async (quiet: boolean) => {
    const before = configChanges.current;
    const [list, config] = await Promise.allSettled([listDisplays(), readWallpaperConfig()]);
    let shown: Display[] = [];
    if (list.status === 'fulfilled') {
      try {
        shown = checkDisplays(list.value);
      } catch {
        shown = [];
      }
    }
    setDisplays((old) => (sameRecord(old, shown) ? old : shown));
    if (shown.length > 0) {
      setSelectedDisplayId((chosen) => {
        if (chosen !== null && shown.some((d) => d.id === chosen)) return chosen;
        return (shown.find((d) => d.isMain) ?? shown[0]).id;
      });
    }
    if (config.status !== 'fulfilled') return;
    if (!quiet) return takeSnapshot(config.value);
    const snapshot = snapshotOrNull(config.value);
    if (snapshot && configChanges.current === before) setConfigState((old) => (sameRecord(old, snapshot) ? old : snapshot));
  }, [takeSnapshot]);
  const refreshConfig = useCallback(() => readConfig(false), [readConfig]);

  // The host pushes no wallpaper state, but other programs change what it
  // applies (a playlist's step, the bar's pause, a restart of velmora_ui):
  // while the page is in view it reads the active state and the
  // configuration again every few seconds.
  useEffect(() => {
    const timer = window.setInterval(() => {
      if (document.visibilityState !== 'visible') return;
      void rereadActive();
      void readConfig(true);
    }, REREAD_INTERVAL_MS);
    return () => window.clearInterval(timer);
  }, [rereadActive, readConfig]);

  const refreshAfterScan = useCallback(async () => {
    const state = await refreshActive();
    void refreshConfig();
    return state;
  }, [refreshActive, refreshConfig]);

  const { packages, loading, scan, scanStrict } = useLibrary(refreshAfterScan);

  const selection = useWallpaperSelection(packages, activeState, setActiveState, {
    displayMode: wallpaperConfig?.displayMode,
    selectedDisplayId,
    wallpaperConfig,
    onConfigSnapshot: takeSnapshot,
    refreshConfig,
  });

  const registry = useRegistryBrowser(scanStrict);
  const importer = useLinkImporter(scanStrict, tabs.setTab, setShowAdd);

  const changeDisplayMode = useCallback(
    async (mode: string) => {
      try {
        takeSnapshot(await setDisplayMode(mode));
        setStatus(m.displays.modeChanged(displayModeLabels[mode] ?? mode));
      } catch (error) {
        setStatus(m.displays.configFailed(errorText(error)));
      }
    },
    [takeSnapshot],
  );

  const clearDisplayWallpaper = useCallback(
    async (displayId: string) => {
      try {
        takeSnapshot(await selectWallpaperForDisplay(displayId, null));
      } catch (error) {
        setStatus(m.displays.configFailed(errorText(error)));
      }
    },
    [takeSnapshot],
  );

  const perDisplayTarget = (displayId?: string | null): string | null =>
    displayId && wallpaperConfig?.displayMode === 'perDisplay' ? displayId : null;

  const configCommand = async (label: string, run: () => Promise<unknown>) => {
    try {
      takeSnapshot(await run());
    } catch (error) {
      setStatus(label + errorText(error));
    }
  };

  const updateWallpaperAudio = (volume: number, muted: boolean, displayId?: string | null) => {
    const target = perDisplayTarget(displayId);
    return configCommand(AUDIO_CHANGE_FAILED, () =>
      target ? setDisplayWallpaperSettings(target, { volume }) : setWallpaperAudio(volume, muted),
    );
  };
  const updateWallpaperRate = (rate: number, displayId?: string | null) => {
    const target = perDisplayTarget(displayId);
    return configCommand(RATE_CHANGE_FAILED, () =>
      target ? setDisplayWallpaperSettings(target, { playbackRate: rate }) : setWallpaperPlaybackRate(rate),
    );
  };
  const updateWallpaperFpsLimit = (limit: number, displayId?: string | null) => {
    const target = perDisplayTarget(displayId);
    return configCommand(FPS_CHANGE_FAILED, () =>
      target ? setDisplayWallpaperSettings(target, { fpsLimit: limit }) : setWallpaperFpsLimit(limit),
    );
  };
  const toggleAudioVisualizer = (enabled: boolean) =>
    configCommand(VISUALIZER_CHANGE_FAILED, () => setAudioVisualizer(enabled));

  // The menu listener is registered once but always runs the latest handler.
  const onMenu = (action: unknown) => {
    switch (action as MenuAction) {
      case 'settings':
        tabs.setSettingsVisited(true);
        tabs.setTab('settings');
        break;
      case 'library':
        tabs.setTab('library');
        break;
      case 'keyboard':
        tabs.setKeyboardVisited(true);
        tabs.setTab('keyboard');
        break;
      case 'windows':
        tabs.setWindowsVisited(true);
        tabs.setTab('windows');
        break;
      case 'add':
        tabs.setTab('library');
        setShowAdd(true);
        break;
      case 'refresh':
        void scan();
        break;
      case 'import-video':
        void importer.importWallpaper('import_video');
        break;
      case 'import-package':
        void importer.importWallpaper('import_wallpkg');
        break;
      case 'toggle-playback':
        void refreshActive().then((state) => {
          if (state) return changePaused(!state.paused);
        });
        break;
      default:
        break;
    }
  };
  const menuHandler = useRef(onMenu);
  menuHandler.current = onMenu;

  useEffect(() => {
    if (!isInsideShell()) return;
    let unlisten: (() => void) | undefined;
    let gone = false;
    listen<unknown>(HostEvent.menu, (event) => menuHandler.current(event.payload)).then(
      (stop) => {
        if (gone) stop();
        else unlisten = stop;
      },
      (error: unknown) => {
        if (!gone) setStatus(m.menu.connectFailed(errorText(error)));
      },
    );
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);

  // The shortcuts the sidebar and the add panel show, in the page itself: a
  // browser tab has no application menu to carry them.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const action = shortcutAction(event);
      if (action === null) return;
      event.preventDefault();
      menuHandler.current(action);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  return {
    appearance,
    changeAppearance,
    packages,
    loading,
    scan,
    ...selection,
    activeState,
    changePaused,
    showAdd,
    setShowAdd,
    ...importer,
    ...registry,
    ...tabs,
    contentRef,
    displays,
    selectedDisplayId,
    setSelectedDisplayId,
    wallpaperConfig,
    setWallpaperConfig,
    changeDisplayMode,
    clearDisplayWallpaper,
    updateWallpaperAudio,
    updateWallpaperRate,
    updateWallpaperFpsLimit,
    toggleAudioVisualizer,
    setStatus,
  };
}

export type AppController = ReturnType<typeof useAppController>;

const shortcutKeys: Record<string, MenuAction> = {
  '1': 'library',
  '2': 'keyboard',
  '3': 'windows',
  ',': 'settings',
  o: 'import-video',
};

/** The menu action of a key press with ⌘ (Meta) or Ctrl, or null for any other key. */
export function shortcutAction(event: Pick<KeyboardEvent, 'key' | 'metaKey' | 'ctrlKey' | 'altKey' | 'shiftKey' | 'repeat' | 'defaultPrevented'>): MenuAction | null {
  if (!(event.metaKey || event.ctrlKey) || event.altKey || event.shiftKey || event.repeat || event.defaultPrevented) return null;
  return shortcutKeys[event.key.toLowerCase()] ?? null;
}
