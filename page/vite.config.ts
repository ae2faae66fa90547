/// <reference types="vitest/config" />
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import preact from '@preact/preset-vite';
import { defineConfig, type Plugin } from 'vite';
import { buildDefines } from './buildValues';

const LOGO_SVG = fileURLToPath(new URL('./brand/tovra-logo.svg', import.meta.url));
const LOGO_SIZE = '512';

// The logo is drawn in SVG and rasterised on every build, so no generated PNG is kept in the tree.
function renderLogo(): Buffer {
  return execFileSync('rsvg-convert', ['--width', LOGO_SIZE, '--height', LOGO_SIZE, '--format', 'png', LOGO_SVG]);
}

function tovraLogo(): Plugin {
  return {
    name: 'tovra-logo',
    apply: 'build',
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: 'tovra-logo.png', source: renderLogo() });
    },
  };
}

function tovraLogoDev(): Plugin {
  return {
    name: 'tovra-logo-dev',
    apply: 'serve',
    configureServer(server) {
      server.middlewares.use('/tovra-logo.png', (_req, res) => {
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

export default defineConfig({
  base: '/',
  // The version and the profile address, from the CMake build (buildValues.ts).
  define: buildDefines(),
  plugins: [preact(), tovraLogo(), tovraLogoDev(), sameOriginTags()],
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
