import { cn } from '../components/cn';
import { statusTone, useStatus } from '../host/status';

export function StatusFooter() {
  const status = useStatus();
  if (status.message === '') return null;
  const tone = statusTone(status);
  return (
    <footer data-status={tone} className="mt-6 border-t border-border pt-3">
      <p
        role="status"
        aria-live="polite"
        className={cn(
          'text-sm',
          tone === 'error' && 'text-destructive',
          tone === 'info' && 'text-muted-foreground',
          tone === 'success' && 'sr-only',
        )}
      >
        {status.message}
      </p>
    </footer>
  );
}
