import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const TOKEN = 'ab'.repeat(32);

function response(status: number, body: string | ReadableStream<Uint8Array>) {
  return new Response(body, { status, headers: { 'Content-Type': 'application/json' } });
}

function streamOf(chunks: string[]) {
  const encoder = new TextEncoder();
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  const stream = new ReadableStream<Uint8Array>({
    start(c) {
      controller = c;
      for (const chunk of chunks) c.enqueue(encoder.encode(chunk));
    },
  });
  return { stream, push: (text: string) => controller.enqueue(encoder.encode(text)) };
}

async function freshShell() {
  vi.resetModules();
  return import('./shell');
}

beforeEach(() => {
  sessionStorage.clear();
  window.history.replaceState(null, '', `/#token=${TOKEN}`);
});
afterEach(() => {
  vi.unstubAllGlobals();
});

describe('the shell module', () => {
  it('reads the token once, takes it out of the address and sends it with every call', async () => {
    const fetch = vi.fn(async () => response(200, '{"mode":"dark"}'));
    vi.stubGlobal('fetch', fetch);
    const shell = await freshShell();
    expect(shell.isInsideShell()).toBe(true);
    expect(window.location.hash).toBe('');
    await expect(shell.invoke('read_active', { a: '한글' })).resolves.toEqual({ mode: 'dark' });
    expect(fetch).toHaveBeenCalledWith('/ipc/read_active', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Velmora-Token': TOKEN },
      body: '{"a":"한글"}',
    });
    // A reload of the tab finds the token again.
    const again = await freshShell();
    expect(again.isInsideShell()).toBe(true);
  });

  it('rejects with the host failure as it came: a text, or a bridge record', async () => {
    vi.stubGlobal(
      'fetch',
      vi
        .fn()
        .mockResolvedValueOnce(response(400, '"선택된 배경화면이 없습니다"'))
        .mockResolvedValueOnce(response(400, '{"code":"internal","message":"x","retryable":false}'))
        .mockResolvedValueOnce(response(401, '"접근 토큰이 없거나 올바르지 않습니다"'))
        .mockRejectedValueOnce(new TypeError('Failed to fetch')),
    );
    const shell = await freshShell();
    await expect(shell.invoke('set_wallpaper_paused', { paused: true })).rejects.toBe('선택된 배경화면이 없습니다');
    await expect(shell.invoke('plexa_dispatch', {})).rejects.toEqual({ code: 'internal', message: 'x', retryable: false });
    await expect(shell.invoke('read_active')).rejects.toBe('접근 토큰이 없거나 올바르지 않습니다');
    await expect(shell.invoke('read_active')).rejects.toBe('velmora_ui에 연결하지 못했습니다: Failed to fetch');
  });

  it('is outside the shell without a token and then refuses calls', async () => {
    window.history.replaceState(null, '', '/');
    const shell = await freshShell();
    expect(shell.isInsideShell()).toBe(false);
    await expect(shell.invoke('read_active')).rejects.toBe('velmora_ui 안에서 열린 화면이 아닙니다');
  });

  it('delivers server-sent events split anywhere to the listeners of their name', async () => {
    const events = streamOf([': connected\n\n', 'event: velmora-menu\nda', 'ta: "settings"\n', '\n']);
    const fetch = vi.fn(async (url: string) => {
      if (url === '/events') return response(200, events.stream);
      if (url === '/ipc/plugin%3Aevent%7Clisten') return response(200, '7');
      return response(200, 'null');
    });
    vi.stubGlobal('fetch', fetch);
    const shell = await freshShell();
    const seen: unknown[] = [];
    const stop = await shell.listen('velmora-menu', (e) => seen.push(e.payload));
    const other: unknown[] = [];
    await shell.listen('plexa://download-progress', (e) => other.push(e.payload));
    await vi.waitFor(() => expect(seen).toEqual(['settings']));
    events.push('event: plexa://download-progress\ndata: {"receivedBytes":5}\n\n');
    await vi.waitFor(() => expect(other).toEqual([{ receivedBytes: 5 }]));
    stop();
    events.push('event: velmora-menu\ndata: "library"\n\n');
    await new Promise((r) => setTimeout(r, 20));
    expect(seen).toEqual(['settings']);
    expect(fetch.mock.calls.filter(([url]) => url === '/events')).toHaveLength(1);
    const unlisten = fetch.mock.calls.find(([url]) => url === '/ipc/plugin%3Aevent%7Cunlisten');
    expect(JSON.parse((unlisten as unknown as [string, { body: string }])[1].body)).toEqual({ event: 'velmora-menu', eventId: 7 });
  });

  it('fails to listen when the host refuses the stream', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => response(403, '"Command plugin:event|listen not allowed by ACL"')));
    const shell = await freshShell();
    await expect(shell.listen('velmora-menu', () => undefined)).rejects.toBe('Command plugin:event|listen not allowed by ACL');
  });

  it('makes file addresses and sets the window theme through the shell command', async () => {
    const fetch = vi.fn(async () => response(200, 'null'));
    vi.stubGlobal('fetch', fetch);
    const shell = await freshShell();
    expect(shell.convertFileSrc('/home/u/Library/Application Support/Velmora/library/숲 #1/.velmora-preview.png')).toBe(
      '/asset/home/u/Library/Application%20Support/Velmora/library/%EC%88%B2%20%231/.velmora-preview.png',
    );
    await shell.getCurrentWindow().setTheme(null);
    expect(fetch).toHaveBeenCalledWith('/ipc/plugin%3Awindow%7Cset_theme', expect.objectContaining({ body: '{"theme":null}' }));
  });
});
