import { useCallback, useEffect, useRef, useState } from 'react';

import { scanLibrary } from '../bridge/library';
import { messageCatalogue as m } from '../host/messages';
import { checkPackages, type WallPackage } from '../host/shapes';
import { errorText, setStatus } from '../host/status';
import type { ActiveState } from './active';

export function useLibrary(refresh: () => Promise<ActiveState | null>) {
  const [packages, setPackages] = useState<WallPackage[]>([]);
  const [loading, setLoading] = useState(true);
  const refreshRef = useRef(refresh);
  refreshRef.current = refresh;

  // Rejects after writing its own message, for callers that report a failed
  // scan as their own failure.
  const load = useCallback(async () => {
    let list: WallPackage[];
    try {
      list = checkPackages(await scanLibrary({}));
      setPackages(list);
    } catch (error) {
      setStatus(m.library.scanFailed(errorText(error)));
      setLoading(false);
      throw error;
    }
    try {
      const state = await refreshRef.current();
      if (state !== null) setStatus(list.length > 0 ? m.library.loaded : m.library.empty, 'success');
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    void load().catch(() => undefined);
  }, [load]);

  const scanStrict = useCallback(async () => {
    setLoading(true);
    setStatus(m.library.scanning, 'progress');
    await load();
  }, [load]);

  const scan = useCallback(() => scanStrict().catch(() => undefined), [scanStrict]);

  return { packages, loading, scan, scanStrict };
}
