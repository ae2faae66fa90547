import '@fontsource/alexandria/400.css';
import '@fontsource/alexandria/500.css';
import '@fontsource/alexandria/600.css';
import '@fontsource/alexandria/700.css';
import '@fontsource/alexandria/800.css';
import '@fontsource/sora/600.css';
import '@fontsource/sora/700.css';
import './styles.css';
import { render } from 'preact';
import { App } from './App';

// Read by the page benchmark (scripts/bench_page.py).
const FIRST_COMPLETE_RENDER = 'tovra:first-complete-render';

// The first screen is complete once it has been painted and its own fonts and logo are in, so
// that it no longer shows fallback faces. Fonts are only asked for by the first layout, so the
// wait for them starts at the first paint. Paint timing rather than animation frames: at start-up
// the window was seen to never deliver a frame asked for right after its first one.
function firstPaint(): Promise<void> {
  return new Promise((resolve) => {
    try {
      new PerformanceObserver((_entries, observer) => {
        observer.disconnect();
        resolve();
      }).observe({ type: 'paint', buffered: true });
    } catch {
      resolve();
    }
  });
}

function logoLoaded(): Promise<void> {
  return new Promise((resolve) => {
    const logo = document.querySelector<HTMLImageElement>('.app-logo');
    if (!logo || logo.complete) return resolve();
    logo.addEventListener('load', () => resolve(), { once: true });
    logo.addEventListener('error', () => resolve(), { once: true });
  });
}

function markFirstCompleteRender(): void {
  void firstPaint()
    .then(() => Promise.all([document.fonts.ready, logoLoaded()]))
    .then(() => performance.mark(FIRST_COMPLETE_RENDER));
}

const root = document.getElementById('root');
if (root) {
  render(<App />, root);
  markFirstCompleteRender();
}
