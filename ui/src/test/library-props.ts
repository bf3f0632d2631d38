// Props of the add-wallpaper panel for the page's tests: handlers that
// resolve at once and empty fields, with the given overrides.
import { vi } from 'vitest';

import type { AddWallpaperPanelProps } from '../screens/library/AddWallpaperPanel';

export function addPanelProps(extra: Partial<AddWallpaperPanelProps> = {}): AddWallpaperPanelProps {
  const noop = vi.fn(async () => undefined);
  return {
    importWallpaper: noop,
    scan: noop,
    setShowAdd: vi.fn(),
    setStatus: vi.fn(),
    url: '',
    setUrl: vi.fn(),
    downloading: false,
    download: noop,
    registryUrl: '',
    setRegistryUrl: vi.fn(),
    registryLoading: false,
    browseRegistry: noop,
    registry: [],
    installRegistry: noop,
    registryRequested: false,
    ...extra,
  };
}
