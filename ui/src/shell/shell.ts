// The page's only way to the desktop shell: invoke, listen, unlisten, the
// window theme and file addresses, carried over velmora_ui's loopback server
// (POST /ipc/<command>, the server-sent stream GET /events, GET /asset/<path>).
// The screens never see the transport.
import { SHELL_GLOBAL_KEY, type ShellEvent, type ShellUnlisten } from '../bridge/shell-globals';

export type { ShellEvent, ShellUnlisten };
export type Theme = 'light' | 'dark';

const TOKEN_HEADER = 'X-Velmora-Token';
const TOKEN_STORAGE_KEY = 'velmora-token';
const RECONNECT_MS = 1000;

export const NOT_CONNECTED_TEXT = 'velmora_ui에 연결하지 못했습니다';
export const NOT_IN_SHELL_TEXT = 'velmora_ui 안에서 열린 화면이 아닙니다';

function readToken(): string | null {
  if (typeof window === 'undefined') return null;
  const match = /(?:^#|&)token=([0-9a-f]+)/.exec(window.location.hash);
  if (match) {
    const token = match[1];
    try {
      sessionStorage.setItem(TOKEN_STORAGE_KEY, token);
    } catch {
      // a reload then needs the address again
    }
    // The address bar (and the history) should not keep the secret.
    try {
      window.history.replaceState(null, '', window.location.pathname + window.location.search);
    } catch {
      // keep the address as it is
    }
    return token;
  }
  try {
    return sessionStorage.getItem(TOKEN_STORAGE_KEY);
  } catch {
    return null;
  }
}

let token: string | null | undefined;

function currentToken(): string | null {
  if (token === undefined) token = readToken();
  return token;
}

/** True when the page was opened by velmora_ui (it holds the start's token). */
export function isInsideShell(): boolean {
  return currentToken() !== null;
}

function readBody(text: string): unknown {
  if (text === '') return null;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

/** Calls a host command; rejects with the host's failure as it came (a text or a record). */
export async function invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  const secret = currentToken();
  if (secret === null) throw NOT_IN_SHELL_TEXT;
  let response: Response;
  try {
    response = await fetch(`/ipc/${encodeURIComponent(command)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', [TOKEN_HEADER]: secret },
      body: JSON.stringify(args ?? {}),
    });
  } catch (error) {
    throw `${NOT_CONNECTED_TEXT}: ${error instanceof Error ? error.message : String(error)}`;
  }
  const body = readBody(await response.text());
  if (response.status === 200) return body as T;
  throw body ?? `HTTP ${response.status}`;
}

// ---- events ----

type Handler = (event: ShellEvent) => void;

interface Listener {
  event: string;
  handler: Handler;
}

const listeners = new Map<number, Listener>();
let stream: Promise<void> | null = null;
let nextLocalId = 1;

function dispatch(name: string, data: string): void {
  let payload: unknown = data;
  try {
    payload = JSON.parse(data);
  } catch {
    // handed on as text
  }
  for (const l of [...listeners.values()]) {
    if (l.event !== name) continue;
    try {
      l.handler({ event: name, payload });
    } catch (error) {
      console.error(error);
    }
  }
}

async function pump(body: ReadableStream<Uint8Array>): Promise<void> {
  const reader = body.getReader();
  const decoder = new TextDecoder();
  let buffer = '';
  let name = 'message';
  let data: string[] = [];
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return;
    buffer += decoder.decode(value, { stream: true });
    let cut: number;
    while ((cut = buffer.indexOf('\n')) >= 0) {
      const line = buffer.slice(0, cut).replace(/\r$/, '');
      buffer = buffer.slice(cut + 1);
      if (line === '') {
        if (data.length) dispatch(name, data.join('\n'));
        name = 'message';
        data = [];
      } else if (line.startsWith(':')) {
        // a comment: greeting or keep-alive
      } else if (line.startsWith('event:')) {
        name = line.slice(6).trimStart();
      } else if (line.startsWith('data:')) {
        data.push(line.slice(5).replace(/^ /, ''));
      }
    }
  }
}

// Opens the event stream once; resolves when the host has accepted it.
function openStream(): Promise<void> {
  if (stream) return stream;
  const secret = currentToken();
  if (secret === null) return Promise.reject(NOT_IN_SHELL_TEXT);
  stream = (async () => {
    let response: Response;
    try {
      response = await fetch('/events', { headers: { [TOKEN_HEADER]: secret }, cache: 'no-store' });
    } catch (error) {
      throw `${NOT_CONNECTED_TEXT}: ${error instanceof Error ? error.message : String(error)}`;
    }
    if (response.status !== 200 || !response.body) {
      throw readBody(await response.text()) ?? `HTTP ${response.status}`;
    }
    const body = response.body;
    void pump(body)
      .catch(() => undefined)
      .finally(() => {
        // The stream ended (host restarted, connection lost): reopen while anyone listens.
        stream = null;
        if (listeners.size) setTimeout(() => void openStream().catch(() => undefined), RECONNECT_MS);
      });
  })();
  stream.catch(() => {
    stream = null;
  });
  return stream;
}

/** Listens to a host event; resolves with the function that ends the listening. */
export async function listen<T = unknown>(event: string, handler: (event: ShellEvent<T>) => void): Promise<ShellUnlisten> {
  await openStream();
  // Registered before the shell confirms, so nothing sent meanwhile is missed.
  const id = nextLocalId++;
  listeners.set(id, { event, handler: handler as Handler });
  let hostId: number;
  try {
    hostId = await invoke<number>('plugin:event|listen', { event, target: { kind: 'WebviewWindow', label: 'main' } });
  } catch (error) {
    listeners.delete(id);
    throw error;
  }
  let done = false;
  return () => {
    if (done) return;
    done = true;
    listeners.delete(id);
    unlisten(event, hostId);
  };
}

/** Tells the shell a listener ended; the local handler is already gone. */
export function unlisten(event: string, eventId: number): void {
  void invoke('plugin:event|unlisten', { event, eventId }).catch(() => undefined);
}

// ---- window ----

export interface ShellWindow {
  readonly label: string;
  /** null follows the system. */
  setTheme(theme: Theme | null): Promise<void>;
}

export function getCurrentWindow(): ShellWindow {
  return {
    label: 'main',
    async setTheme(theme) {
      await invoke('plugin:window|set_theme', { theme });
    },
  };
}

// ---- file addresses ----

/** The address under which the shell serves a local file (inside its scope). */
export function convertFileSrc(path: string): string {
  const encoded = path
    .split('/')
    .map((part) => encodeURIComponent(part))
    .join('/');
  return `/asset${encoded.startsWith('/') ? '' : '/'}${encoded}`;
}

let session: Promise<void> | null = null;

/** Gets the session cookie that lets images and videos load file addresses. */
export function ensureSession(): Promise<void> {
  if (session) return session;
  const secret = currentToken();
  if (secret === null) return Promise.resolve();
  session = fetch('/session', { method: 'POST', headers: { [TOKEN_HEADER]: secret } }).then(
    () => undefined,
    () => {
      session = null;
    },
  );
  return session;
}

/** Publishes the shell's global API (what a bridge client finds without being handed one). */
export function installShellGlobal(): void {
  if (!isInsideShell()) return;
  (globalThis as Record<string, unknown>)[SHELL_GLOBAL_KEY] = { invoke, event: { listen } };
}
