// The card that edits a companion program's TOML file: the text area, the
// dirty badge, save and re-read, and the file's path with a copy button.
import { Copy } from 'lucide-react';
import { useLayoutEffect, useRef } from 'react';

import { Button } from '../../components/button';
import { cn } from '../../components/cn';
import type { ConfigEditorState } from './useConfigFileService';

export interface ConfigFileEditorProps {
  filename: string;
  label: string;
  description?: string;
  editor: ConfigEditorState;
  busy: boolean;
  dirty: boolean;
  actionsBlocked?: boolean;
  setDraft: (text: string) => void;
  save: () => void;
  reload: () => void;
  copyPath: () => void;
}

const MIN_HEIGHT_REM = 10;
const MAX_HEIGHT_SHARE = 0.6;

function fitHeight(area: HTMLTextAreaElement) {
  const rem = parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
  area.style.height = 'auto';
  const wanted = Math.max(area.scrollHeight, MIN_HEIGHT_REM * rem);
  area.style.height = `${Math.min(wanted, window.innerHeight * MAX_HEIGHT_SHARE)}px`;
}

export function ConfigFileEditor({
  filename,
  label,
  description,
  editor,
  busy,
  dirty,
  actionsBlocked = false,
  setDraft,
  save,
  reload,
  copyPath,
}: ConfigFileEditorProps) {
  const area = useRef<HTMLTextAreaElement>(null);
  useLayoutEffect(() => {
    if (area.current) fitHeight(area.current);
  }, [editor.draft, editor.loaded]);

  return (
    <section aria-label={label} className="rounded-lg border border-border bg-card p-4">
      <div className="flex items-center gap-2">
        <h2 className="text-sm font-semibold text-foreground">{label}</h2>
        <span
          className={cn(
            'rounded px-1.5 py-0.5 text-xs font-medium',
            dirty ? 'bg-amber-500/15 text-amber-700 dark:text-amber-300' : 'bg-muted text-muted-foreground',
          )}
        >
          {dirty ? '수정됨' : 'TOML'}
        </span>
      </div>
      {description && <p className="mt-1 text-sm text-muted-foreground">{description}</p>}
      <p className="mt-2 text-xs text-muted-foreground">
        파일: <span className="font-mono">{filename}</span>
      </p>
      <textarea
        ref={area}
        aria-label={filename}
        value={editor.draft}
        onChange={(event) => setDraft(event.target.value)}
        disabled={busy || !editor.loaded}
        spellCheck={false}
        autoCapitalize="off"
        autoCorrect="off"
        autoComplete="off"
        className="mt-2 block min-h-40 max-h-[60vh] w-full resize-none overflow-y-auto rounded-md border border-input bg-transparent p-2 font-mono text-xs outline-none focus-visible:border-ring focus-visible:ring-[3px] focus-visible:ring-ring/50 disabled:opacity-60"
      />
      <div className="mt-2 flex items-center gap-2">
        <Button disabled={actionsBlocked || busy || !editor.loaded || !dirty} onClick={save}>
          저장
        </Button>
        <Button variant="outline" disabled={actionsBlocked || busy} onClick={reload}>
          다시 읽기
        </Button>
        <span className="ml-auto text-xs text-muted-foreground">⌘S</span>
      </div>
      {editor.path !== '' && (
        <div className="mt-2 flex min-w-0 items-center gap-1">
          <span className="min-w-0 flex-1 truncate font-mono text-xs text-muted-foreground" title={editor.path}>
            {editor.path}
          </span>
          <Button variant="ghost" size="icon-xs" aria-label="경로 복사" onClick={copyPath}>
            <Copy aria-hidden />
          </Button>
        </div>
      )}
    </section>
  );
}
