import { cn } from './cn';

export interface ToggleSwitchProps {
  id?: string;
  label: string;
  checked: boolean;
  disabled?: boolean;
  onChange: () => void;
}

export function ToggleSwitch({ id, label, checked, disabled, onChange }: ToggleSwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      id={id}
      aria-label={label}
      aria-checked={checked}
      disabled={disabled}
      onClick={() => onChange()}
      className="-m-2.5 shrink-0 rounded-full p-2.5 outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-50"
    >
      <span
        className={cn(
          'relative block h-6 w-11 rounded-full border border-border transition-colors',
          checked ? 'bg-foreground' : 'bg-muted',
        )}
      >
        <span
          className={cn(
            'absolute top-0.5 left-0.5 size-[18px] rounded-full transition-transform',
            checked ? 'translate-x-[22px] bg-background' : 'bg-foreground',
          )}
        />
      </span>
    </button>
  );
}
