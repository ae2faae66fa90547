// Checks the build against what the window shell expects to embed and serve, so a
// dependency update that splits the bundle or inlines a font fails here instead of in the window.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';

const dist = process.argv[2] ?? new URL('../dist/', import.meta.url).pathname;
// The start-up script's ceiling, a guard against a bundle gone wrong (a dependency pulled in
// whole), not the size target, which `make bench` reports.
const SCRIPT_GZIP_LIMIT = 24 * 1024;
// The scripts fetched later, each when its card or view is first needed (src/laterModule.ts), and
// those the bundler splits out as what two of them share.
const LATER_SCRIPTS = [/^ListCard-[\w-]+\.js$/, /^OtherViews-[\w-]+\.js$/];
const FONT_FILES = 48;
const LOGO_SIZE = 276;

const problems = [];
const html = readFileSync(join(dist, 'index.html'), 'utf8');
const assets = readdirSync(join(dist, 'assets'));

const scripts = [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/g)];
const links = [...html.matchAll(/<link\b[^>]*rel="stylesheet"[^>]*>/g)];
const styles = [...html.matchAll(/<style>([\s\S]*?)<\/style>/g)];
if (scripts.length !== 1) problems.push(`expected one script tag, found ${scripts.length}`);
for (const [, attrs, body] of scripts) {
  if (!/type="module"/.test(attrs) || !/src="\/assets\/[^"]+\.js"/.test(attrs)) problems.push(`script is not a module from /assets/: ${attrs}`);
  if (body.trim() !== '') problems.push('inline script content would be blocked by the content policy');
}
if (links.length !== 0) problems.push(`expected the stylesheet inside the document, found ${links.length} linked`);
if (styles.length !== 1) problems.push(`expected one style element, found ${styles.length}`);
if (/modulepreload/.test(html)) problems.push('unexpected modulepreload link');
for (const needle of [
  '<html lang="ar" dir="rtl">',
  '<meta charset="UTF-8" />',
  '<meta name="viewport" content="width=device-width, initial-scale=1.0" />',
  '<meta name="theme-color" content="#061347" />',
  '<meta name="description" content="TOVRA — تطبيق محلي لتحويل روابط الفيديو المصرح بها إلى MP4" />',
  '<title>TOVRA | توفرا</title>',
  '<div id="root"></div>',
]) {
  if (!html.includes(needle)) problems.push(`index.html lacks ${needle}`);
}

const entry = scripts[0]?.[1].match(/src="\/assets\/([^"]+\.js)"/)?.[1];
const later = assets.filter((f) => f.endsWith('.js') && f !== entry);
const js = assets.filter((f) => f.endsWith('.js') && !later.includes(f));
const fonts = assets.filter((f) => /\.woff2?$/.test(f));
const other = assets.filter((f) => !js.includes(f) && !later.includes(f) && !fonts.includes(f));
if (js.length !== 1 || js[0] !== entry) problems.push(`expected one start-up script, ${entry}, found ${js.join(', ')}`);
for (const name of LATER_SCRIPTS) {
  if (!later.some((f) => name.test(f))) problems.push(`no later script ${name}, found ${later.join(', ')}`);
}
if (fonts.length !== FONT_FILES) problems.push(`expected ${FONT_FILES} font files, found ${fonts.length}`);
if (other.length) problems.push(`unexpected files in assets: ${other.join(', ')}`);

const sizes = {};
const measure = (file, body) => ({ file, raw: body.length, gzip: gzipSync(body, { level: 9 }).length });
if (js[0]) sizes.script = measure(js[0], readFileSync(join(dist, 'assets', js[0])));
later.forEach((file, at) => (sizes[`later script ${at + 1}`] = measure(file, readFileSync(join(dist, 'assets', file)))));
const sheet = styles[0]?.[1];
if (sheet !== undefined) sizes.stylesheet = measure('(inside index.html)', Buffer.from(sheet));
if (sizes.script && sizes.script.gzip > SCRIPT_GZIP_LIMIT) problems.push(`script is ${sizes.script.gzip} bytes gzipped`);
if (sheet !== undefined) {
  const faces = sheet.match(/@font-face\{[^}]*\}/g) ?? [];
  if (faces.length !== FONT_FILES / 2) problems.push(`expected ${FONT_FILES / 2} font faces, found ${faces.length}`);
  for (const face of faces) {
    if (!/unicode-range:/.test(face) || !/font-display:swap/.test(face) || !/woff2.*woff/.test(face)) {
      problems.push(`font face without range, swap or WOFF fallback: ${face.slice(0, 120)}`);
    }
  }
  if (/url\(data:/.test(sheet)) problems.push('a file was inlined into the stylesheet');
}

const logo = join(dist, 'tovra-logo.png');
try {
  const png = readFileSync(logo);
  const width = png.readUInt32BE(16);
  const height = png.readUInt32BE(20);
  if (width !== LOGO_SIZE || height !== LOGO_SIZE) {
    problems.push(`logo is ${width}x${height}, not ${LOGO_SIZE}x${LOGO_SIZE}`);
  }
} catch {
  problems.push('tovra-logo.png is missing');
}

for (const [kind, s] of Object.entries(sizes)) {
  console.log(`${kind}: ${s.file} ${s.raw} bytes, ${s.gzip} gzipped`);
}
console.log(`fonts: ${fonts.length} files; logo: ${statSync(logo, { throwIfNoEntry: false })?.size ?? 0} bytes`);
if (problems.length) {
  for (const problem of problems) console.error(`dist check: ${problem}`);
  process.exit(1);
}
