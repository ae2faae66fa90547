"""200% text, as the desktop's text scale (GDK_DPI_SCALE=2) asks for it, in the window's own
470x850: the page is then 235 CSS px wide. In every state the page does not scroll sideways,
and no box reaches past the viewport or past the box that clips it, except a text that ends in
an ellipsis, which is cut by design."""

import os
import unittest

import harness
from shoot_every_state import Shooter

# Where an element is drawn beyond the viewport, or beyond the nearest ancestor that clips its
# overflow. What a line cut with an ellipsis hides is cut by design, and so is the text kept out
# of sight for the screen reader alone (.for-the-ear). Decoration that turns (the preparing ring) and the notice's blurred copy of the view
# behind it are drawn transformed on purpose and are left out.
OVERFLOW = r'''
const width = document.documentElement.clientWidth;
const name = (e) => e.tagName.toLowerCase() + (e.className && typeof e.className === 'string' ? '.' + e.className.split(' ')[0] : '')
  + (e.id ? '#' + e.id : '') + ' "' + (e.textContent || '').trim().slice(0, 30) + '"';
const clipper = (e) => {
  for (let a = e.parentElement; a && a !== document.body; a = a.parentElement) {
    const s = getComputedStyle(a);
    if (s.overflowX !== 'visible') return a;
  }
  return null;
};
const found = [];
for (const e of document.querySelectorAll('body *')) {
  if (!e.checkVisibility({visibilityProperty: true}) || e.closest('.view-slot[inert], [class*="preparing-ring"], .for-the-ear')) continue;
  const clip = clipper(e);
  // Inside a line cut with an ellipsis, the parts beyond it are the part cut.
  if (clip && getComputedStyle(clip).textOverflow === 'ellipsis') continue;
  const box = e.getBoundingClientRect();
  if (box.width === 0 || box.height === 0) continue;
  const style = getComputedStyle(e);
  if (box.left < -0.5 || box.right > width + 0.5) found.push([name(e), 'outside the page', Math.round(box.left), Math.round(box.right)]);
  if (clip) {
    const c = clip.getBoundingClientRect();
    if (box.left < c.left - 0.5 || box.right > c.right + 0.5) found.push([name(e), 'outside ' + name(clip), Math.round(box.left - c.left), Math.round(box.right - c.right)]);
  }
  if (style.overflowX !== 'visible' && style.textOverflow !== 'ellipsis' && e.scrollWidth > e.clientWidth + 1
      && !['IMG', 'PRE', 'SELECT', 'INPUT'].includes(e.tagName)) {
    found.push([name(e), 'content wider than its box', e.scrollWidth, e.clientWidth]);
  }
}
return {scrollWidth: document.documentElement.scrollWidth, width, found};
'''


class Measurer(Shooter):
    """Walks the states the screenshots show, measuring each instead of shooting it."""

    def __init__(self):
        super().__init__(output=None)
        self.states = {}
        # WebDriver's element click misses under the text scale: it lands at the element's CSS
        # position in the window's own pixels. The page's own click keeps to the element.
        self.page.click = lambda selector: self.page.run('document.querySelector(arguments[0]).click()', selector)

    def shoot(self, state):
        self.page.wait_for_animations()
        self.states[state] = self.page.run(OVERFLOW)


def setUpModule():
    # The driver hands its own environment on to the application.
    os.environ['GDK_DPI_SCALE'] = '2'
    harness.start_module()


def tearDownModule():
    harness.stop_module()
    del os.environ['GDK_DPI_SCALE']


class DoubleTextTest(unittest.TestCase):

    def test_no_state_scrolls_sideways_or_cuts_anything_off(self):
        walker = Measurer()
        try:
            self.assertEqual(walker.page.run('return [innerWidth, innerHeight]'), [235, 425])
            walker.every_state(first=True)
        finally:
            walker.close()
        self.assertEqual(list(walker.states), ['notice', 'idle', 'fetching', 'preview', 'preparing', 'progress',
                                               'success', 'error', 'settings', 'about'])
        for state, measured in walker.states.items():
            with self.subTest(state):
                self.assertEqual(measured['scrollWidth'], measured['width'], measured['found'])
                self.assertEqual(measured['found'], [])


if __name__ == '__main__':
    unittest.main()
