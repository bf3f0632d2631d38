import { PendingScreen } from './NotYetAvailable';

export interface KeyboardScreenProps {
  active: boolean;
  onStatus: (message: string) => void;
}

export function KeyboardScreen(_props: KeyboardScreenProps) {
  return <PendingScreen title="키보드" />;
}
