// The wallpaper library: a grid of cards that apply a wallpaper when clicked,
// with the playlists, add-wallpaper, displays and selected-wallpaper panels
// above it. Everything but the search, the type filter and the playlists
// panel's open state comes from the application controller.
import { Film, ListMusic, Plus, RefreshCw } from 'lucide-react';
import { useCallback, useMemo, useState } from 'react';

import { Button } from '../components/button';
import { PageHeader } from '../components/page-header';
import { TextInput } from '../components/text-input';
import type { WallPackage } from '../host/shapes';
import type { AppController } from '../state/controller';
import { splitDisplayName } from '../state/values';
import { ADD_PANEL_ID, ADD_TITLE, AddWallpaperPanel } from './library/AddWallpaperPanel';
import { DisplaysPanel } from './library/DisplaysPanel';
import { filterPackages, hintLine, TYPE_FILTER_OPTIONS, type TypeFilter } from './library/grid';
import { PackageCard } from './library/PackageCard';
import { PlaylistsPanel } from './library/PlaylistsPanel';
import { PropertiesPanel } from './library/PropertiesPanel';

export const LIBRARY_LABEL = '내 라이브러리';
const TITLE = '라이브러리';
const DESCRIPTION = '배경을 누르면 바탕화면에 바로 적용됩니다. 모니터마다 다른 배경을 쓰려면 먼저 모니터를 고르세요.';
const REFRESH = '새로고침';
const PLAYLISTS = '플레이리스트';
const NOTHING_HERE_PER_DISPLAY = '이 모니터에는 아직 배경이 없습니다. 아래에서 배경을 누르면 적용됩니다.';
const NOTHING_APPLIED = '아직 적용된 배경이 없습니다. 아래에서 배경을 누르면 바탕화면에 적용됩니다.';
const GRID_HEADING = '모든 배경';
const GRID_HEADING_ID = 'library-grid-title';
const LOADING_COUNT = '불러오는 중';
const COUNT = (n: number) => `${n}개의 배경`;
const SEARCH_LABEL = '배경화면 검색';
const SEARCH_PLACEHOLDER = '배경화면 검색…';
const FILTER_LABEL = '배경화면 종류 필터';
const LOADING = '라이브러리를 불러오는 중…';
const EMPTY = '아직 배경이 없습니다';
const NO_MATCH = '조건에 맞는 배경화면이 없습니다.';
const GRID_LABEL = '배경화면 그리드';

export type LibraryScreenProps = Pick<
  AppController,
  | 'loading'
  | 'packages'
  | 'showAdd'
  | 'setShowAdd'
  | 'activeState'
  | 'select'
  | 'selected'
  | 'selectedGravity'
  | 'gravityChanging'
  | 'changeGravity'
  | 'interactionChanging'
  | 'changeInteraction'
  | 'setStatus'
  | 'importWallpaper'
  | 'scan'
  | 'url'
  | 'setUrl'
  | 'downloading'
  | 'download'
  | 'registryUrl'
  | 'setRegistryUrl'
  | 'registryLoading'
  | 'browseRegistry'
  | 'registry'
  | 'installRegistry'
  | 'registryRequested'
  | 'setSelectedDisplayId'
  | 'setWallpaperConfig'
  | 'changeDisplayMode'
> &
  Partial<
    Pick<
      AppController,
      | 'displays'
      | 'selectedDisplayId'
      | 'wallpaperConfig'
      | 'clearDisplayWallpaper'
      | 'updateWallpaperAudio'
      | 'updateWallpaperRate'
      | 'updateWallpaperFpsLimit'
      | 'toggleAudioVisualizer'
    >
  >;

const resolved = async () => undefined;

export function LibraryScreen(props: LibraryScreenProps) {
  const { loading, packages, showAdd, setShowAdd, activeState, select, selected, setStatus, scan } = props;
  const { displays = [], selectedDisplayId = null, wallpaperConfig = null } = props;
  const clearDisplayWallpaper = props.clearDisplayWallpaper ?? resolved;
  const updateWallpaperAudio = props.updateWallpaperAudio ?? resolved;
  const updateWallpaperRate = props.updateWallpaperRate ?? resolved;
  const updateWallpaperFpsLimit = props.updateWallpaperFpsLimit ?? resolved;
  const toggleAudioVisualizer = props.toggleAudioVisualizer ?? resolved;

  const [query, setQuery] = useState('');
  const [typeFilter, setTypeFilter] = useState<TypeFilter>('all');
  const [playlistsOpen, setPlaylistsOpen] = useState(false);

  const displayMode = wallpaperConfig?.displayMode ?? 'clone';
  const targetDisplayId = displayMode === 'perDisplay' ? selectedDisplayId : null;
  const targetDisplay = targetDisplayId ? displays.find((d) => d.id === targetDisplayId) : undefined;
  const targetDisplayName = targetDisplay ? splitDisplayName(targetDisplay.name).shortName || null : null;

  const filtered = useMemo(() => filterPackages(packages, query, typeFilter), [packages, query, typeFilter]);
  const onSelect = useCallback((item: WallPackage) => void select(item), [select]);
  const appliedPath = targetDisplayId
    ? (wallpaperConfig?.displays?.[targetDisplayId]?.active ?? activeState.active)
    : activeState.active;
  const hasPackages = packages.length > 0;

  return (
    <main aria-label={LIBRARY_LABEL} className="space-y-6">
      <PageHeader
        title={TITLE}
        description={DESCRIPTION}
        actions={
          <>
            <Button variant="ghost" size="icon-lg" aria-label={REFRESH} disabled={loading} onClick={() => void scan()}>
              <RefreshCw aria-hidden="true" />
            </Button>
            <Button
              size="lg"
              variant={playlistsOpen ? 'secondary' : 'outline'}
              aria-expanded={playlistsOpen}
              onClick={() => setPlaylistsOpen((open) => !open)}
            >
              <ListMusic aria-hidden="true" />
              {PLAYLISTS}
            </Button>
            <Button
              size="lg"
              aria-expanded={showAdd}
              aria-controls={ADD_PANEL_ID}
              onClick={() => setShowAdd(!showAdd)}
              className="bg-[#184e3f] font-medium text-white shadow-none hover:bg-[#143f33]"
            >
              <Plus aria-hidden="true" />
              {ADD_TITLE}
            </Button>
          </>
        }
      />

      {playlistsOpen && <PlaylistsPanel packages={packages} displays={displays} onApplied={scan} onStatus={setStatus} />}

      {showAdd && (
        <AddWallpaperPanel
          importWallpaper={props.importWallpaper}
          scan={scan}
          setShowAdd={setShowAdd}
          setStatus={setStatus}
          url={props.url}
          setUrl={props.setUrl}
          downloading={props.downloading}
          download={props.download}
          registryUrl={props.registryUrl}
          setRegistryUrl={props.setRegistryUrl}
          registryLoading={props.registryLoading}
          browseRegistry={props.browseRegistry}
          registry={props.registry}
          installRegistry={props.installRegistry}
          registryRequested={props.registryRequested}
        />
      )}

      <DisplaysPanel
        displays={displays}
        mode={displayMode}
        selectedDisplayId={selectedDisplayId}
        displayConfigs={wallpaperConfig?.displays ?? {}}
        globalActivePath={activeState.active}
        packages={packages}
        onModeChange={(mode) => void props.changeDisplayMode(mode)}
        onSelectDisplay={props.setSelectedDisplayId}
        onClearDisplay={(id) => void clearDisplayWallpaper(id)}
      />

      {selected ? (
        <PropertiesPanel
          selected={selected}
          selectedGravity={props.selectedGravity}
          gravityChanging={props.gravityChanging}
          changeGravity={(g) => void props.changeGravity(g)}
          activeState={activeState}
          interactionChanging={props.interactionChanging}
          changeInteraction={() => void props.changeInteraction()}
          config={wallpaperConfig}
          targetDisplayId={targetDisplayId}
          targetDisplayName={targetDisplayName}
          onUpdateAudio={updateWallpaperAudio}
          onUpdateRate={updateWallpaperRate}
          onUpdateFpsLimit={updateWallpaperFpsLimit}
          onToggleAudioVisualizer={toggleAudioVisualizer}
          onConfigSnapshot={props.setWallpaperConfig}
          setStatus={setStatus}
        />
      ) : (
        hasPackages && (
          <p className="rounded-xl border border-dashed border-border p-4 text-sm text-muted-foreground">
            {displayMode === 'perDisplay' ? NOTHING_HERE_PER_DISPLAY : NOTHING_APPLIED}
          </p>
        )
      )}

      <section aria-labelledby={GRID_HEADING_ID} className="space-y-3">
        <div className="flex flex-wrap items-end justify-between gap-3">
          <div>
            <h2 id={GRID_HEADING_ID} className="text-base font-semibold">
              {GRID_HEADING}
            </h2>
            <p className="text-sm text-muted-foreground">{loading ? LOADING_COUNT : COUNT(packages.length)}</p>
          </div>
          {hasPackages && (
            <div className="flex items-center gap-2">
              <TextInput
                aria-label={SEARCH_LABEL}
                placeholder={SEARCH_PLACEHOLDER}
                value={query}
                onChange={(e) => setQuery(e.currentTarget.value)}
                className="h-9 max-w-80"
              />
              <select
                aria-label={FILTER_LABEL}
                value={typeFilter}
                onChange={(e) => setTypeFilter(e.currentTarget.value as TypeFilter)}
                className="h-9 rounded-md border border-input bg-background px-2 text-sm"
              >
                {TYPE_FILTER_OPTIONS.map((o) => (
                  <option key={o.value} value={o.value}>
                    {o.label}
                  </option>
                ))}
              </select>
            </div>
          )}
        </div>
        {hasPackages && <p className="text-xs text-muted-foreground">{hintLine(displayMode, targetDisplayName, packages)}</p>}
        {loading ? (
          <p className="py-16 text-center text-sm text-muted-foreground">{LOADING}</p>
        ) : !hasPackages ? (
          <div className="flex flex-col items-center gap-3 rounded-xl border border-dashed border-border py-12 text-muted-foreground">
            <Film className="size-8" strokeWidth={1.5} aria-hidden="true" />
            <p className="text-sm">{EMPTY}</p>
            <Button onClick={() => setShowAdd(true)}>{ADD_TITLE}</Button>
          </div>
        ) : filtered.length === 0 ? (
          <p className="rounded-xl border border-dashed border-border py-12 text-center text-sm text-muted-foreground">{NO_MATCH}</p>
        ) : (
          <div aria-label={GRID_LABEL} role="list" className="grid grid-cols-1 gap-4 sm:grid-cols-2">
            {filtered.map((item) => (
              <div role="listitem" key={`${item.id}-${item.previewPath ?? ''}`}>
                <PackageCard item={item} active={item.path === appliedPath} onSelect={onSelect} />
              </div>
            ))}
          </div>
        )}
      </section>
    </main>
  );
}
