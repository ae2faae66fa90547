"""The window itself: title, size, position, frame hints, icon, origin and lock-down."""

import re
import subprocess
import time
import unittest

import harness

SCREEN_WIDTH, SCREEN_HEIGHT = 1280, 1024  # harness.Xvfb's screen
TITLE = 'TOVRA | توفرا'
APPLICATION_ID = 'app.tovra.tovra'

# Motif window-manager functions (_MOTIF_WM_HINTS, second field).
MWM_FUNC_ALL, MWM_FUNC_MAXIMIZE, MWM_FUNC_CLOSE, MWM_FUNC_MINIMIZE = 0x1, 0x10, 0x20, 0x8


def setUpModule():
    harness.start_module()


def tearDownModule():
    harness.stop_module()


class WindowTest(harness.WindowTestCase):

    def x_window_properties(self):
        """xprop's report on the application's top-level X window, the whole icon included."""
        display = harness.ModuleEnvironment.display.display
        tree = subprocess.run(['xwininfo', '-display', display, '-root', '-children'], capture_output=True,
                              text=True, check=True).stdout
        # GDK's hidden client-leader window carries the same class; the title tells them apart.
        ids = re.findall(r'^\s*(0x[0-9a-f]+) "' + re.escape(TITLE) + r'": \("' + re.escape(APPLICATION_ID) + '"',
                         tree, re.MULTILINE)
        self.assertEqual(len(ids), 1, tree)
        # xprop shortens long properties unless told otherwise, and the icon is long.
        listing = subprocess.run(['xprop', '-display', display, '-id', ids[0]], capture_output=True, text=True,
                                 check=True).stdout
        icon = subprocess.run(['xprop', '-display', display, '-id', ids[0], '-len', '100000000', '_NET_WM_ICON'],
                              capture_output=True, text=True, check=True).stdout
        return listing + icon

    def test_page_sees_the_initial_size_title_and_origin(self):
        self.assertEqual(self.session.run('return [innerWidth, innerHeight]'), [470, 850])
        self.assertEqual(self.session.title(), TITLE)
        self.assertEqual(self.session.url(), 'tovra://app/')
        self.assertEqual(self.session.run('return [location.origin, window.isSecureContext]'), ['tovra://app', True])

    def test_window_starts_centred(self):
        rect = self.session.window_rect()
        self.assertEqual((rect['width'], rect['height']), (470, 850))
        # Xvfb runs no window manager, so the frame adds nothing and the centre is exact.
        self.assertEqual((rect['x'], rect['y']), ((SCREEN_WIDTH - 470) // 2, (SCREEN_HEIGHT - 850) // 2))

    def test_window_manager_sees_title_class_minimum_size_icon_and_no_maximise(self):
        properties = self.x_window_properties()
        self.assertIn(f'_NET_WM_NAME(UTF8_STRING) = "{TITLE}"', properties)
        self.assertIn(f'WM_CLASS(STRING) = "{APPLICATION_ID}"', properties)
        self.assertIn('program specified minimum size: 400 by 680', properties)
        self.assertNotIn('maximum size', properties)

        hints = re.search(r'^_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (.*)$', properties, re.MULTILINE)
        self.assertIsNotNone(hints, properties)
        functions = int(hints.group(1).split(',')[1], 16)
        # Without MWM_FUNC_ALL the bits list what is allowed.
        self.assertEqual(functions & MWM_FUNC_ALL, 0)
        self.assertEqual(functions & MWM_FUNC_MAXIMIZE, 0)
        self.assertTrue(functions & MWM_FUNC_MINIMIZE and functions & MWM_FUNC_CLOSE)

        icon_sizes = {int(size) for size in re.findall(r'Icon \((\d+) x \1\)', properties)}
        self.assertEqual(icon_sizes, {16, 24, 32, 48, 64, 256})

    def test_window_does_not_shrink_below_the_minimum(self):
        try:
            self.session.set_window_rect(width=300, height=300)
            width, height = harness.wait_until(
                lambda: (lambda size: size if size != [470, 850] else None)(
                    self.session.run('return [innerWidth, innerHeight]')),
                10, 'the resize to reach the page')
            self.assertEqual((width, height), (400, 680))
        finally:
            self.session.set_window_rect(width=470, height=850)
            harness.wait_until(lambda: self.session.run('return [innerWidth, innerHeight]') == [470, 850], 10,
                               'the window to get its size back')

    def test_page_cannot_open_windows(self):
        self.assertIsNone(self.session.run('return window.open("tovra://app/", "_blank")'))
        self.assertEqual(len(self.session.window_handles()), 1)

    def test_page_cannot_leave_its_origin(self):
        self.session.run('window.leftBehind = "still here"; location.href = "https://example.com/";')
        # A navigation that went through would replace the document (with the site, or with an
        # error page offline). Watch for a moment: nothing may change.
        deadline = time.monotonic() + 1.5
        while time.monotonic() < deadline:
            self.assertEqual(self.session.run('return [location.href, window.leftBehind]'),
                             ['tovra://app/', 'still here'])
            time.sleep(0.1)


if __name__ == '__main__':
    unittest.main()
