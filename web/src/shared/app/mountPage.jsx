// Mounts a page's root component into #root inside strict mode, its fields kept out of the
// browser's history (fieldsOutOfHistory.js).
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { keepFieldsOutOfHistory } from './fieldsOutOfHistory.js';
import '../styles/kivo.css';

export function mountPage(element) {
  keepFieldsOutOfHistory();
  createRoot(document.getElementById('root')).render(<StrictMode>{element}</StrictMode>);
}
