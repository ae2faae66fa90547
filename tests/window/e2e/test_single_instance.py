"""One window per user: on one session bus a second launch hands over to the window that is
open and ends; without a bus every launch has its own window, and so does a launch whose bus,
or whose first window, does not answer."""

import os
import shutil
import signal
import socket
import subprocess
import time
import unittest

import harness
import quiet_bus

APP_ID = 'app.tovra.tovra'
WINDOW_TITLE = 'TOVRA | توفرا'
# What "does not hang" means for a launch whose bus does not answer.
WINDOW_LIMIT = 5.0


def windows_on_display():
    """How many top-level windows with the application's title the display shows."""
    result = subprocess.run(['xwininfo', '-display', harness.ModuleEnvironment.display.display, '-root',
                             '-children'], capture_output=True, text=True, timeout=30)
    return result.stdout.count(f'"{WINDOW_TITLE}"')


class SilentSocket:
    """A bus address that takes connections and never says a word."""

    def __init__(self, folder):
        self.path = os.path.join(folder, 'silent-bus')
        self.socket = socket.socket(socket.AF_UNIX)
        self.socket.bind(self.path)
        self.socket.listen(64)
        self.address = f'unix:path={self.path}'

    def stop(self):
        self.socket.close()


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
        self.process.send_signal(signal.SIGCONT)
        self.process.terminate()
        self.process.wait()
        self.process.stdout.close()


def launch(folder, **extra):
    """The application started the way a desktop starts it: no driver, no arguments. A variable
    given as None in `extra` is left out."""
    environment = {key: value for key, value in os.environ.items()
                   if key not in ('WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS')}
    environment.update(folder.environment(), DISPLAY=harness.ModuleEnvironment.display.display,
                       NO_AT_BRIDGE='1', GSETTINGS_BACKEND='memory')
    environment.update(extra)
    environment = {key: value for key, value in environment.items() if value is not None}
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

        self.assert_hands_over()
        # The first window goes on as before, the only one.
        self.assertTrue(harness.is_running(first.pid))
        # Its own children are no other instance: a child forked to run a tool has the window's
        # executable until it runs the tool, which under load can be a while.
        children = harness.descendants(first.pid)
        self.assertEqual([pid for pid in harness.pids_of_executable(self.folder.binary) if pid not in children],
                         [first.pid])
        self.assertEqual(first.run('return document.readyState'), 'complete')
        self.assertEqual(bus.owner_pid(APP_ID), first.pid)

    def assert_hands_over(self):
        """A launch that hands over to the window already open, and ends."""
        process = launch(self.folder)
        try:
            self.assertEqual(process.wait(timeout=harness.PROCESS_EXIT_LIMIT), 0)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()

    def end(self, process):
        process.send_signal(signal.SIGCONT)
        process.terminate()
        try:
            process.wait(timeout=harness.PROCESS_EXIT_LIMIT)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()

    def launch_on(self, address, windows_before=0, **extra):
        """A launch on that bus; its window must be up within the limit."""
        self.folder.environment = lambda base=harness.AppFolder.environment: dict(
            base(self.folder), DBUS_SESSION_BUS_ADDRESS=address)
        started = time.monotonic()
        process = launch(self.folder, **extra)
        self.addCleanup(self.end, process)
        while windows_on_display() <= windows_before:
            self.assertIsNone(process.poll(), 'the launch ended without a window')
            self.assertLess(time.monotonic() - started, WINDOW_LIMIT, 'no window yet: the launch hangs')
            time.sleep(harness.POLL_INTERVAL)
        return process

    def test_a_bus_that_does_not_answer_does_not_hold_up_the_window(self):
        silent = SilentSocket(self.folder.root)
        self.addCleanup(silent.stop)
        with self.subTest('an address that never answers'):
            # With the accessibility bridge on, as a desktop has it: it would try the bus too.
            self.launch_on(silent.address, NO_AT_BRIDGE=None)
        bus = PrivateSessionBus(self.folder.root)
        self.addCleanup(bus.stop)
        bus.process.send_signal(signal.SIGSTOP)
        with self.subTest('a stopped dbus-daemon'):
            self.launch_on(bus.address, windows_before=windows_on_display())

    def test_a_bus_that_goes_quiet_at_any_step_does_not_hold_up_the_first_render(self):
        # Each connection the launch makes, the accessibility bridge's and WebKit's too, is
        # answered up to the step and then left hanging.
        cases = [(quiet_bus.BEFORE_AUTH, 0), (quiet_bus.AFTER_AUTH, 0), (quiet_bus.AFTER_HELLO, 0),
                 (None, 1), (None, 2), (None, 10)]
        for number, (step, messages) in enumerate(cases):
            with self.subTest(step=step or f'{messages} messages after the Hello'):
                folder = os.path.join(self.folder.root, f'quiet-{number}')
                os.mkdir(folder)
                bus = PrivateSessionBus(folder)
                self.addCleanup(bus.stop)
                quiet = quiet_bus.QuietBus(folder, bus.address, step, messages)
                self.addCleanup(quiet.stop)
                timings = os.path.join(folder, 'timings.json')
                self.folder.environment = lambda base=harness.AppFolder.environment: dict(
                    base(self.folder), DBUS_SESSION_BUS_ADDRESS=quiet.address)
                started = time.monotonic()
                # With the accessibility bridge on, as a desktop has it.
                process = launch(self.folder, NO_AT_BRIDGE=None, TOVRA_AUTOMATION_TIMINGS=timings)
                try:
                    while not os.path.exists(timings):
                        self.assertIsNone(process.poll(), 'the launch ended without a window')
                        self.assertLess(time.monotonic() - started, WINDOW_LIMIT,
                                        'no complete render yet: the launch waits on the bus')
                        time.sleep(harness.POLL_INTERVAL)
                finally:
                    self.end(process)
                    quiet.stop()
                    bus.stop()

    def test_a_first_window_that_does_not_answer_does_not_hold_up_the_next_one(self):
        bus = PrivateSessionBus(self.folder.root)
        self.addCleanup(bus.stop)
        first = self.launch_on(bus.address)
        harness.wait_until(lambda: bus.owner_pid(APP_ID), 30, 'the first window to own its name')
        first.send_signal(signal.SIGSTOP)
        second = self.launch_on(bus.address, windows_before=1)
        self.assertIsNone(second.poll(), 'the second launch runs on its own')
        # Once the first one answers again, a third launch hands over to it as usual.
        first.send_signal(signal.SIGCONT)
        self.assert_hands_over()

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
