"""One window per user: on one session bus a second launch hands over to the window that is
open and ends; without a bus every launch has its own window."""

import os
import shutil
import subprocess
import unittest

import harness

APP_ID = 'app.tovra.tovra'


class PrivateSessionBus:
    """A dbus-daemon of the test's own, listening in `folder`."""

    def __init__(self, folder):
        self.process = subprocess.Popen(
            ['dbus-daemon', '--session', '--nofork', '--nopidfile', '--nosyslog',
             f'--address=unix:path={os.path.join(folder, "bus")}', '--print-address=1'],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, preexec_fn=harness._end_with_parent)
        self.address = self.process.stdout.readline().strip()
        if not self.address:
            self.process.kill()
            raise RuntimeError('dbus-daemon did not start')

    def owner_pid(self, name):
        result = subprocess.run(
            ['dbus-send', f'--bus={self.address}', '--print-reply', '--dest=org.freedesktop.DBus',
             '/org/freedesktop/DBus', 'org.freedesktop.DBus.GetConnectionUnixProcessID', f'string:{name}'],
            capture_output=True, text=True, timeout=30)
        if result.returncode != 0:
            return None
        return int(result.stdout.split()[-1])

    def stop(self):
        self.process.terminate()
        self.process.wait()


def launch(folder, **extra):
    """The application started the way a desktop starts it: no driver, no arguments."""
    environment = {key: value for key, value in os.environ.items()
                   if key not in ('WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS')}
    environment.update(folder.environment(), DISPLAY=harness.ModuleEnvironment.display.display,
                       NO_AT_BRIDGE='1', GSETTINGS_BACKEND='memory', **extra)
    return subprocess.Popen([folder.binary], env=environment, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, preexec_fn=harness._end_with_parent)


def setUpModule():
    harness.start_module()


def tearDownModule():
    harness.stop_module()


class SingleInstanceTest(unittest.TestCase):

    def setUp(self):
        if not shutil.which('dbus-daemon') or not shutil.which('dbus-send'):
            self.skipTest('dbus-daemon and dbus-send are needed')
        self.folder = harness.AppFolder()
        self.addCleanup(self.folder.remove)

    def test_a_second_launch_on_the_same_bus_hands_over_to_the_open_window_and_ends(self):
        bus = PrivateSessionBus(self.folder.root)
        self.addCleanup(bus.stop)
        self.folder.environment = lambda base=self.folder.environment: dict(
            base(), DBUS_SESSION_BUS_ADDRESS=bus.address)
        first = harness.start_session(self.folder)
        self.addCleanup(first.close)
        harness.wait_until(lambda: bus.owner_pid(APP_ID), 30, 'the first window to own its name')
        self.assertEqual(bus.owner_pid(APP_ID), first.pid)

        second = launch(self.folder)
        try:
            self.assertEqual(second.wait(timeout=harness.PROCESS_EXIT_LIMIT), 0)
        finally:
            if second.poll() is None:
                second.kill()
                second.wait()
        # The first window goes on as before, the only one.
        self.assertTrue(harness.is_running(first.pid))
        self.assertEqual(harness.pids_of_executable(self.folder.binary), [first.pid])
        self.assertEqual(first.run('return document.readyState'), 'complete')
        self.assertEqual(bus.owner_pid(APP_ID), first.pid)

    def test_without_a_session_bus_each_launch_has_its_own_window(self):
        first = harness.start_session(self.folder)
        self.addCleanup(first.close)
        second = launch(self.folder)
        try:
            harness.wait_until(lambda: len(harness.pids_of_executable(self.folder.binary)) == 2, 30,
                               'the second window')
            with self.assertRaises(subprocess.TimeoutExpired):
                second.wait(timeout=2)
        finally:
            second.terminate()
            second.wait(timeout=harness.PROCESS_EXIT_LIMIT)
        self.assertTrue(harness.is_running(first.pid))


if __name__ == '__main__':
    unittest.main()
