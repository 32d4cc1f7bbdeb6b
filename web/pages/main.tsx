// Must stay the first import: see styleNonce.ts.
import '../core/styleNonce';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../core/styles.css';
import { installOstraIpcBridge } from '../core/ipc';
import { App } from './App';
import { installFeatures } from './features';

void installOstraIpcBridge();
installFeatures();

const container = document.getElementById('root');
if (container) {
  createRoot(container).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
