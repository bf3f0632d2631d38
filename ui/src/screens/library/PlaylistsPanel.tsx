// Saved playlists: start, stop, advance and delete them, and edit one at a
// time. The host runs the rotation; this panel edits the list and sends actions.
import { ArrowDown, ArrowUp, Play, Plus, SkipForward, Square, Trash2 } from 'lucide-react';
import { useEffect, useState } from 'react';

import { Button } from '../../components/button';
import { cn } from '../../components/cn';
import { PANEL_CLASS } from '../../components/section-label';
import { TextInput } from '../../components/text-input';
import { advancePlaylistNow, deletePlaylist, listPlaylists, savePlaylist, setActivePlaylist } from '../../host/commands';
import type { Display, WallPackage } from '../../host/shapes';
import { errorText } from '../../host/status';
import { checkPlaylists, type Playlist } from './records';

const PANEL_LABEL = '배경화면 플레이리스트';
const HEADING = '플레이리스트';
const DESCRIPTION = '정해진 시간마다 배경을 자동으로 바꿉니다. 목록에서 하나를 눌러 편집한 뒤 저장하세요.';
export const NEW_PLAYLIST = '새 플레이리스트';
const STOP = (name: string) => `${name} 정지`;
const RUN = (name: string) => `${name} 실행`;
const NEXT = (name: string) => `${name} 다음 배경으로`;
const DELETE = (name: string) => `${name} 삭제`;
const NAME_LABEL = '플레이리스트 이름';
const ORDER_LABEL = '전환 순서';
const INTERVAL_LABEL = '전환 주기';
const TARGET_LABEL = '적용 대상 모니터';
const ALL_DISPLAYS = '전체 모니터';
const SAVE = '저장';
const SAVE_AND_RUN = '저장 후 실행';
const ITEMS_HEADING = (n: number) => `플레이리스트에 넣을 배경 (${n})`;
const MOVE_UP = (title: string) => `${title} 위로`;
const MOVE_DOWN = (title: string) => `${title} 아래로`;
const REMOVE = '제외';
const ADD = '추가';
const SAVED_ACTIVE = '플레이리스트를 저장하고 활성화했습니다.';
const SAVED = '플레이리스트를 저장했습니다.';
const SAVE_FAILED = '플레이리스트 저장 실패: ';
const STOPPED = '플레이리스트를 정지했습니다.';
const STARTED = (name: string) => `${name} 플레이리스트를 시작했습니다.`;
const STATE_FAILED = '플레이리스트 상태 변경 실패: ';
const ADVANCED = '다음 배경화면으로 전환했습니다.';
const ADVANCE_FAILED = '배경 전환 실패: ';
const DELETE_FAILED = '플레이리스트 삭제 실패: ';

const ORDERS = [
  { value: 'sequential', label: '순차 재생' },
  { value: 'random', label: '랜덤 재생' },
];
export const INTERVALS = [
  { value: 0, label: '수동 전환만' },
  { value: 1, label: '1분마다' },
  { value: 5, label: '5분마다' },
  { value: 15, label: '15분마다' },
  { value: 30, label: '30분마다' },
  { value: 60, label: '1시간마다' },
  { value: 360, label: '6시간마다' },
  { value: 1440, label: '24시간마다' },
];

/** "3개 · 순차 · 15분" */
export function playlistSummary(p: Pick<Playlist, 'items' | 'order' | 'intervalMinutes'>): string {
  const order = p.order === 'random' ? '랜덤' : '순차';
  const interval = p.intervalMinutes > 0 ? `${p.intervalMinutes}분` : '수동';
  return `${p.items.length}개 · ${order} · ${interval}`;
}

interface Editor {
  editingId: string | null;
  name: string;
  items: string[];
  order: string;
  intervalMinutes: number;
  displayId: string;
}

const INITIAL_EDITOR: Editor = {
  editingId: null,
  name: NEW_PLAYLIST,
  items: [],
  order: 'sequential',
  intervalMinutes: 15,
  displayId: '',
};

const editorOf = (p: Playlist): Editor => ({
  editingId: p.id,
  name: p.name,
  items: p.items,
  order: p.order,
  intervalMinutes: p.intervalMinutes,
  displayId: p.displayId ?? '',
});

/** Moves the item at `from` by one place; a move past either end changes nothing. */
export function moveItem(items: string[], from: number, by: -1 | 1): string[] {
  const to = from + by;
  if (from < 0 || from >= items.length || to < 0 || to >= items.length) return items;
  const next = [...items];
  [next[from], next[to]] = [next[to], next[from]];
  return next;
}

export interface PlaylistsPanelProps {
  packages: WallPackage[];
  displays: Display[];
  onApplied: () => Promise<void>;
  onStatus: (message: string) => void;
}

export function PlaylistsPanel({ packages, displays, onApplied, onStatus }: PlaylistsPanelProps) {
  const [playlists, setPlaylists] = useState<Playlist[]>([]);
  const [editor, setEditor] = useState<Editor>(INITIAL_EDITOR);

  useEffect(() => {
    let shown = true;
    listPlaylists().then(
      (answer) => {
        if (!shown || !Array.isArray(answer)) return;
        let list: Playlist[];
        try {
          list = checkPlaylists(answer);
        } catch {
          return;
        }
        setPlaylists(list);
        if (list.length > 0) setEditor(editorOf(list[0]));
      },
      () => undefined,
    );
    return () => {
      shown = false;
    };
  }, []);

  const newPlaylist = () =>
    setEditor({ ...INITIAL_EDITOR, items: packages.slice(0, 3).map((p) => p.id) });

  const toggleItem = (id: string) =>
    setEditor((e) => ({ ...e, items: e.items.includes(id) ? e.items.filter((i) => i !== id) : [...e.items, id] }));

  const save = async (activate: boolean) => {
    try {
      const list = checkPlaylists(
        await savePlaylist({
          id: editor.editingId,
          name: editor.name,
          items: editor.items,
          order: editor.order,
          intervalMinutes: editor.intervalMinutes,
          displayId: editor.displayId === '' ? null : editor.displayId,
          active: activate,
        }),
      );
      setPlaylists(list);
      const trimmed = editor.name.trim();
      const saved = list.find((p) => p.name === trimmed) ?? list.at(-1);
      setEditor((e) => ({ ...e, editingId: saved?.id ?? e.editingId }));
      onStatus(activate ? SAVED_ACTIVE : SAVED);
    } catch (error) {
      onStatus(SAVE_FAILED + errorText(error));
    }
  };

  const toggleActive = async (p: Playlist) => {
    try {
      setPlaylists(checkPlaylists(await setActivePlaylist(p.active ? null : p.id)));
      onStatus(p.active ? STOPPED : STARTED(p.name));
    } catch (error) {
      onStatus(STATE_FAILED + errorText(error));
    }
  };

  const advance = async (p: Playlist) => {
    try {
      await advancePlaylistNow(p.id);
      await onApplied();
      onStatus(ADVANCED);
    } catch (error) {
      onStatus(ADVANCE_FAILED + errorText(error));
    }
  };

  const remove = async (p: Playlist) => {
    try {
      setPlaylists(checkPlaylists(await deletePlaylist(p.id)));
      if (editor.editingId === p.id) newPlaylist();
    } catch (error) {
      onStatus(DELETE_FAILED + errorText(error));
    }
  };

  const titleOf = (id: string) => packages.find((p) => p.id === id)?.title ?? id;
  const rest = packages.filter((p) => !editor.items.includes(p.id));
  const select = 'h-9 rounded-md border border-input bg-background px-2 text-sm';

  return (
    <section aria-label={PANEL_LABEL} className={cn(PANEL_CLASS, 'space-y-4')}>
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h2 className="text-base font-semibold">{HEADING}</h2>
          <p className="mt-1 text-sm text-muted-foreground">{DESCRIPTION}</p>
        </div>
        <Button variant="outline" size="xs" onClick={newPlaylist}>
          <Plus aria-hidden="true" />
          {NEW_PLAYLIST}
        </Button>
      </div>

      {playlists.length > 0 && (
        <ul className="space-y-2">
          {playlists.map((p) => (
            <li
              key={p.id}
              className={cn(
                'flex items-center justify-between gap-2 rounded-md border px-3 py-2',
                p.id === editor.editingId ? 'border-foreground bg-accent/40' : 'border-border',
              )}
            >
              <button type="button" onClick={() => setEditor(editorOf(p))} className="min-w-0 flex-1 text-left">
                <span className="text-sm font-medium">{p.name}</span>{' '}
                <span className="text-xs text-muted-foreground">{playlistSummary(p)}</span>
              </button>
              <div className="flex shrink-0 gap-1">
                <Button
                  size="xs"
                  variant={p.active ? 'secondary' : 'outline'}
                  aria-label={p.active ? STOP(p.name) : RUN(p.name)}
                  onClick={() => void toggleActive(p)}
                >
                  {p.active ? <Square aria-hidden="true" /> : <Play aria-hidden="true" />}
                </Button>
                <Button size="xs" variant="ghost" aria-label={NEXT(p.name)} onClick={() => void advance(p)}>
                  <SkipForward aria-hidden="true" />
                </Button>
                <Button size="xs" variant="ghost" aria-label={DELETE(p.name)} onClick={() => void remove(p)}>
                  <Trash2 aria-hidden="true" />
                </Button>
              </div>
            </li>
          ))}
        </ul>
      )}

      <div className="grid grid-cols-1 gap-4 border-t border-border pt-4 sm:grid-cols-2">
        <div className="space-y-3">
          <TextInput
            aria-label={NAME_LABEL}
            value={editor.name}
            onChange={(e) => {
              const name = e.currentTarget.value;
              setEditor((x) => ({ ...x, name }));
            }}
          />
          <div className="flex flex-wrap gap-2">
            <select
              aria-label={ORDER_LABEL}
              value={editor.order}
              onChange={(e) => {
                const order = e.currentTarget.value;
                setEditor((x) => ({ ...x, order }));
              }}
              className={select}
            >
              {ORDERS.map((o) => (
                <option key={o.value} value={o.value}>
                  {o.label}
                </option>
              ))}
            </select>
            <select
              aria-label={INTERVAL_LABEL}
              value={editor.intervalMinutes}
              onChange={(e) => {
                const intervalMinutes = Number(e.currentTarget.value);
                setEditor((x) => ({ ...x, intervalMinutes }));
              }}
              className={select}
            >
              {INTERVALS.map((o) => (
                <option key={o.value} value={o.value}>
                  {o.label}
                </option>
              ))}
            </select>
            {displays.length > 0 && (
              <select
                aria-label={TARGET_LABEL}
                value={editor.displayId}
                onChange={(e) => {
                  const displayId = e.currentTarget.value;
                  setEditor((x) => ({ ...x, displayId }));
                }}
                className={select}
              >
                <option value="">{ALL_DISPLAYS}</option>
                {displays.map((d) => (
                  <option key={d.id} value={d.id}>
                    {d.name}
                  </option>
                ))}
              </select>
            )}
          </div>
          <div className="flex gap-2">
            <Button variant="outline" size="sm" onClick={() => void save(false)}>
              {SAVE}
            </Button>
            <Button size="sm" onClick={() => void save(true)}>
              {SAVE_AND_RUN}
            </Button>
          </div>
        </div>
        <div className="space-y-2">
          <p className="text-sm font-medium">{ITEMS_HEADING(editor.items.length)}</p>
          <ul className="max-h-40 space-y-1 overflow-y-auto rounded-md border border-border p-2 text-xs">
            {editor.items.map((id, i) => (
              <li key={`${id}-${i}`} className="flex items-center justify-between gap-2 rounded bg-muted px-2 py-1">
                <span className="truncate">{`${i + 1}. ${titleOf(id)}`}</span>
                <span className="flex shrink-0 gap-0.5">
                  <Button
                    size="xs"
                    variant="ghost"
                    aria-label={MOVE_UP(titleOf(id))}
                    onClick={() => setEditor((e) => ({ ...e, items: moveItem(e.items, i, -1) }))}
                  >
                    <ArrowUp aria-hidden="true" />
                  </Button>
                  <Button
                    size="xs"
                    variant="ghost"
                    aria-label={MOVE_DOWN(titleOf(id))}
                    onClick={() => setEditor((e) => ({ ...e, items: moveItem(e.items, i, 1) }))}
                  >
                    <ArrowDown aria-hidden="true" />
                  </Button>
                  <Button size="xs" variant="ghost" onClick={() => toggleItem(id)}>
                    {REMOVE}
                  </Button>
                </span>
              </li>
            ))}
            {rest.map((p) => (
              <li key={p.id} className="flex items-center justify-between gap-2 px-2 py-1">
                <span className="truncate text-muted-foreground">{p.title}</span>
                <Button size="xs" variant="ghost" onClick={() => toggleItem(p.id)}>
                  {ADD}
                </Button>
              </li>
            ))}
          </ul>
        </div>
      </div>
    </section>
  );
}
