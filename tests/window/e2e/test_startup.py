"""Start-up without a display: the fatal message on standard error and status 101."""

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


if __name__ == '__main__':
    unittest.main()
