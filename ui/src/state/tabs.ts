import { useState } from 'react';

export type Tab = 'library' | 'keyboard' | 'windows' | 'settings';

export function useTabState() {
  const [tab, setTab] = useState<Tab>('library');
  const [keyboardVisited, setKeyboardVisited] = useState(false);
  const [windowsVisited, setWindowsVisited] = useState(false);
  const [settingsVisited, setSettingsVisited] = useState(false);
  return {
    tab,
    setTab,
    keyboardVisited,
    setKeyboardVisited,
    windowsVisited,
    setWindowsVisited,
    settingsVisited,
    setSettingsVisited,
  };
}
