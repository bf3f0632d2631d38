// The workshop block of the add-wallpaper panel: finds the subscribed items in
// the local Steam library, lists them by type and imports one at a time.
import { FolderOpen, Sparkles, Volume2 } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';

import { Button } from '../../components/button';
import { SectionLabel } from '../../components/section-label';
import { TextInput } from '../../components/text-input';
import { detectSteamWorkshopDirs, importWorkshopItem, pickWorkshopFolder, scanWorkshopFolder } from '../../host/commands';
import { errorText, type StatusKind } from '../../host/status';
import { checkWorkshopItems, type WorkshopItem } from './records';

const SECTION_LABEL = 'Steam Workshop 가져오기';
const EYEBROW = 'Steam Workshop에서';
const HEADING = 'Wallpaper Engine 배경 가져오기';
const DESCRIPTION =
  '같은 Mac의 Steam에 있는 Wallpaper Engine(앱 431960) 구독 배경을 찾아 가져옵니다. 동영상·웹·씬 배경은 가져오고, Windows 전용 앱(.exe) 배경은 지원하지 않습니다.';
const PICK_FOLDER = '폴더 선택';
const DETECTED = '자동 감지됨: ';
const FOLDER_LABEL = 'Workshop 폴더 경로';
const FOLDER_PLACEHOLDER = '~/Library/Application Support/Steam/steamapps/workshop/content/431960';
const SCANNING = '스캔 중…';
const SCAN = '폴더 스캔';
const FILTER_LABEL = 'Workshop 항목 필터';
const BADGE_AUDIO = '오디오 반응';
const BADGE_PROPERTIES = '설정 옵션';
const BADGE_IMPORTED = '이미 가져옴';
const IMPORTING = '가져오는 중…';
const IMPORT_TRANSCODE = '변환 후 가져오기';
const IMPORT_UNSUPPORTED = '지원 안 함';
const IMPORT = '가져오기';
const PREVIEW_ALT = (title: string) => `${title} 미리보기`;
const FOUND = (n: number) => `Workshop 항목 ${n}개를 찾았습니다.`;
const SCAN_FAILED = (error: string) => `Workshop 폴더 스캔 실패: ${error}`;
const IMPORT_PROGRESS = (title: string) => `${title} 가져오는 중…`;
const IMPORTED = (title: string) => `${title}을(를) 라이브러리로 가져왔습니다.`;
const IMPORT_FAILED = (error: string) => `Workshop 가져오기 실패: ${error}`;

export type WorkshopFilter = 'all' | 'video' | 'web' | 'scene' | 'unsupported';
const FILTERS: ReadonlyArray<{ value: WorkshopFilter; label: string }> = [
  { value: 'all', label: '전체' },
  { value: 'video', label: '동영상' },
  { value: 'web', label: '웹 배경' },
  { value: 'scene', label: '씬 배경' },
  { value: 'unsupported', label: '미지원' },
];

const UNSUPPORTED = 'unsupported';

export function workshopTypeLabel(rawType: string): string {
  switch (rawType) {
    case 'video':
      return '동영상';
    case 'web':
      return '웹 배경';
    case 'scene':
      return '씬 배경';
    default:
      return rawType.toUpperCase();
  }
}

export function filterWorkshopItems(items: WorkshopItem[], filter: WorkshopFilter): WorkshopItem[] {
  if (filter === 'all') return items;
  if (filter === UNSUPPORTED) return items.filter((i) => i.status === UNSUPPORTED);
  return items.filter((i) => i.rawType === filter && i.status !== UNSUPPORTED);
}

/** The last four components of a folder path, as the detected-folder buttons show it. */
export function shortFolder(path: string): string {
  return path.split('/').filter((p) => p !== '').slice(-4).join('/');
}

export function WorkshopImportPanel({
  onImported,
  onStatus,
}: {
  onImported: () => Promise<void>;
  onStatus: (message: string, kind?: StatusKind) => void;
}) {
  const [detected, setDetected] = useState<string[]>([]);
  const [folder, setFolder] = useState('');
  const [items, setItems] = useState<WorkshopItem[]>([]);
  const [scanning, setScanning] = useState(false);
  const [importingDir, setImportingDir] = useState<string | null>(null);
  const [filter, setFilter] = useState<WorkshopFilter>('all');
  const importing = useRef(false);
  const folderRef = useRef(folder);
  folderRef.current = folder;

  const scan = async (path: string) => {
    const trimmed = path.trim();
    if (trimmed === '') return;
    setScanning(true);
    try {
      const answer = await scanWorkshopFolder(trimmed);
      const list = Array.isArray(answer) ? checkWorkshopItems(answer) : [];
      setItems(list);
      onStatus(FOUND(list.length));
    } catch (error) {
      onStatus(SCAN_FAILED(errorText(error)));
    } finally {
      setScanning(false);
    }
  };
  const scanRef = useRef(scan);
  scanRef.current = scan;

  useEffect(() => {
    let shown = true;
    detectSteamWorkshopDirs().then(
      (answer) => {
        if (!shown || !Array.isArray(answer)) return;
        const dirs = answer.filter((d): d is string => typeof d === 'string');
        setDetected(dirs);
        if (dirs.length === 0) return;
        if (folderRef.current.trim() === '') setFolder(dirs[0]);
        void scanRef.current(dirs[0]);
      },
      () => undefined,
    );
    return () => {
      shown = false;
    };
  }, []);

  const pick = async () => {
    let picked: unknown;
    try {
      picked = await pickWorkshopFolder();
    } catch {
      return;
    }
    if (typeof picked !== 'string' || picked === '') return;
    setFolder(picked);
    await scan(picked);
  };

  const importItem = async (item: WorkshopItem) => {
    if (importing.current || item.status === UNSUPPORTED) return;
    importing.current = true;
    setImportingDir(item.dirPath);
    onStatus(IMPORT_PROGRESS(item.title), 'progress');
    try {
      await importWorkshopItem(item.dirPath);
      await onImported();
      if (folderRef.current.trim() !== '') await scan(folderRef.current);
      onStatus(IMPORTED(item.title), 'success');
    } catch (error) {
      onStatus(IMPORT_FAILED(errorText(error)));
    } finally {
      importing.current = false;
      setImportingDir(null);
    }
  };

  const shown = filterWorkshopItems(items, filter);
  return (
    <section aria-label={SECTION_LABEL} className="space-y-3 border-t border-border pt-4">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div className="max-w-2xl space-y-1">
          <SectionLabel>{EYEBROW}</SectionLabel>
          <h3 className="text-sm font-semibold">{HEADING}</h3>
          <p className="text-xs text-muted-foreground">{DESCRIPTION}</p>
        </div>
        <Button variant="outline" size="sm" onClick={() => void pick()}>
          <FolderOpen aria-hidden="true" />
          {PICK_FOLDER}
        </Button>
      </div>
      {detected.length > 0 && (
        <div className="flex flex-wrap gap-2">
          {detected.map((dir) => (
            <Button
              key={dir}
              size="xs"
              variant={dir === folder ? 'secondary' : 'ghost'}
              onClick={() => {
                setFolder(dir);
                void scan(dir);
              }}
            >
              {DETECTED + shortFolder(dir)}
            </Button>
          ))}
        </div>
      )}
      <div className="flex gap-2">
        <TextInput
          aria-label={FOLDER_LABEL}
          placeholder={FOLDER_PLACEHOLDER}
          value={folder}
          onChange={(e) => setFolder(e.currentTarget.value)}
        />
        <Button variant="secondary" className="h-10" disabled={folder.trim() === '' || scanning} onClick={() => void scan(folder)}>
          {scanning ? SCANNING : SCAN}
        </Button>
      </div>
      {items.length > 0 && (
        <>
          <div role="group" aria-label={FILTER_LABEL} className="flex flex-wrap gap-1">
            {FILTERS.map((f) => (
              <Button
                key={f.value}
                size="xs"
                variant={filter === f.value ? 'default' : 'ghost'}
                aria-pressed={filter === f.value}
                onClick={() => setFilter(f.value)}
              >
                {f.label}
              </Button>
            ))}
          </div>
          <ul className="grid max-h-96 grid-cols-1 gap-3 overflow-y-auto sm:grid-cols-2">
            {shown.map((item) => (
              <li key={item.dirPath} className="flex gap-3 rounded-md border border-border p-2">
                <div className="relative flex h-20 w-32 shrink-0 items-center justify-center overflow-hidden rounded bg-muted">
                  {item.previewDataUrl ? (
                    <img src={item.previewDataUrl} alt={PREVIEW_ALT(item.title)} className="absolute inset-0 size-full object-cover" />
                  ) : (
                    <span className="text-xs text-muted-foreground">{workshopTypeLabel(item.rawType)}</span>
                  )}
                </div>
                <div className="flex min-w-0 flex-1 flex-col gap-1">
                  <p className="truncate text-sm font-medium">{item.title}</p>
                  <p className="text-xs text-muted-foreground">
                    {workshopTypeLabel(item.rawType)} · {item.compatibilityNote}
                  </p>
                  <div className="flex flex-wrap gap-1 text-[11px] text-muted-foreground">
                    {item.audioResponsive && (
                      <span className="flex items-center gap-1 rounded-full bg-muted px-2 py-0.5">
                        <Volume2 className="size-3" aria-hidden="true" />
                        {BADGE_AUDIO}
                      </span>
                    )}
                    {item.hasProperties && (
                      <span className="flex items-center gap-1 rounded-full bg-muted px-2 py-0.5">
                        <Sparkles className="size-3" aria-hidden="true" />
                        {BADGE_PROPERTIES}
                      </span>
                    )}
                    {item.importedId && <span className="rounded-full bg-muted px-2 py-0.5">{BADGE_IMPORTED}</span>}
                  </div>
                  <div className="mt-auto flex justify-end">
                    <Button
                      size="xs"
                      disabled={item.status === UNSUPPORTED || importingDir !== null}
                      onClick={() => void importItem(item)}
                    >
                      {importingDir === item.dirPath
                        ? IMPORTING
                        : item.status === 'needs_transcode'
                          ? IMPORT_TRANSCODE
                          : item.status === UNSUPPORTED
                            ? IMPORT_UNSUPPORTED
                            : IMPORT}
                    </Button>
                  </div>
                </div>
              </li>
            ))}
          </ul>
        </>
      )}
    </section>
  );
}
