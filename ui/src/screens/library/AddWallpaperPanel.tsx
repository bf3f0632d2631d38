// Every way of adding wallpapers: files on this computer, the video finder,
// a link, an online list, the built-in examples and the workshop import.
import { AudioWaveform, Film, FolderOpen, PackageOpen, Search } from 'lucide-react';
import { useState } from 'react';

import { Button } from '../../components/button';
import { cn } from '../../components/cn';
import { PANEL_CLASS, SectionLabel } from '../../components/section-label';
import { TextInput } from '../../components/text-input';
import { findVideoFiles, type ImportCommand, importVideoPath, installAudioDemo, installWebDemo, pickVideoFolder } from '../../host/commands';
import { messageCatalogue as m } from '../../host/messages';
import { errorText, type StatusKind } from '../../host/status';
import type { RegistryEntry } from '../../state/registry';
import { checkVideoFiles, type VideoFile } from './records';
import { WorkshopImportPanel } from './WorkshopImportPanel';

export const ADD_PANEL_ID = 'add-wallpaper';
export const ADD_TITLE = '배경 추가';
const ADD_DESCRIPTION = '내 Mac에 있는 파일, 인터넷 주소, Steam Workshop 배경을 라이브러리에 더합니다.';
const FROM_MAC = '내 Mac에서';
const FROM_INTERNET = '인터넷에서';
const EXAMPLES = '예제';
const IMPORT_VIDEO = '영상 가져오기';
const IMPORT_PACKAGE = '패키지 가져오기';
const PACKAGE_HINT = '.wallpkg 파일';
const URL_LABEL = '동영상 URL';
const URL_PLACEHOLDER = '동영상 URL 붙여넣기';
const DOWNLOADING = '다운로드 중…';
const ADD_BY_URL = 'URL로 추가';
const REGISTRY_SUMMARY = '온라인 목록에서 고르기 (index.json 주소)';
const REGISTRY_LABEL = '온라인 목록 JSON 주소';
const REGISTRY_PLACEHOLDER = 'index.json 주소';
const REGISTRY_LOADING = '불러오는 중…';
const REGISTRY_BROWSE = '목록 보기';
const REGISTRY_LIST = '온라인 배경 목록';
const REGISTRY_ADD = '추가';
const REGISTRY_EMPTY = '표시할 배경이 없습니다.';
const WEB_DEMO = 'Web 예제';
const AUDIO_DEMO = '오디오 반응 예제';
const DEMO_NOTE = '기능을 둘러보는 데모 배경입니다.';
const WEB_DEMO_ADDED = 'Web 예제를 추가했습니다.';
const AUDIO_DEMO_ADDED = '오디오 반응 예제를 추가했습니다.';
const WEB_DEMO_FAILED = 'Web 예제 추가 실패: ';
const AUDIO_DEMO_FAILED = '오디오 반응 예제 추가 실패: ';

const FINDER_TITLE = '영상 찾기';
const FIND_ON_MAC = '내 Mac에서 찾기';
const PICK_FOLDER = '폴더 선택…';
const FINDER_NOTE =
  'Movies·Downloads·Desktop·Documents·Pictures에서 1 MB 이상 영상(mp4·m4v·mov·webm·mkv)을 찾습니다. 추가한 영상은 라이브러리로 복사되고 바로 적용됩니다.';
const FINDING = '찾는 중…';
const FOUND_LIST = '찾은 영상';
const IMPORTING = '가져오는 중…';
const ADD_FOUND = '추가';
export const UNKNOWN_DATE = '시각 미상';

const GIB = 1024 ** 3;
const MIB = 1024 ** 2;

export function formatFileSize(bytes: number): string {
  if (bytes >= GIB) return `${(bytes / GIB).toFixed(1)} GB`;
  return `${Math.max(1, Math.round(bytes / MIB))} MB`;
}

export function formatModifiedDate(ms: number | null | undefined): string {
  if (!ms) return UNKNOWN_DATE;
  return new Date(ms).toLocaleDateString('ko-KR', { year: 'numeric', month: 'numeric', day: 'numeric' });
}

type OnStatus = (message: string, kind?: StatusKind) => void;

export function VideoFinder({ onImported, onStatus }: { onImported: () => Promise<void>; onStatus: OnStatus }) {
  const [found, setFound] = useState<VideoFile[]>([]);
  const [searched, setSearched] = useState(false);
  const [busy, setBusy] = useState(false);
  const [importingPath, setImportingPath] = useState<string | null>(null);

  const search = async (roots: string[] | null) => {
    setBusy(true);
    try {
      const list = checkVideoFiles(await findVideoFiles(roots));
      setFound(list);
      setSearched(true);
      onStatus(list.length > 0 ? m.find.found(list.length) : m.find.none);
    } catch (error) {
      onStatus(m.find.failed(errorText(error)));
    } finally {
      setBusy(false);
    }
  };

  const pickFolder = async () => {
    let folder: unknown;
    try {
      folder = await pickVideoFolder();
    } catch {
      return;
    }
    if (typeof folder === 'string' && folder !== '') await search([folder]);
  };

  const add = async (video: VideoFile) => {
    if (importingPath !== null) return;
    setImportingPath(video.path);
    try {
      await importVideoPath(video.path);
      await onImported();
      onStatus(m.import.videoImported);
    } catch (error) {
      onStatus(m.import.failed(errorText(error)));
    } finally {
      setImportingPath(null);
    }
  };

  return (
    <div data-testid="video-finder" className="space-y-2 border-t border-border pt-3">
      <div className="flex flex-wrap items-center justify-between gap-2">
        <SectionLabel>{FINDER_TITLE}</SectionLabel>
        <div className="flex gap-2">
          <Button variant="outline" size="sm" disabled={busy} onClick={() => void search(null)}>
            <Search aria-hidden="true" />
            {FIND_ON_MAC}
          </Button>
          <Button variant="ghost" size="sm" disabled={busy} onClick={() => void pickFolder()}>
            <FolderOpen aria-hidden="true" />
            {PICK_FOLDER}
          </Button>
        </div>
      </div>
      <p className="text-xs text-muted-foreground">{FINDER_NOTE}</p>
      {busy && (
        <p role="status" className="text-xs text-muted-foreground">
          {FINDING}
        </p>
      )}
      {!busy && searched && found.length === 0 && <p className="text-xs text-muted-foreground">{m.find.none}</p>}
      {found.length > 0 && (
        <ul aria-label={FOUND_LIST} className="max-h-72 divide-y divide-border overflow-y-auto rounded-md border border-border">
          {found.map((video) => (
            <li key={video.path} className="flex items-center justify-between gap-3 px-3 py-2">
              <div className="min-w-0">
                <p className="truncate text-sm font-medium">{video.title}</p>
                <p className="truncate text-xs text-muted-foreground" title={video.path}>
                  {formatFileSize(video.sizeBytes)} · {formatModifiedDate(video.modifiedMs)} · {video.path}
                </p>
              </div>
              <Button variant="outline" size="xs" disabled={importingPath !== null} onClick={() => void add(video)}>
                {importingPath === video.path ? IMPORTING : ADD_FOUND}
              </Button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

export interface AddWallpaperPanelProps {
  importWallpaper: (command: ImportCommand) => Promise<void>;
  scan: () => Promise<void>;
  setShowAdd: (open: boolean) => void;
  setStatus: OnStatus;
  url: string;
  setUrl: (url: string) => void;
  downloading: boolean;
  download: () => Promise<void>;
  registryUrl: string;
  setRegistryUrl: (url: string) => void;
  registryLoading: boolean;
  browseRegistry: () => Promise<void>;
  registry: RegistryEntry[];
  installRegistry: (entry: RegistryEntry) => Promise<void>;
  registryRequested: boolean;
}

export function AddWallpaperPanel(props: AddWallpaperPanelProps) {
  const { importWallpaper, scan, setShowAdd, setStatus, url, setUrl, downloading, download } = props;
  const { registryUrl, setRegistryUrl, registryLoading, browseRegistry, registry, installRegistry, registryRequested } = props;

  const installDemo = async (install: () => Promise<unknown>, added: string, failed: string) => {
    try {
      await install();
      await scan();
      setShowAdd(false);
      setStatus(added);
    } catch (error) {
      setStatus(failed + String(error));
    }
  };

  return (
    <section id={ADD_PANEL_ID} aria-label={ADD_TITLE} className={cn(PANEL_CLASS, 'space-y-4')}>
      <div>
        <h2 className="text-base font-semibold">{ADD_TITLE}</h2>
        <p className="mt-1 text-sm text-muted-foreground">{ADD_DESCRIPTION}</p>
      </div>

      <div className="space-y-3">
        <SectionLabel>{FROM_MAC}</SectionLabel>
        <div className="flex flex-wrap gap-2">
          <Button variant="outline" className="h-10" onClick={() => void importWallpaper('import_video')}>
            <Film aria-hidden="true" />
            {IMPORT_VIDEO}
            <span aria-hidden="true" className="text-xs text-muted-foreground">
              ⌘O
            </span>
          </Button>
          <Button variant="outline" className="h-10" onClick={() => void importWallpaper('import_wallpkg')}>
            <PackageOpen aria-hidden="true" />
            {IMPORT_PACKAGE}
            <span className="text-xs text-muted-foreground">{PACKAGE_HINT}</span>
          </Button>
        </div>
        <VideoFinder onImported={scan} onStatus={setStatus} />
      </div>

      <div className="space-y-3">
        <SectionLabel>{FROM_INTERNET}</SectionLabel>
        <div className="flex gap-2">
          <TextInput
            id="download-url"
            aria-label={URL_LABEL}
            type="url"
            autoComplete="url"
            placeholder={URL_PLACEHOLDER}
            value={url}
            onChange={(e) => setUrl(e.currentTarget.value)}
          />
          <Button
            variant="secondary"
            className="h-10"
            disabled={url.trim() === '' || downloading}
            onClick={() => void download()}
          >
            {downloading ? DOWNLOADING : ADD_BY_URL}
          </Button>
        </div>
        <details className="rounded-md border border-border px-3 py-2">
          <summary className="cursor-pointer text-sm">{REGISTRY_SUMMARY}</summary>
          <div className="mt-3 space-y-3">
            <div className="flex gap-2">
              <TextInput
                aria-label={REGISTRY_LABEL}
                type="url"
                autoComplete="url"
                placeholder={REGISTRY_PLACEHOLDER}
                value={registryUrl}
                onChange={(e) => setRegistryUrl(e.currentTarget.value)}
              />
              <Button
                variant="secondary"
                className="h-10"
                disabled={registryUrl.trim() === '' || registryLoading}
                onClick={() => void browseRegistry()}
              >
                {registryLoading ? REGISTRY_LOADING : REGISTRY_BROWSE}
              </Button>
            </div>
            {registry.length > 0 && (
              <ul aria-label={REGISTRY_LIST} className="space-y-2">
                {registry.map((entry, i) => (
                  <li
                    key={`${String(entry.id)}-${String(entry.version)}-${i}`}
                    className="flex items-center justify-between gap-3 rounded-md border border-border px-3 py-2"
                  >
                    <div className="min-w-0">
                      <p className="truncate text-sm font-medium">{String(entry.title ?? '')}</p>
                      <p className="text-xs text-muted-foreground">{String(entry.type ?? '')}</p>
                    </div>
                    <Button variant="outline" size="sm" onClick={() => void installRegistry(entry)}>
                      {REGISTRY_ADD}
                    </Button>
                  </li>
                ))}
              </ul>
            )}
            {registryRequested && registry.length === 0 && !registryLoading && (
              <p className="text-sm text-muted-foreground">{REGISTRY_EMPTY}</p>
            )}
          </div>
        </details>
      </div>

      <div className="space-y-2">
        <SectionLabel>{EXAMPLES}</SectionLabel>
        <div className="flex flex-wrap items-center gap-2">
          <Button variant="ghost" onClick={() => void installDemo(installWebDemo, WEB_DEMO_ADDED, WEB_DEMO_FAILED)}>
            {WEB_DEMO}
          </Button>
          <Button variant="ghost" onClick={() => void installDemo(installAudioDemo, AUDIO_DEMO_ADDED, AUDIO_DEMO_FAILED)}>
            <AudioWaveform aria-hidden="true" />
            {AUDIO_DEMO}
          </Button>
          <p className="text-xs text-muted-foreground">{DEMO_NOTE}</p>
        </div>
      </div>

      <WorkshopImportPanel onImported={scan} onStatus={setStatus} />
    </section>
  );
}
