import type { AppController } from '../state/controller';
import { PendingScreen } from './NotYetAvailable';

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
  | 'displays'
  | 'selectedDisplayId'
  | 'setSelectedDisplayId'
  | 'wallpaperConfig'
  | 'setWallpaperConfig'
  | 'changeDisplayMode'
  | 'clearDisplayWallpaper'
  | 'updateWallpaperAudio'
  | 'updateWallpaperRate'
  | 'updateWallpaperFpsLimit'
  | 'toggleAudioVisualizer'
>;

export function LibraryScreen(_props: LibraryScreenProps) {
  return <PendingScreen title="라이브러리" />;
}
