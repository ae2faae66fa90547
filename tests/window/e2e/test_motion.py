"""The page's motion in the real window: the spinner, the preparing ring and pulse, and the cards'
entrances run, and all of them stop when the desktop asks for reduced motion (GTK's
gtk-enable-animations, which WebKit reports as prefers-reduced-motion)."""

import os
import unittest

import harness
from flow_support import UI_LIMIT, FlowFolder, Page, metadata

# The endless animations of one state, by the element that carries them.
ENDLESS = {
    'fetching': ['.url-form .spinner'],
    'preparing': ['.preparing-ring', '.pulse-dot'],
}

RECORD_ENTRANCES = '''
window.entrances = [];
document.addEventListener('animationstart', (event) => {
  if (event.animationName === 'rise') window.entrances.push(event.target.className);
});
'''

# currentTime of each running animation of the element, read twice a little apart.
ADVANCING = '''
const [selector, done] = arguments;
const read = () => document.querySelector(selector).getAnimations()
    .filter((a) => a.playState === 'running').map((a) => a.currentTime);
const first = read();
setTimeout(() => done([first, read()]), 300);
'''

RUNNING = ('return document.querySelector(arguments[0]).getAnimations()'
           '  .filter((a) => a.playState === "running").length')


def setUpModule():
    harness.start_module()


def tearDownModule():
    harness.stop_module()


class MotionTest(unittest.TestCase):

    def run_flow(self, reduced):
        """Drives the page through the states with endless animations; returns, per selector, the
        running animations' times read twice, and the classes of the cards that made an entrance."""
        folder = FlowFolder({'metadata': [{'sleep': 120}]})
        if reduced:
            os.makedirs(os.path.join(folder.config_home, 'gtk-3.0'))
            with open(os.path.join(folder.config_home, 'gtk-3.0', 'settings.ini'), 'w', encoding='utf-8') as f:
                f.write('[Settings]\ngtk-enable-animations=false\n')
        session = harness.start_session(folder)
        try:
            page = Page(session)
            self.assertEqual(page.run('return matchMedia("(prefers-reduced-motion: reduce)").matches'), reduced)
            page.accept_notice()
            seen = {}

            def watch(state):
                for selector in ENDLESS[state]:
                    page.wait_for(selector)
                    if reduced:
                        # Shortened to a single pass, they end at once.
                        harness.wait_until(lambda: page.run(RUNNING, selector) == 0, UI_LIMIT,
                                           f'the animations of {selector} to end')
                    seen[selector] = session.run_async(ADVANCING, selector)

            page.submit_link()
            watch('fetching')
            session.navigate('tovra://app/')
            page.wait_for('.main-view .url-form')
            page.run(RECORD_ENTRANCES)
            folder.set_scenario({'metadata': metadata(), 'download': [{'sleep': 120}]})
            page.open_preview()
            page.click('.video-card .primary-button')
            watch('preparing')
            page.click('.preparing-card .danger-button')
            page.wait_for('.url-form')
            return seen, page.run('return window.entrances')
        finally:
            session.close()
            folder.remove()

    def test_animations_run_and_stop_under_reduced_motion(self):
        for reduced in (False, True):
            with self.subTest(reduced_motion=reduced):
                seen, entrances = self.run_flow(reduced)
                for selector, (first, second) in seen.items():
                    if reduced:
                        self.assertEqual((first, second), ([], []), selector)
                    else:
                        self.assertTrue(first, f'nothing runs on {selector}')
                        self.assertTrue(all(b > a for a, b in zip(first, second)), f'{selector}: {first} -> {second}')
                if not reduced:
                    self.assertIn('video-card', entrances)
                    self.assertIn('preparing-card', entrances)


if __name__ == '__main__':
    unittest.main()
