import { useCallback, useRef, useState } from 'react';

import { fetchRegistry, installRegistryEntry } from '../host/commands';
import { messageCatalogue as m } from '../host/messages';
import { errorText, setStatus } from '../host/status';

export interface RegistryEntry {
  id?: unknown;
  title?: unknown;
  type?: unknown;
  [key: string]: unknown;
}

export function useRegistryBrowser(scan: () => Promise<void>) {
  const [registryUrl, setRegistryUrl] = useState('');
  const [registry, setRegistry] = useState<RegistryEntry[]>([]);
  const [registryLoading, setRegistryLoading] = useState(false);
  const [registryRequested, setRegistryRequested] = useState(false);
  const installing = useRef(false);

  const browseRegistry = useCallback(async () => {
    const url = registryUrl.trim();
    if (url === '') return;
    setRegistryRequested(true);
    setRegistryLoading(true);
    try {
      const entries = await fetchRegistry(url);
      setRegistry(Array.isArray(entries) ? (entries as RegistryEntry[]) : []);
      setStatus(m.registry.loaded);
    } catch (error) {
      setRegistry([]);
      setStatus(m.registry.loadFailed(errorText(error)));
    } finally {
      setRegistryLoading(false);
    }
  }, [registryUrl]);

  const installRegistry = useCallback(
    async (entry: RegistryEntry) => {
      if (installing.current) return;
      installing.current = true;
      try {
        await installRegistryEntry(entry);
        await scan();
        setStatus(m.registry.installed(String(entry.title ?? '')));
      } catch (error) {
        setStatus(m.registry.installFailed(errorText(error)));
      } finally {
        installing.current = false;
      }
    },
    [scan],
  );

  return { registryUrl, setRegistryUrl, registry, registryLoading, registryRequested, browseRegistry, installRegistry };
}
