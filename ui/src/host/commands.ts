// One thin wrapper per host command: the command name and exactly the
// argument keys the host reads. Wrappers add no checks and catch nothing.
import { invoke } from '../shell/shell';

type Json = unknown;
export type AppearanceMode = 'system' | 'light' | 'dark';
export type Gravity = 'cover' | 'contain' | 'stretch';
export type DisplayMode = 'clone' | 'perDisplay' | 'span';
export type ImportCommand = 'import_video' | 'import_wallpkg';

export const readActive = () => invoke<Json>('read_active');
export const selectWallpaper = (id: string) => invoke<Json>('select_wallpaper', { id });
export const setWallpaperPaused = (paused: boolean) => invoke<Json>('set_wallpaper_paused', { paused });
export const setWallpaperGravity = (id: string, gravity: string) =>
  invoke<Json>('set_wallpaper_gravity', { id, gravity });
export const setWallpaperInteraction = (id: string, enabled: boolean) =>
  invoke<Json>('set_wallpaper_interaction', { id, enabled });
export const downloadWallpaper = (url: string) => invoke<Json>('download_wallpaper', { url });
// import_video and import_wallpkg: the host asks for the file itself.
export const importFile = (command: ImportCommand) => invoke<Json>(command, {});
export const exportWallpkg = (id: string) => invoke<Json>('export_wallpkg', { id });
export const installWebDemo = () => invoke<Json>('install_web_demo');
export const installAudioDemo = () => invoke<Json>('install_audio_demo');
export const findVideoFiles = (roots: string[] | null) => invoke<Json>('find_video_files', { roots });
export const pickVideoFolder = () => invoke<Json>('pick_video_folder');
export const importVideoPath = (path: string) => invoke<Json>('import_video_path', { path });
export const readAppearance = () => invoke<Json>('read_appearance');
export const setAppearance = (mode: AppearanceMode) => invoke<Json>('set_appearance', { mode });
export const readDesktopSettings = () => invoke<Json>('read_desktop_settings');
export const setDesktopSettings = (settings: Json) => invoke<Json>('set_desktop_settings', { settings });
export const readLockScreenSettings = () => invoke<Json>('read_lock_screen_settings');
export const readAutostart = () => invoke<Json>('read_autostart');
export const setAutostart = (enabled: boolean) => invoke<Json>('set_autostart', { enabled });
export const setLockScreenEnabled = (enabled: boolean) => invoke<Json>('set_lock_screen_enabled', { enabled });
export const fetchRegistry = (indexUrl: string) => invoke<Json>('fetch_registry', { indexUrl });
export const installRegistryEntry = (entry: Json) => invoke<Json>('install_registry_entry', { entry });
export const readBarSettings = () => invoke<Json>('read_bar_settings');
export const setBarSettings = (settings: Json) => invoke<Json>('set_bar_settings', { settings });
export const resetBarSettings = () => invoke<Json>('reset_bar_settings');
export const listDisplays = () => invoke<Json>('list_displays');
export const readWallpaperConfig = () => invoke<Json>('read_wallpaper_config');
export const setDisplayMode = (mode: string) => invoke<Json>('set_display_mode', { mode });
export const selectWallpaperForDisplay = (displayId: string, id: string | null) =>
  invoke<Json>('select_wallpaper_for_display', { displayId, id });

/** Exactly one setting, sent beside the display id at the top level. */
export type DisplaySetting =
  | { gravity: string }
  | { volume: number }
  | { playbackRate: number }
  | { fpsLimit: number };
export const setDisplayWallpaperSettings = (displayId: string, setting: DisplaySetting) =>
  invoke<Json>('set_display_wallpaper_settings', { displayId, ...setting });

export const setWallpaperAudio = (volume: number, muted: boolean) =>
  invoke<Json>('set_wallpaper_audio', { volume, muted });
export const setWallpaperPlaybackRate = (rate: number) => invoke<Json>('set_wallpaper_playback_rate', { rate });
export const setWallpaperFpsLimit = (fpsLimit: number) => invoke<Json>('set_wallpaper_fps_limit', { fpsLimit });
export const setAudioVisualizer = (enabled: boolean) => invoke<Json>('set_audio_visualizer', { enabled });
export const setPerformanceRules = (rules: Json) => invoke<Json>('set_performance_rules', { rules });
export const readWallpaperProperties = (id: string) => invoke<Json>('read_wallpaper_properties', { id });
export const setWallpaperProperties = (id: string, properties: Json, displayId: string | null) =>
  invoke<Json>('set_wallpaper_properties', { id, properties, displayId });
export const resetWallpaperProperties = (id: string, displayId: string | null) =>
  invoke<Json>('reset_wallpaper_properties', { id, displayId });
export const pickWallpaperPropertyFile = (id: string, key: string) =>
  invoke<Json>('pick_wallpaper_property_file', { id, key });
export const saveWallpaperPreset = (id: string, name: string) => invoke<Json>('save_wallpaper_preset', { id, name });
export const applyWallpaperPreset = (id: string, presetId: string, displayId: string | null) =>
  invoke<Json>('apply_wallpaper_preset', { id, presetId, displayId });
export const deleteWallpaperPreset = (id: string, presetId: string) =>
  invoke<Json>('delete_wallpaper_preset', { id, presetId });
export const listPlaylists = () => invoke<Json>('list_playlists');

export interface SavePlaylistInput {
  id: string | null;
  name: string;
  items: string[];
  order: string;
  intervalMinutes: number;
  displayId: string | null;
  active: boolean;
}
export const savePlaylist = (input: SavePlaylistInput) => invoke<Json>('save_playlist', { input });
export const deletePlaylist = (id: string) => invoke<Json>('delete_playlist', { id });
export const setActivePlaylist = (id: string | null) => invoke<Json>('set_active_playlist', { id });
export const advancePlaylistNow = (id: string) => invoke<Json>('advance_playlist_now', { id });
export const detectSteamWorkshopDirs = () => invoke<Json>('detect_steam_workshop_dirs');
export const pickWorkshopFolder = () => invoke<Json>('pick_workshop_folder');
export const scanWorkshopFolder = (path: string) => invoke<Json>('scan_workshop_folder', { path });
export const importWorkshopItem = (dirPath: string) => invoke<Json>('import_workshop_item', { dirPath });

/** The three control commands wrap their keys (the helpers' own, snake_case) in `input`. */
export interface InputSharingInput {
  operation: string;
  serial?: string | null;
  edge?: string | null;
  display_id?: number | null;
  android_display_id?: number | null;
  adb_path?: string | null;
  auto_connect?: boolean;
  pairing_name?: string;
  pairing_endpoint?: string;
  pairing_code?: string;
}
export const inputSharingControl = (input: InputSharingInput) => invoke<Json>('input_sharing_control', { input });

export interface ConfigControlInput {
  operation: string;
  text: string | null;
  expected: string | null;
}
export const keyboardControl = (input: ConfigControlInput & { enabled?: boolean }) =>
  invoke<Json>('keyboard_control', {
    input:
      input.enabled === undefined
        ? { operation: input.operation, text: input.text, expected: input.expected }
        : { operation: input.operation, text: input.text, expected: input.expected, enabled: input.enabled },
  });
export const windowManagerControl = (input: ConfigControlInput) =>
  invoke<Json>('window_manager_control', {
    input: { operation: input.operation, text: input.text, expected: input.expected },
  });

/** Events the page listens to. */
export const HostEvent = {
  menu: 'velmora-menu',
  downloadProgress: 'download-progress',
  inputSharingStatus: 'input-sharing-status',
  windowManagerStatus: 'window-manager-status',
} as const;
