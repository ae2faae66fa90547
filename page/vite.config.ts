/// <reference types="vitest/config" />
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import preact from '@preact/preset-vite';
import { defineConfig, type Plugin } from 'vite';
import { buildDefines } from './buildValues';

const LOGO_SVG = fileURLToPath(new URL('./brand/tovra-logo.svg', import.meta.url));
const LOGO_SIZE = '512';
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

// The faces the first screen draws (either view under the notice, or the main view alone): both
// Arabic weights of the text, the Latin weights of the names and figures in it, and the Latin
// face of the weight the tick marks ask for, which sets their line's metrics. Asked for with
// the script and the stylesheet instead of only once the first layout finds it needs them. A
// face missing from the build fails it, so the list follows the stylesheet's imports.
const FIRST_SCREEN_FACES = [
  'alexandria-arabic-400',
  'alexandria-arabic-700',
  'alexandria-latin-400',
  'alexandria-latin-600',
  'alexandria-latin-700',
  'alexandria-latin-800',
  'sora-latin-600',
  'sora-latin-700',
];

function preloadFirstScreen(): Plugin {
  return {
    name: 'tovra-preload-first-screen',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler: (_html, context) => {
        const files = Object.keys(context.bundle ?? {});
        const fonts = FIRST_SCREEN_FACES.map((face) => {
          const found = files.filter((file) => file.startsWith(`assets/${face}-normal-`) && file.endsWith('.woff2'));
          if (found.length !== 1) throw new Error(`expected one WOFF2 file for ${face}, found [${found.join(', ')}]`);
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
  plugins: [preact(), tovraLogo(), tovraLogoDev(), sameOriginTags(), preloadFirstScreen()],
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    // Fonts must stay separate files: the policy and the lazy unicode-range loading rely on it.
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    // One script, no preload helper: the page has no dynamic imports.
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
