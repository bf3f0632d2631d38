// A hand-made tab list: arrows move the selection (wrapping), Home and End
// go to the ends, and the newly selected tab takes the focus.
import { type KeyboardEvent, useRef } from 'react';

import { cn } from '../../components/cn';

export interface SubTab<T extends string> {
  id: T;
  label: string;
  tabId: string;
  panelId: string;
}

export interface SubTabBarProps<T extends string> {
  label: string;
  tabs: SubTab<T>[];
  selected: T;
  onSelect: (id: T) => void;
}

export function SubTabBar<T extends string>({ label, tabs, selected, onSelect }: SubTabBarProps<T>) {
  const buttons = useRef(new Map<T, HTMLButtonElement>());
  const keydown = (event: KeyboardEvent, index: number) => {
    const last = tabs.length - 1;
    const target =
      event.key === 'ArrowRight'
        ? (index + 1) % tabs.length
        : event.key === 'ArrowLeft'
          ? (index + last) % tabs.length
          : event.key === 'Home'
            ? 0
            : event.key === 'End'
              ? last
              : null;
    if (target === null) return;
    event.preventDefault();
    const id = tabs[target].id;
    onSelect(id);
    buttons.current.get(id)?.focus();
  };
  return (
    <div role="tablist" aria-label={label} className="mb-4 inline-flex gap-1 rounded-lg bg-muted p-1">
      {tabs.map((tab, index) => {
        const isSelected = tab.id === selected;
        return (
          <button
            key={tab.id}
            ref={(node) => {
              if (node) buttons.current.set(tab.id, node);
              else buttons.current.delete(tab.id);
            }}
            type="button"
            role="tab"
            id={tab.tabId}
            aria-controls={tab.panelId}
            aria-selected={isSelected}
            tabIndex={isSelected ? 0 : -1}
            onClick={() => onSelect(tab.id)}
            onKeyDown={(event) => keydown(event, index)}
            className={cn(
              'rounded-md px-3 py-1.5 text-sm font-medium outline-none focus-visible:ring-2 focus-visible:ring-ring',
              isSelected ? 'bg-background text-foreground shadow-sm' : 'text-muted-foreground hover:text-foreground',
            )}
          >
            {tab.label}
          </button>
        );
      })}
    </div>
  );
}
