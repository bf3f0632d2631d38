import { Input } from '@base-ui/react/input';
import type { ComponentProps } from 'react';

import { cn } from './cn';

export type TextInputProps = ComponentProps<typeof Input>;

export function TextInput({ className, type, ...props }: TextInputProps) {
  return (
    <Input
      type={type}
      data-slot="input"
      className={cn(
        'h-10 w-full min-w-0 rounded-md border border-input bg-transparent px-2.5 text-base transition-colors outline-none placeholder:text-muted-foreground focus-visible:border-ring focus-visible:ring-[3px] focus-visible:ring-ring/50 disabled:pointer-events-none disabled:cursor-not-allowed disabled:bg-input/50 disabled:opacity-50 aria-invalid:border-destructive aria-invalid:ring-destructive/20 md:text-sm dark:bg-input/30 dark:disabled:bg-input/80',
        typeof className === 'string' ? className : undefined,
      )}
      {...props}
    />
  );
}
