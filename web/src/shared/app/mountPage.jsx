// Mounts a page's root component into #root inside strict mode.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../styles/kivo.css';

export function mountPage(element) {
  createRoot(document.getElementById('root')).render(<StrictMode>{element}</StrictMode>);
}
