import { AppWindow, Keyboard, LibraryBig, PanelsTopLeft, SlidersHorizontal, type LucideIcon } from 'lucide-react';

import { Button } from '../components/button';
import { cn } from '../components/cn';
import type { Tab } from '../state/tabs';

interface SidebarItem {
  id: Tab;
  label: string;
  description: string;
  hint: string;
  icon: LucideIcon;
}

export const sidebarItems: SidebarItem[] = [
  { id: 'library', label: '라이브러리', description: '배경 고르고 적용하기', hint: '⌘1', icon: LibraryBig },
  { id: 'keyboard', label: '키보드', description: '키 바꾸기 · Android 입력 공유', hint: '⌘2', icon: Keyboard },
  { id: 'windows', label: '창 관리', description: '창 배치와 단축키', hint: '⌘3', icon: PanelsTopLeft },
  { id: 'settings', label: '설정', description: '표시 · 테마 · 상단 바', hint: '⌘,', icon: SlidersHorizontal },
];

export const NAVIGATION_LABEL = '화면 탐색';

const descriptionId = (id: Tab) => `sidebar-${id}-description`;

export interface SidebarProps {
  tab: Tab;
  setTab: (tab: Tab) => void;
  setKeyboardVisited: (visited: boolean) => void;
  setWindowsVisited: (visited: boolean) => void;
  setSettingsVisited: (visited: boolean) => void;
}

export function Sidebar({ tab, setTab, setKeyboardVisited, setWindowsVisited, setSettingsVisited }: SidebarProps) {
  const choose = (id: Tab) => {
    if (id === 'keyboard') setKeyboardVisited(true);
    if (id === 'windows') setWindowsVisited(true);
    if (id === 'settings') setSettingsVisited(true);
    setTab(id);
  };
  return (
    <aside className="flex shrink-0 flex-col gap-3 border-b border-border p-3 md:w-56 md:border-r md:border-b-0">
      <div className="flex items-center gap-2 px-1 text-foreground">
        <AppWindow aria-hidden className="size-5" />
        <span className="text-base font-semibold tracking-tight">Velmora</span>
      </div>
      <nav aria-label={NAVIGATION_LABEL} className="flex gap-1 md:flex-col">
        {sidebarItems.map((item) => {
          const current = item.id === tab;
          const Icon = item.icon;
          return (
            <Button
              key={item.id}
              aria-describedby={descriptionId(item.id)}
              aria-current={current ? 'page' : undefined}
              variant={current ? 'secondary' : 'ghost'}
              onClick={() => choose(item.id)}
              className="h-auto flex-1 justify-start gap-2 px-2 py-1.5 md:flex-none"
            >
              <Icon aria-hidden />
              <span className="flex min-w-0 flex-1 flex-col text-left">
                <span className={cn(current ? 'font-semibold' : 'font-medium')}>{item.label}</span>
                {/* Read as the button's description, so its name stays the tab's label. */}
                <span
                  id={descriptionId(item.id)}
                  aria-hidden
                  className="hidden w-full truncate text-xs font-normal text-muted-foreground md:block"
                >
                  {item.description}
                </span>
              </span>
              <kbd aria-hidden className="hidden font-sans text-xs text-muted-foreground md:inline">
                {item.hint}
              </kbd>
            </Button>
          );
        })}
      </nav>
    </aside>
  );
}
