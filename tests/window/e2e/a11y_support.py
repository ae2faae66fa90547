"""What the accessibility tests measure in the real window: axe-core's verdict, the contrast of
every text run judged from the rendered pixels, the size of every visible text, and where the
focus is. Everything runs inside the page through WebDriver, so no image library is needed: the
page decodes its own screenshots into a canvas.
"""

import base64
import os

from flow_support import Page

PAGE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'page')
AXE_SCRIPT = os.path.join(PAGE_DIR, 'node_modules', 'axe-core', 'axe.min.js')
AXE_TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa']

TEXT_CONTRAST = 4.5
RING_CONTRAST = 3.0
SMALLEST_TEXT_PX = 12.0


def axe_available():
    return os.path.exists(AXE_SCRIPT)


def prefer_dark(folder):
    """The desktop's dark preference, as GTK reads it from the application's own config folder."""
    gtk = os.path.join(folder.config_home, 'gtk-3.0')
    os.makedirs(gtk, exist_ok=True)
    with open(os.path.join(gtk, 'settings.ini'), 'w', encoding='utf-8') as f:
        f.write('[Settings]\ngtk-application-prefer-dark-theme=1\n')


def run_axe(page):
    """axe-core's violations and its contrast items left for review, in the page as it is."""
    if not page.run('return !!window.axe'):
        with open(AXE_SCRIPT, encoding='utf-8') as f:
            page.run(f.read())
    result = page.session.run_async(
        'const [tags, done] = arguments;'
        'axe.run(document, {runOnly: {type: "tag", values: tags}, resultTypes: ["violations", "incomplete"]})'
        '  .then((r) => done({violations: r.violations.map((v) => ({id: v.id, nodes: v.nodes.map((n) =>'
        '      ({target: n.target.join(" "), summary: n.failureSummary}))})),'
        '    incomplete: r.incomplete.filter((v) => v.id === "color-contrast")'
        '      .flatMap((v) => v.nodes.map((n) => n.target.join(" ")))}),'
        '    (error) => done({error: String(error)}));', AXE_TAGS)
    if 'error' in result:
        raise AssertionError(f'axe failed: {result["error"]}')
    return result


# --- sizes ---------------------------------------------------------------------------------

SMALL_TEXT = r'''
const limit = arguments[0], found = [];
const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
for (let node = walker.nextNode(); node; node = walker.nextNode()) {
  const owner = node.parentElement;
  if (!node.textContent.trim() || !owner.checkVisibility({visibilityProperty: true})) continue;
  const size = parseFloat(getComputedStyle(owner).fontSize);
  if (size < limit) found.push([node.textContent.trim().slice(0, 40), size]);
}
for (const field of document.querySelectorAll('input, select, textarea')) {
  const size = parseFloat(getComputedStyle(field).fontSize);
  if (field.checkVisibility() && size < limit) found.push([field.id || field.tagName, size]);
}
return found;
'''


def small_texts(page):
    """Every visible text drawn under 12 CSS px, with its size."""
    return page.run(SMALL_TEXT, SMALLEST_TEXT_PX)


# --- contrast from pixels ------------------------------------------------------------------

# Runs in the page: the text runs (or the focused control) with the pixels that change between
# two screenshots, and the lowest contrast of the run's own colour against the picture behind
# each of those pixels. The colour of a run is its computed one, as WCAG measures it; the
# antialiased edge pixels only say where the glyphs are.
MEASURE = r'''
const [withText, without, mode, done] = arguments;
const load = (data) => new Promise((resolve, reject) => {
  const image = new Image();
  image.onload = () => {
    const canvas = document.createElement('canvas');
    canvas.width = image.width; canvas.height = image.height;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    resolve(context.getImageData(0, 0, image.width, image.height));
  };
  image.onerror = reject;
  image.src = 'data:image/png;base64,' + data;
});
const linear = (c) => { c /= 255; return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; };
const luminance = (r, g, b) => 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
const ratio = (a, b) => (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
const rgb = (text) => text.match(/[\d.]+/g).slice(0, 3).map(Number);
const scale = window.devicePixelRatio || 1;
const worst = (shot, plain, rects, colour) => {
  const own = luminance(...colour);
  let lowest = Infinity, pixels = 0;
  for (const box of rects) {
    const x0 = Math.max(0, Math.floor(box.left * scale)), y0 = Math.max(0, Math.floor(box.top * scale));
    const x1 = Math.min(shot.width, Math.ceil(box.right * scale)), y1 = Math.min(shot.height, Math.ceil(box.bottom * scale));
    for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) {
      const i = (y * shot.width + x) * 4;
      const moved = Math.abs(shot.data[i] - plain.data[i]) + Math.abs(shot.data[i + 1] - plain.data[i + 1])
                  + Math.abs(shot.data[i + 2] - plain.data[i + 2]);
      if (moved < 24) continue;
      pixels++;
      lowest = Math.min(lowest, ratio(own, luminance(plain.data[i], plain.data[i + 1], plain.data[i + 2])));
    }
  }
  return [pixels, lowest];
};
Promise.all([load(withText), load(without)]).then(([shot, plain]) => {
  const results = [];
  if (mode === 'ring') {
    const control = document.activeElement;
    // The link field's ring is its row's border, around the field and the paste button.
    const ringed = control.matches('.url-input-wrap input') ? control.closest('.url-input-wrap') : control, style = getComputedStyle(ringed);
    const colour = ringed === control ? style.outlineColor : style.borderTopColor;
    const box = ringed.getBoundingClientRect();
    const reach = ringed === control ? parseFloat(style.outlineOffset) + parseFloat(style.outlineWidth) + 1 : 2;
    const rects = [new DOMRect(box.left - reach, box.top - reach, box.width + 2 * reach, box.height + 2 * reach)];
    const [pixels, lowest] = worst(shot, plain, rects, rgb(colour));
    results.push({text: control.textContent.trim().slice(0, 40) || control.id, pixels, ratio: lowest});
  } else {
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const owner = node.parentElement;
      if (!node.textContent.trim() || !owner.checkVisibility({visibilityProperty: true})) continue;
      // Decoration and disabled controls are outside the contrast rule.
      if (owner.closest('[aria-hidden="true"], :disabled, [inert]')) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const [pixels, lowest] = worst(shot, plain, [...range.getClientRects()], rgb(getComputedStyle(owner).color));
      if (pixels > 0) results.push({text: node.textContent.trim().slice(0, 40), pixels, ratio: lowest});
    }
    for (const field of document.querySelectorAll('input[placeholder]')) {
      if (field.value !== '' || !field.checkVisibility() || field.disabled) continue;
      const [pixels, lowest] = worst(shot, plain, [field.getBoundingClientRect()],
                                     rgb(getComputedStyle(field, '::placeholder').color));
      if (pixels > 0) results.push({text: field.placeholder, pixels, ratio: lowest});
    }
  }
  done(results);
}, (error) => done({error: String(error)}));
'''

HIDE_TEXT = '''
const style = document.createElement('style');
style.id = 'contrast-hide-text';
style.textContent = '*, *::placeholder { color: transparent !important; -webkit-text-fill-color: transparent !important;'
  + ' text-shadow: none !important; }';
document.head.append(style);
'''
SHOW_TEXT = 'document.getElementById("contrast-hide-text")?.remove()'
HIDE_RING = '''
const style = document.createElement('style');
style.id = 'contrast-hide-ring';
style.textContent = '*:focus-visible, *:focus-visible + .switch { outline-color: transparent !important; }'
  + ' .url-input-wrap { border-color: var(--line) !important; box-shadow: none !important; }';
document.head.append(style);
'''
SHOW_RING = 'document.getElementById("contrast-hide-ring")?.remove()'


def _shot(page):
    path = page.screenshot('contrast-probe')
    with open(path, 'rb') as f:
        data = base64.b64encode(f.read()).decode()
    os.remove(path)
    return data


# The controls' transitions would otherwise catch a ring or a colour half way when the text or the
# ring is hidden and shown again, in a shot and in the computed colours read afterwards.
STILL = '''
const style = document.createElement('style');
style.id = 'contrast-still';
style.textContent = '* { transition: none !important; caret-color: transparent !important; }';
document.head.append(style);
'''
MOVING = 'document.getElementById("contrast-still")?.remove()'


def _measure(page, hide, show, mode):
    page.run(STILL)
    try:
        shot = _shot(page)
        page.run(hide)
        try:
            plain = _shot(page)
        finally:
            page.run(show)
        results = page.session.run_async(MEASURE, shot, plain, mode)
    finally:
        page.run(MOVING)
    if isinstance(results, dict):
        raise AssertionError(f'contrast measurement failed: {results["error"]}')
    return results


def low_contrast_texts(page):
    """Every text run drawn under 4.5:1 against any pixel behind its glyphs, with its ratio."""
    runs = _measure(page, HIDE_TEXT, SHOW_TEXT, 'text')
    return [(run['text'], round(run['ratio'], 2)) for run in runs if run['ratio'] < TEXT_CONTRAST]


def ring_contrast(page):
    """The focused control's ring: how many pixels it paints and its lowest contrast against them."""
    (ring,) = _measure(page, HIDE_RING, SHOW_RING, 'ring')
    return ring


# --- focus ---------------------------------------------------------------------------------

FOCUSED = '''
const e = document.activeElement;
if (!e || e === document.body) return null;
const named = e.getAttribute('aria-labelledby');
return {tag: e.tagName.toLowerCase(), id: e.id, text: e.textContent.trim(), label: e.getAttribute('aria-label'),
        name: named ? named.split(' ').map((id) => document.getElementById(id)?.textContent.trim()).join(' ') : null};
'''


def focused(page: Page):
    """What has the focus, or None when it fell back to the document's body."""
    return page.run(FOCUSED)
