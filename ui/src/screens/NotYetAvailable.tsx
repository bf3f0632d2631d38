import { PageHeader } from '../components/page-header';

export const SCREEN_NOT_AVAILABLE_TEXT = '이 화면은 아직 사용할 수 없습니다.';
export const PART_NOT_AVAILABLE_TEXT = '이 설정들은 아직 사용할 수 없습니다.';

export function NotYetAvailable({ text = SCREEN_NOT_AVAILABLE_TEXT }: { text?: string }) {
  return (
    <p data-not-available="" className="rounded-md border border-dashed border-border p-4 text-sm text-muted-foreground">
      {text}
    </p>
  );
}

/** A screen whose contents come later: its header and the line that says so. */
export function PendingScreen({ title }: { title: string }) {
  return (
    <main aria-label={title}>
      <PageHeader title={title} />
      <NotYetAvailable />
    </main>
  );
}
