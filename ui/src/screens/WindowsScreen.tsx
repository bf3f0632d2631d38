import { PageHeader } from '../components/page-header';
import { NotYetAvailable } from './NotYetAvailable';

export interface WindowsScreenProps {
  active: boolean;
  onStatus: (message: string) => void;
}

export function WindowsScreen(_props: WindowsScreenProps) {
  return (
    <main aria-label="창 관리">
      <PageHeader title="창 관리" />
      <NotYetAvailable />
    </main>
  );
}
