import { PageHeader } from '../components/page-header';
import { NotYetAvailable } from './NotYetAvailable';

export interface KeyboardScreenProps {
  active: boolean;
  onStatus: (message: string) => void;
}

export function KeyboardScreen(_props: KeyboardScreenProps) {
  return (
    <main aria-label="키보드">
      <PageHeader title="키보드" />
      <NotYetAvailable />
    </main>
  );
}
