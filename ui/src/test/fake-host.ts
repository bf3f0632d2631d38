// A fake velmora_ui for the page's tests: commands answered by handlers (or
// with the host's "not available yet" text), events delivered by hand, and
// every call recorded in order. The shell module is mocked onto it.
import { vi } from 'vitest';

import { configure } from '../bridge/runtime';
import { createShellEngine } from '../bridge/engine';
import { pageInvoke } from '../bridge/library';

type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeHost {
  calls: { command: string; args: Record<string, unknown> }[];
  handlers: Map<string, Handler>;
  on(command: string, handler: Handler): void;
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (e: { event: string; payload: unknown }) => void): Promise<() => void>;
  emit(event: string, payload: unknown): void;
  listeners(event: string): number;
  commands(): string[];
  listenFails?: unknown;
}

export function makeFakeHost(): FakeHost {
  const listeners = new Map<string, Set<(e: { event: string; payload: unknown }) => void>>();
  const host: FakeHost = {
    calls: [],
    handlers: new Map(),
    on(command, handler) {
      host.handlers.set(command, handler);
    },
    async invoke(command, args = {}) {
      host.calls.push({ command, args });
      const handler = host.handlers.get(command);
      if (!handler) throw `아직 사용할 수 없는 기능입니다: ${command}`;
      return handler(args);
    },
    async listen(event, handler) {
      if (host.listenFails !== undefined) throw host.listenFails;
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => set.delete(handler);
    },
    emit(event, payload) {
      for (const h of listeners.get(event) ?? []) h({ event, payload });
    },
    listeners(event) {
      return listeners.get(event)?.size ?? 0;
    },
    commands() {
      return host.calls.map((c) => (c.command === 'plexa_dispatch' ? `plexa_dispatch:${String(c.args.command)}` : c.command));
    },
  };
  // The bridge goes through the same host, as the page sets it up.
  configure(createShellEngine(pageInvoke((command, args) => host.invoke(command, args))), 'test page');
  host.on('plugin:window|set_theme', () => null);
  return host;
}

export function shellMock(current: () => FakeHost) {
  return {
    invoke: vi.fn((command: string, args?: Record<string, unknown>) => current().invoke(command, args)),
    listen: vi.fn((event: string, handler: (e: { event: string; payload: unknown }) => void) =>
      current().listen(event, handler),
    ),
    isInsideShell: () => true,
    convertFileSrc: (path: string) => `/asset${path}`,
    getCurrentWindow: () => ({
      label: 'main',
      setTheme: async (theme: string | null) => {
        await current().invoke('plugin:window|set_theme', { theme });
      },
    }),
  };
}

export function pkg(id: string, extra: Record<string, unknown> = {}) {
  return {
    id,
    title: `제목 ${id}`,
    path: `/lib/${id}`,
    previewPath: null,
    entryPath: null,
    packageType: 'web',
    gravity: null,
    platforms: [],
    hasProperties: false,
    audioResponsive: false,
    sourceKind: 'local',
    ...extra,
  };
}
