// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from 'vitest';

const sent = vi.hoisted(() => [] as { command: string; args: unknown }[]);
vi.mock('../shell/shell', () => ({
  invoke: vi.fn(async (command: string, args?: unknown) => {
    sent.push({ command, args });
    return null;
  }),
}));

import * as host from './commands';

beforeEach(() => {
  sent.length = 0;
});

describe('command wrappers send exactly their argument keys', () => {
  it.each<[string, () => Promise<unknown>, string, unknown]>([
    ['no arguments', () => host.readActive(), 'read_active', undefined],
    ['a display setting at the top level', () => host.setDisplayWallpaperSettings('UUID-1', { fpsLimit: 30 }), 'set_display_wallpaper_settings', { displayId: 'UUID-1', fpsLimit: 30 }],
    ['default folders as null', () => host.findVideoFiles(null), 'find_video_files', { roots: null }],
    ['a cleared display', () => host.selectWallpaperForDisplay('UUID-1', null), 'select_wallpaper_for_display', { displayId: 'UUID-1', id: null }],
    ['imports as an empty object', () => host.importFile('import_wallpkg'), 'import_wallpkg', {}],
    ['a stopped playlist', () => host.setActivePlaylist(null), 'set_active_playlist', { id: null }],
    ['keyboard control without enabled', () => host.keyboardControl({ operation: 'read', text: null, expected: null }), 'keyboard_control', { input: { operation: 'read', text: null, expected: null } }],
    ['keyboard control with enabled', () => host.keyboardControl({ operation: 'set-startup', text: null, expected: null, enabled: true }), 'keyboard_control', { input: { operation: 'set-startup', text: null, expected: null, enabled: true } }],
    ['window manager control', () => host.windowManagerControl({ operation: 'status', text: null, expected: null }), 'window_manager_control', { input: { operation: 'status', text: null, expected: null } }],
    ['registry index', () => host.fetchRegistry('https://x/index.json'), 'fetch_registry', { indexUrl: 'https://x/index.json' }],
    ['workshop item', () => host.importWorkshopItem('/w/1'), 'import_workshop_item', { dirPath: '/w/1' }],
    ['preset with display', () => host.applyWallpaperPreset('p', 'q', null), 'apply_wallpaper_preset', { id: 'p', presetId: 'q', displayId: null }],
  ])('%s', async (_name, call, command, args) => {
    await call();
    expect(sent).toEqual([{ command, args }]);
  });
});
