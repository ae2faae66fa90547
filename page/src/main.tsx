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
import { FIRST_SCREEN_FACES, faceLoad } from './firstScreenFaces';

// Waited for by the window (backend/shell/window/first_complete_render.h): in its tests and in the
// automation build's timings report, which the page benchmark (scripts/bench_page.py) reads.
const FIRST_COMPLETE_RENDER = 'tovra:first-complete-render';

// The first screen is complete once it has been painted and its own fonts and logo are in, so
// that it no longer shows fallback faces. Its faces are in before it is laid out; any other face
// its first layout asks for is waited for after the first paint. Paint timing rather than
// animation frames: at start-up the window was seen to never deliver a frame asked for right
// after its first one.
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

// A face that never arrives must not keep the page from showing.
const FACE_WAIT_LIMIT_MS = 500;

// The first layout waits for the first screen's own faces, which the document has been fetching
// since its head. Laid out before they are in, the page looks up fallback faces in the system's
// fonts (about 50 ms on a 2-core test machine), lays itself out again once they arrive, and the
// text visibly changes face.
function firstScreenFaces(): Promise<unknown> {
  if (!document.fonts) return Promise.resolve();
  const loads = FIRST_SCREEN_FACES.map((face) => document.fonts.load(...faceLoad(face)));
  return Promise.race([
    Promise.allSettled(loads),
    new Promise((resolve) => setTimeout(resolve, FACE_WAIT_LIMIT_MS)),
  ]);
}

const root = document.getElementById('root');
if (root) {
  void firstScreenFaces().then(() => {
    render(<App />, root);
    markFirstCompleteRender();
  });
}
