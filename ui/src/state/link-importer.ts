import { useCallback, useRef, useState } from 'react';

import { onDownloadProgress } from '../bridge/library';
import { downloadWallpaper, type ImportCommand, importFile } from '../host/commands';
import { messageCatalogue as m } from '../host/messages';
import { errorText, setStatus } from '../host/status';
import type { Tab } from './tabs';

const MB = 1048576;

export function progressMessage(receivedBytes: number, totalBytes?: number | null): string {
  const received = (receivedBytes / MB).toFixed(1);
  const total = totalBytes ? ` / ${(totalBytes / MB).toFixed(1)} MB` : '';
  return m.download.progress(received, total);
}

export function useLinkImporter(
  scan: () => Promise<void>,
  setTab: (tab: Tab) => void,
  setShowAdd: (open: boolean) => void,
) {
  const [url, setUrl] = useState('');
  const [downloading, setDownloading] = useState(false);
  const busy = useRef(false);

  const download = useCallback(async () => {
    const link = url.trim();
    if (link === '' || busy.current) return;
    busy.current = true;
    setDownloading(true);
    let stop: (() => void) | undefined;
    try {
      // Listening first, so no progress event of this download is missed.
      stop = await onDownloadProgress((p) => setStatus(progressMessage(p.receivedBytes, p.totalBytes), 'progress'));
      const result = await downloadWallpaper(link);
      setUrl('');
      await scan();
      setStatus(m.download.completed(String(result)));
    } catch (error) {
      setStatus(m.download.failed(errorText(error)));
    } finally {
      stop?.();
      busy.current = false;
      setDownloading(false);
    }
  }, [url, scan]);

  const importWallpaper = useCallback(
    async (command: ImportCommand) => {
      setTab('library');
      try {
        await importFile(command);
        await scan();
        setShowAdd(false);
        setStatus(command === 'import_video' ? m.import.videoImported : m.import.packageImported);
      } catch (error) {
        setStatus(m.import.failed(errorText(error)));
      }
    },
    [scan, setTab, setShowAdd],
  );

  return { url, setUrl, downloading, download, importWallpaper };
}
