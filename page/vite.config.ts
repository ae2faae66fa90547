/// <reference types="vitest/config" />
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import preact from '@preact/preset-vite';
import { defineConfig, type Plugin } from 'vite';
import { buildDefines } from './buildValues.ts';
import { FIRST_SCREEN_FACES, faceFilePrefix } from './src/firstScreenFaces.ts';

const LOGO_SVG = fileURLToPath(new URL('./brand/tovra-logo.svg', import.meta.url));
// Twice the largest size the page draws it at (138 px in the about view), so it stays sharp on a
// double-density screen; a larger image costs decoding time at start-up and draws no better.
const LOGO_SIZE = '276';
const LOGO_FILE = '/tovra-logo.png';

// The logo is drawn in SVG and rasterised on every build, so no generated PNG is kept in the tree.
function renderLogo(): Buffer {
  return execFileSync('rsvg-convert', ['--width', LOGO_SIZE, '--height', LOGO_SIZE, '--format', 'png', LOGO_SVG]);
}

function tovraLogo(): Plugin {
  return {
    name: 'tovra-logo',
    apply: 'build',
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: LOGO_FILE.slice(1), source: renderLogo() });
    },
  };
}

function tovraLogoDev(): Plugin {
  return {
    name: 'tovra-logo-dev',
    apply: 'serve',
    configureServer(server) {
      server.middlewares.use(LOGO_FILE, (_req, res) => {
        res.setHeader('Content-Type', 'image/png');
        res.end(renderLogo());
      });
    },
  };
}

// The page and its files come from the shell's own scheme on a single origin. A crossorigin
// attribute would put the stylesheet fetch into CORS mode, which a custom scheme may not be
// registered for; without it the document loads the same way in every web view.
function sameOriginTags(): Plugin {
  return {
    name: 'tovra-same-origin-tags',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler: (html) => html.replace(/\s+crossorigin(?=[\s>])/g, ''),
    },
  };
}

// The stylesheet goes into the document itself: the script waits for it, and as a separate file
// it would be one more request before the first script runs. The content policy allows inline
// styles already, for the progress bars' widths.
function inlineStylesheet(): Plugin {
  return {
    name: 'tovra-inline-stylesheet',
    apply: 'build',
    enforce: 'post',
    generateBundle(_options, bundle) {
      const document = bundle['index.html'];
      const sheets = Object.values(bundle).filter((file) => file.type === 'asset' && file.fileName.endsWith('.css'));
      if (document?.type !== 'asset' || sheets.length !== 1 || sheets[0]?.type !== 'asset') {
        throw new Error(`expected the document and one stylesheet, found [${Object.keys(bundle).join(', ')}]`);
      }
      const sheet = sheets[0];
      const css = String(sheet.source);
      if (/<\/style/i.test(css)) throw new Error('the stylesheet would end its own style element');
      const link = `<link rel="stylesheet" href="/${sheet.fileName}">`;
      const html = String(document.source);
      if (!html.includes(link)) throw new Error(`the document does not link ${sheet.fileName}`);
      // A function as the replacement, so that "$" in the stylesheet stays as it is.
      document.source = html.replace(link, () => `<style>${css}</style>`);
      delete bundle[sheet.fileName];
    },
  };
}

// The first screen's faces and the logo, asked for with the script and the stylesheet instead of
// only once the page needs them.
function preloadFirstScreen(): Plugin {
  return {
    name: 'tovra-preload-first-screen',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler: (_html, context) => {
        const files = Object.keys(context.bundle ?? {});
        // A face missing from the build fails it, so the list follows the stylesheet's imports.
        const fonts = FIRST_SCREEN_FACES.map((face) => {
          const prefix = `assets/${faceFilePrefix(face)}`;
          const found = files.filter((file) => file.startsWith(prefix) && file.endsWith('.woff2'));
          if (found.length !== 1) throw new Error(`expected one WOFF2 file for ${prefix}, found [${found.join(', ')}]`);
          return found[0];
        });
        // Fonts are always fetched in CORS mode, so the preload has to be as well to be used.
        return [
          ...fonts.map((file) => ({
            tag: 'link',
            attrs: { rel: 'preload', href: `/${file}`, as: 'font', type: 'font/woff2', crossorigin: 'anonymous' },
            injectTo: 'head' as const,
          })),
          { tag: 'link', attrs: { rel: 'preload', href: LOGO_FILE, as: 'image' }, injectTo: 'head' as const },
        ];
      },
    },
  };
}

export default defineConfig({
  base: '/',
  // The version and the profile address, from the CMake build (buildValues.ts).
  define: buildDefines(),
  plugins: [preact(), tovraLogo(), tovraLogoDev(), sameOriginTags(), preloadFirstScreen(), inlineStylesheet()],
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    // Fonts must stay separate files: the policy and the lazy unicode-range loading rely on it.
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    // No preload helper: the one dynamic import, the list view's, is fetched when a list is looked up.
    modulePreload: false,
    sourcemap: false,
  },
  test: {
    environment: 'happy-dom',
    include: ['test/**/*.test.{ts,tsx}'],
    restoreMocks: true,
    unstubGlobals: true,
  },
});
