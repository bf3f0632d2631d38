import { useEffect } from 'react';

import { KeyboardScreen } from '../screens/KeyboardScreen';
import { LibraryScreen } from '../screens/LibraryScreen';
import { SettingsScreen } from '../screens/SettingsScreen';
import { WindowsScreen } from '../screens/WindowsScreen';
import { useAppController } from '../state/controller';
import { Sidebar } from './Sidebar';
import { StatusFooter } from './StatusFooter';

export function AppRoot() {
  const c = useAppController();
  const { tab, contentRef } = c;

  useEffect(() => {
    contentRef.current?.scrollTo?.({ top: 0 });
  }, [tab, contentRef]);

  return (
    <div className="flex h-full w-full flex-col bg-background text-foreground md:flex-row">
      <Sidebar
        tab={tab}
        setTab={c.setTab}
        setKeyboardVisited={c.setKeyboardVisited}
        setWindowsVisited={c.setWindowsVisited}
        setSettingsVisited={c.setSettingsVisited}
      />
      {/* Not a landmark of its own: each screen is the page's main landmark and the
          status footer its content info, and neither may sit inside another one. */}
      <div ref={contentRef} className="min-h-0 flex-1 overflow-y-auto">
        <div className="mx-auto w-full max-w-5xl p-6">
          {tab === 'library' && (
            <LibraryScreen
              loading={c.loading}
              packages={c.packages}
              showAdd={c.showAdd}
              setShowAdd={c.setShowAdd}
              activeState={c.activeState}
              select={c.select}
              selected={c.selected}
              selectedGravity={c.selectedGravity}
              gravityChanging={c.gravityChanging}
              changeGravity={c.changeGravity}
              interactionChanging={c.interactionChanging}
              changeInteraction={c.changeInteraction}
              setStatus={c.setStatus}
              importWallpaper={c.importWallpaper}
              scan={c.scan}
              url={c.url}
              setUrl={c.setUrl}
              downloading={c.downloading}
              download={c.download}
              registryUrl={c.registryUrl}
              setRegistryUrl={c.setRegistryUrl}
              registryLoading={c.registryLoading}
              browseRegistry={c.browseRegistry}
              registry={c.registry}
              installRegistry={c.installRegistry}
              registryRequested={c.registryRequested}
              displays={c.displays}
              selectedDisplayId={c.selectedDisplayId}
              setSelectedDisplayId={c.setSelectedDisplayId}
              wallpaperConfig={c.wallpaperConfig}
              setWallpaperConfig={c.setWallpaperConfig}
              changeDisplayMode={c.changeDisplayMode}
              clearDisplayWallpaper={c.clearDisplayWallpaper}
              updateWallpaperAudio={c.updateWallpaperAudio}
              updateWallpaperRate={c.updateWallpaperRate}
              updateWallpaperFpsLimit={c.updateWallpaperFpsLimit}
              toggleAudioVisualizer={c.toggleAudioVisualizer}
            />
          )}
          {c.keyboardVisited && (
            <div hidden={tab !== 'keyboard'}>
              <KeyboardScreen active={tab === 'keyboard'} onStatus={c.setStatus} />
            </div>
          )}
          {c.windowsVisited && (
            <div hidden={tab !== 'windows'}>
              <WindowsScreen active={tab === 'windows'} onStatus={c.setStatus} />
            </div>
          )}
          {c.settingsVisited && (
            <div hidden={tab !== 'settings'} className="max-w-3xl">
              <SettingsScreen
                appearance={c.appearance}
                onAppearanceChange={c.changeAppearance}
                paused={c.activeState.paused}
                engine={c.activeState.engine}
                hasWallpaper={c.activeState.active !== null && c.activeState.active !== 'none'}
                onPauseChange={c.changePaused}
                onStatus={c.setStatus}
              />
            </div>
          )}
          <StatusFooter />
        </div>
      </div>
    </div>
  );
}
