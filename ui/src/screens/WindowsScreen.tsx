import { PendingScreen } from './NotYetAvailable';

export interface WindowsScreenProps {
  active: boolean;
  onStatus: (message: string) => void;
}

export function WindowsScreen(_props: WindowsScreenProps) {
  return <PendingScreen title="창 관리" />;
}
