// The state behind a companion program's configuration file: its draft and
// the text the edit started from, the program's status, one operation at a
// time, and a status poll while the screen is shown. Late answers are made
// harmless by three numbers: the load number (initial read), the mutation
// number (every operation) and the poll generation (every teardown of the
// poll timers).
import { useCallback, useEffect, useRef, useState } from 'react';

import type { ConfigControlReply } from '../../host/shapes';
import { errorText } from '../../host/status';

export interface ConfigEditorState {
  draft: string;
  original: string;
  path: string;
  loaded: boolean;
}

export type ConfigControl<S> = (
  operation: string,
  text: string | null,
  expected: string | null,
  enabled?: boolean,
) => Promise<ConfigControlReply<S>>;

export type ConfigPushUnsubscribe = () => void;

export interface ConfigFileServiceOptions<S> {
  control: ConfigControl<S>;
  /** Shown when a read or poll answers `ok` false without an error. */
  unavailableMessage: string;
  /** Shown when another operation answers `ok` false without an error. */
  failureMessage: string;
  /** While true, `enable`, `save` and `reload` are refused without a call. */
  mutationsBlocked?: boolean;
  /** A change (or the screen becoming active) requests a status refresh unless null. */
  refreshKey?: unknown;
  /** False keeps the shown status for this reply; throwing fails the operation. */
  acceptStatus?: (operation: string, reply: ConfigControlReply<S>) => boolean;
  successMessage?: (operation: string, reply: ConfigControlReply<S>) => string | null | undefined;
  /** Subscribes to status records the host pushes; answers the unsubscribe. */
  pushEvent?: (handler: (status: S) => void) => Promise<ConfigPushUnsubscribe> | ConfigPushUnsubscribe;
}

export interface ConfigFileService<S> {
  editor: ConfigEditorState;
  setDraft: (text: string) => void;
  service: S | null;
  busy: boolean;
  error: string;
  connectionError: string;
  dirty: boolean;
  run: (operation: string, text?: string | null, expected?: string | null, enabled?: boolean) => Promise<void>;
  save: () => void;
  reload: () => void;
  copyPath: () => void;
  refreshStatus: () => void;
}

export const CONFIG_POLL_INTERVAL_MS = 1500;
export const SAVED_BUT_NOT_APPLIED = '저장됨 · 적용 실패: ';
export const DISCARD_DRAFT_QUESTION = '편집 내용을 버리고 파일을 다시 읽을까요?';
export const PATH_COPIED = '설정 경로를 복사했습니다.';
export const PATH_COPY_FAILED = '경로를 복사하지 못했습니다.';

const MUTATING_OPERATIONS = ['enable', 'save', 'reload'];
const EMPTY_EDITOR: ConfigEditorState = { draft: '', original: '', path: '', loaded: false };

const documentHasFocus = () => (typeof document.hasFocus === 'function' ? document.hasFocus() : true);

function sameStatus(a: unknown, b: unknown): boolean {
  try {
    return JSON.stringify(a) === JSON.stringify(b);
  } catch {
    return false;
  }
}

export function useConfigFileService<S>(
  active: boolean,
  onStatus: (message: string) => void,
  options: ConfigFileServiceOptions<S>,
): ConfigFileService<S> {
  const [editor, setEditor] = useState<ConfigEditorState>(EMPTY_EDITOR);
  const [service, setService] = useState<S | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [connectionError, setConnectionError] = useState('');

  // The newest props, for callbacks that outlive a render.
  const optionsRef = useRef(options);
  optionsRef.current = options;
  const onStatusRef = useRef(onStatus);
  onStatusRef.current = onStatus;
  const activeRef = useRef(active);
  activeRef.current = active;
  const editorRef = useRef(editor);
  editorRef.current = editor;

  const mounted = useRef(false);
  const loadNumber = useRef(0);
  const mutationNumber = useRef(0);
  const pollGeneration = useRef(0);
  const inFlight = useRef(false);
  const pollInFlight = useRef(false);
  const refreshRequested = useRef(false);
  const windowFocused = useRef(documentHasFocus());

  const takeEditor = useCallback((reply: ConfigControlReply<S>) => {
    if (typeof reply.text !== 'string') return;
    const next = { draft: reply.text, original: reply.text, path: reply.path, loaded: true };
    editorRef.current = next;
    setEditor(next);
  }, []);

  // A refresh asked for while something ran; `runRef` breaks the cycle
  // between `run` and the refresh it starts when it ends.
  const runRef = useRef<ConfigFileService<S>['run']>(async () => undefined);
  const runRequestedRefresh = useCallback(() => {
    if (!refreshRequested.current || inFlight.current || !mounted.current) return;
    refreshRequested.current = false;
    void runRef.current('status');
  }, []);

  const run = useCallback(
    async (operation: string, text: string | null = null, expected: string | null = null, enabled?: boolean) => {
      const opts = optionsRef.current;
      if (inFlight.current) return;
      if (opts.mutationsBlocked && MUTATING_OPERATIONS.includes(operation)) return;
      inFlight.current = true;
      mutationNumber.current += 1;
      setBusy(true);
      setError('');
      try {
        const reply = await opts.control(operation, text, expected, enabled);
        if (!mounted.current) return;
        setConnectionError('');
        if (!opts.acceptStatus || opts.acceptStatus(operation, reply)) setService(reply.response.status ?? null);
        if (operation === 'read' || operation === 'reload') takeEditor(reply);
        if (operation === 'save' && (reply.response.ok || reply.response.saved) && text !== null) {
          const saved = { ...editorRef.current, original: text };
          editorRef.current = saved;
          setEditor((current) => ({ ...current, original: text }));
        }
        if (!reply.response.ok) {
          const reason = reply.response.error || opts.failureMessage;
          setError(reply.response.saved ? SAVED_BUT_NOT_APPLIED + reason : reason);
        } else {
          const message = opts.successMessage?.(operation, reply);
          if (message) onStatusRef.current(message);
        }
      } catch (failure) {
        if (mounted.current) setError(errorText(failure));
      } finally {
        inFlight.current = false;
        if (mounted.current) setBusy(false);
        runRequestedRefresh();
      }
    },
    [runRequestedRefresh, takeEditor],
  );
  runRef.current = run;

  const refreshStatus = useCallback(() => {
    refreshRequested.current = true;
    runRequestedRefresh();
  }, [runRequestedRefresh]);

  // The initial read, once per mount whatever `active` is.
  useEffect(() => {
    mounted.current = true;
    loadNumber.current += 1;
    const load = loadNumber.current;
    inFlight.current = true;
    setBusy(true);
    const current = () => mounted.current && load === loadNumber.current;
    void (async () => {
      try {
        const reply = await optionsRef.current.control('read', null, null);
        if (!current()) return;
        setService(reply.response.status ?? null);
        takeEditor(reply);
        setConnectionError(reply.response.ok ? '' : reply.response.error || optionsRef.current.unavailableMessage);
      } catch (failure) {
        if (current()) setConnectionError(errorText(failure));
      } finally {
        if (current()) {
          inFlight.current = false;
          setBusy(false);
          runRequestedRefresh();
        }
      }
    })();
    return () => {
      mounted.current = false;
      loadNumber.current += 1;
      inFlight.current = false;
    };
  }, [runRequestedRefresh, takeEditor]);

  // The focus flag is kept for the hook's whole life; polls look at it.
  useEffect(() => {
    const focused = () => {
      windowFocused.current = true;
    };
    const blurred = () => {
      windowFocused.current = false;
    };
    window.addEventListener('focus', focused);
    window.addEventListener('blur', blurred);
    return () => {
      window.removeEventListener('focus', focused);
      window.removeEventListener('blur', blurred);
    };
  }, []);

  const poll = useCallback(async () => {
    if (!activeRef.current || !editorRef.current.loaded || inFlight.current || pollInFlight.current) return;
    if (document.hidden || !windowFocused.current) return;
    pollInFlight.current = true;
    const mutation = mutationNumber.current;
    const generation = pollGeneration.current;
    const current = () =>
      mounted.current && mutation === mutationNumber.current && generation === pollGeneration.current;
    try {
      const reply = await optionsRef.current.control('status', null, null);
      if (!current()) return;
      const status = reply.response.status ?? null;
      setService((previous) => (previous !== null && status !== null && sameStatus(previous, status) ? previous : status));
      setConnectionError(reply.response.ok ? '' : reply.response.error || optionsRef.current.unavailableMessage);
    } catch (failure) {
      if (!current()) return;
      setService(null);
      setConnectionError(errorText(failure));
    } finally {
      pollInFlight.current = false;
    }
  }, []);

  // Polling while active: a timer, the window gaining focus and the
  // document becoming visible.
  useEffect(() => {
    if (!active) return;
    const timer = window.setInterval(() => void poll(), CONFIG_POLL_INTERVAL_MS);
    const focused = () => {
      windowFocused.current = true;
      void poll();
    };
    const visibility = () => {
      if (!document.hidden) void poll();
    };
    window.addEventListener('focus', focused);
    document.addEventListener('visibilitychange', visibility);
    return () => {
      window.clearInterval(timer);
      window.removeEventListener('focus', focused);
      document.removeEventListener('visibilitychange', visibility);
      pollGeneration.current += 1;
    };
  }, [active, poll]);

  // Statuses pushed by the host, while active.
  const hasPush = options.pushEvent !== undefined;
  useEffect(() => {
    const subscribe = optionsRef.current.pushEvent;
    if (!active || !subscribe) return;
    let ended = false;
    let unsubscribe: ConfigPushUnsubscribe | null = null;
    const handler = (status: S) => {
      if (ended || !mounted.current) return;
      // A poll already under way would answer with an older status.
      pollGeneration.current += 1;
      setService(status);
      setConnectionError('');
    };
    Promise.resolve()
      .then(() => subscribe(handler))
      .then(
        (stop) => {
          if (ended) stop();
          else unsubscribe = stop;
        },
        () => undefined,
      );
    return () => {
      ended = true;
      unsubscribe?.();
    };
  }, [active, hasPush]);

  // A refresh whenever the screen becomes active or the key changes.
  const refreshKey = options.refreshKey;
  useEffect(() => {
    if (active && refreshKey !== undefined && refreshKey !== null) refreshStatus();
  }, [active, refreshKey, refreshStatus]);

  const save = useCallback(() => {
    const current = editorRef.current;
    if (!current.loaded || current.draft === current.original) return;
    void run('save', current.draft, current.original);
  }, [run]);

  const reload = useCallback(() => {
    const current = editorRef.current;
    if (current.draft !== current.original && !window.confirm(DISCARD_DRAFT_QUESTION)) return;
    void run(current.loaded ? 'reload' : 'read');
  }, [run]);

  // ⌘S / Ctrl+S anywhere in the window while active.
  useEffect(() => {
    if (!active) return;
    const keydown = (event: KeyboardEvent) => {
      if (!(event.metaKey || event.ctrlKey) || event.key.toLowerCase() !== 's') return;
      const current = editorRef.current;
      if (inFlight.current || !current.loaded || current.draft === current.original) return;
      event.preventDefault();
      save();
    };
    window.addEventListener('keydown', keydown);
    return () => window.removeEventListener('keydown', keydown);
  }, [active, save]);

  const copyPath = useCallback(() => {
    const path = editorRef.current.path;
    void (async () => {
      try {
        await navigator.clipboard.writeText(path);
        onStatusRef.current(PATH_COPIED);
      } catch {
        if (mounted.current) setError(PATH_COPY_FAILED);
      }
    })();
  }, []);

  const setDraft = useCallback((text: string) => {
    const next = { ...editorRef.current, draft: text };
    editorRef.current = next;
    setEditor((current) => ({ ...current, draft: text }));
  }, []);

  return {
    editor,
    setDraft,
    service,
    busy,
    error,
    connectionError,
    dirty: editor.draft !== editor.original,
    run,
    save,
    reload,
    copyPath,
    refreshStatus,
  };
}
