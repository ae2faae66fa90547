"""Start-up: without a display, the fatal message on standard error and status 101; with one, the
automation build's report of the page's own start-up timings, which the page benchmark reads."""

import json
import os
import subprocess
import unittest

import harness


class StartupFailureTest(unittest.TestCase):

    def test_without_a_display_the_shipped_binary_reports_and_exits_with_101(self):
        if not harness.SHIPPED_BINARY:
            self.skipTest('TOVRA_BINARY is not set')
        environment = {key: value for key, value in os.environ.items()
                       if key not in ('DISPLAY', 'WAYLAND_DISPLAY', 'WAYLAND_SOCKET')}
        # Point XDG_RUNTIME_DIR somewhere without a Wayland socket as well.
        environment['XDG_RUNTIME_DIR'] = '/nonexistent'
        result = subprocess.run([harness.SHIPPED_BINARY], env=environment, capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 101)
        self.assertEqual(result.stdout, b'')
        self.assertTrue(result.stderr.startswith(b'error while running TOVRA: '), result.stderr)
        self.assertTrue(result.stderr.rstrip(b'\n').split(b': ', 1)[1], 'no description after the prefix')


class PageTimingsTest(unittest.TestCase):

    def test_a_first_start_reports_the_steps_to_the_complete_render_in_order_with_the_notice_open(self):
        if not harness.AUTOMATION_BINARY or not harness.FAKE_YT_DLP:
            self.skipTest('TOVRA_AUTOMATION_BINARY and TOVRA_FAKE_YT_DLP are not set')
        display = harness.Xvfb()
        self.addCleanup(display.stop)
        folder = harness.AppFolder()
        self.addCleanup(folder.remove)
        timings_file = os.path.join(folder.root, 'timings.json')
        environment = dict(os.environ, **folder.environment(), DISPLAY=display.display, NO_AT_BRIDGE='1',
                           TOVRA_AUTOMATION_TIMINGS=timings_file)
        # A window of its own, not one handed over to a TOVRA already on the developer's bus.
        environment.pop('DBUS_SESSION_BUS_ADDRESS', None)
        process = subprocess.Popen([folder.binary], env=environment, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            harness.wait_until(lambda: process.poll() is not None or os.path.exists(timings_file), 60,
                               'the page timings')
            self.assertIsNone(process.poll(), 'the application ended before it reported')
            with open(timings_file, encoding='utf-8') as f:
                timings = json.load(f)
        finally:
            process.terminate()
            process.wait(timeout=harness.PROCESS_EXIT_LIMIT)

        self.assertTrue(timings['dialog'], 'a fresh profile shows the notice')
        self.assertGreater(timings['origin'], 0)
        entries = {entry['entryType']: entry for entry in timings['entries']
                   if entry['entryType'] == 'navigation' or entry['name'] in
                   ('first-contentful-paint', 'tovra:first-complete-render')}
        self.assertEqual(set(entries), {'navigation', 'paint', 'mark'})
        self.assertLessEqual(entries['navigation']['responseEnd'], entries['navigation']['domContentLoadedEventEnd'])
        self.assertLessEqual(entries['navigation']['domContentLoadedEventEnd'], entries['paint']['startTime'])
        self.assertLessEqual(entries['paint']['startTime'], entries['mark']['startTime'])


if __name__ == '__main__':
    unittest.main()
