import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import './styles/index.css';
import { AppRoot } from './app/AppRoot';
import { startBridge } from './bridge/library';
import { ensureSession, installShellGlobal, invoke } from './shell/shell';
import { injectDesignTokens } from './theme/tokens';

export const MISSING_ROOT_TEXT = 'Missing #root mount point';

installShellGlobal();
startBridge(invoke);
void ensureSession();

injectDesignTokens(document);
const root = document.getElementById('root');
if (!root) throw new Error(MISSING_ROOT_TEXT);
createRoot(root).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
