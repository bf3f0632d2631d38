import type { ReactNode } from 'react';

import { cn } from './cn';

/** The small upper-case label that opens a block of a panel. */
export function SectionLabel({ children, className }: { children: ReactNode; className?: string }) {
  return <p className={cn('text-xs font-semibold tracking-wider text-muted-foreground uppercase', className)}>{children}</p>;
}

/** The rounded card that every library panel is drawn on. */
export const PANEL_CLASS = 'rounded-xl border border-border bg-card p-4 text-card-foreground';
