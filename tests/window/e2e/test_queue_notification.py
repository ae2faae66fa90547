"""The desktop notification at the download queue's end: the real window on a private session
bus with a real notification server (python3-dbusmock), the queue run by the scripted yt-dlp.
A queue that ends while the window is not active is told once, in the page's words; one that
ends in the active window is not; a pause that every item would meet is told too; the notice
goes when the window is back, and a click on it brings the window back. Under GNOME Shell GIO
speaks org.gtk.Notifications instead, and the shell activates the application by its name."""

import os
import re
import shutil
import subprocess
import unittest

import harness
import notification_server
from notification_server import FREEDESKTOP, GTK, NotificationServer
from test_single_instance import APP_ID, PrivateSessionBus

LIMIT = 30.0
ENDED_TITLE = 'اكتملت قائمة التنزيل'
PAUSED_TITLE = 'توقفت قائمة التنزيل'
NO_SPACE = 'لا توجد مساحة كافية في مجلد الحفظ المحدد.'

SUCCEED = [
    {'stdout': '{post_process_line}\n'},
    {'write_file': {'path': '{output:{final_ext}}', 'content': '{final_ext}'}},
    {'stdout': 'TOVRA_FILE|{output:{final_ext}}\n'},
]
FAIL = [{'stderr': 'ERROR: [youtube] bbbbbbbbbb2: Something went wrong\n'}, {'exit': 1}]
DISK_FULL = [{'stderr': 'ERROR: unable to write data: [Errno 28] No space left on device\n'}, {'exit': 1}]


def setUpModule():
    harness.start_module()


def tearDownModule():
    harness.stop_module()


def display_environment():
    return dict(os.environ, DISPLAY=harness.ModuleEnvironment.display.display)


class QueueNotificationTest(unittest.TestCase):

    def setUp(self):
        if not shutil.which('dbus-daemon') or not shutil.which('xdotool') or not shutil.which('xev'):
            self.skipTest('dbus-daemon, xdotool and xev are needed')
        if not notification_server.available():
            self.skipTest('python3-dbusmock is needed')
        self.folder = harness.AppFolder()
        self.addCleanup(self.folder.remove)
        self.bus = PrivateSessionBus(self.folder.root)
        self.addCleanup(self.bus.stop)
        self.output = os.path.join(self.folder.root, 'videos')
        os.mkdir(self.output)

    def start(self, *servers):
        started = [NotificationServer(self.bus, which) for which in servers]
        for server in started:
            self.addCleanup(server.stop)
        base = self.folder.environment
        self.folder.environment = lambda: dict(base(), DBUS_SESSION_BUS_ADDRESS=self.bus.address)
        self.session = harness.start_session(self.folder)
        self.addCleanup(self.session.close)
        harness.wait_until(lambda: self.session.run('return document.readyState') == 'complete', LIMIT, 'the page')
        return started

    # --- the window's focus: without a window manager, X's input focus is the active window

    def window_active(self):
        return self.session.run('return document.hasFocus()')

    def look_elsewhere(self):
        """Another X window takes the focus."""
        log_path = os.path.join(self.folder.root, 'xev.log')
        with open(log_path, 'w', encoding='utf-8') as log:
            other = subprocess.Popen(['xev', '-geometry', '200x100+1000+900'], env=display_environment(), stdout=log,
                                     preexec_fn=harness._end_with_parent)
        self.addCleanup(other.wait)
        self.addCleanup(other.terminate)

        def window_id():
            with open(log_path, encoding='utf-8') as log:
                found = re.search(r'Outer window is (0x[0-9a-f]+)', log.read())
            return found and found.group(1)
        window = harness.wait_until(window_id, LIMIT, 'the other window')
        # Until it is mapped, the focus cannot go to it.
        harness.wait_until(lambda: subprocess.run(
            ['xdotool', 'windowfocus', '--sync', str(int(window, 16))], env=display_environment(),
            capture_output=True, timeout=30).returncode == 0, LIMIT, 'the other window to take the focus')
        harness.wait_until(lambda: not self.window_active(), LIMIT, 'the window to be inactive')

    def look_back(self):
        found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(self.session.pid)],
                               env=display_environment(), capture_output=True, text=True, timeout=30)
        subprocess.run(['xdotool', 'windowfocus', '--sync', found.stdout.split()[0]], env=display_environment(),
                       check=True, timeout=30)
        harness.wait_until(self.window_active, LIMIT, 'the window to be active')

    # --- the queue

    def request(self, video, **extra):
        return dict({'url': f'https://www.youtube.com/watch?v={video}', 'title': f'Talk {video}', 'videoId': video,
                     'quality': 360, 'outputDir': self.output}, **extra)

    def call(self, command, args=None):
        outcome, value = self.session.invoke(command, args or {})
        self.assertEqual(outcome, 'resolved', value)
        return value

    def enqueue(self, *requests):
        return self.call('enqueue_downloads', {'requests': list(requests)})['added']

    def wait_for_queue(self, condition, what):
        return harness.wait_until(lambda: condition(self.call('get_queue')), LIMIT, what)

    def ended(self):
        return self.wait_for_queue(lambda queue: queue['overall']['ended'], 'the queue to end')

    def notices(self, server, count):
        """(title, body) of each Notify once there are `count`, and their raw arguments."""
        calls = harness.wait_until(lambda: (lambda found: found if len(found) >= count else None)(
            server.calls('Notify')), LIMIT, f'{count} notification(s)')
        return [(args[3], args[4]) for args in calls], calls

    def test_an_unseen_end_is_told_once_a_newer_one_replaces_it_and_a_click_brings_the_window_back(self):
        server, = self.start(FREEDESKTOP)
        self.folder.set_scenario({'download': SUCCEED + [{'set_scenario': {'download': FAIL}}]})
        self.look_elsewhere()
        first, second, _third = self.enqueue(self.request('aaaaaaaaaa1'), self.request('bbbbbbbbbb2'),
                                             self.request('cccccccccc3', unavailableReason='private'))
        self.ended()
        told, calls = self.notices(server, 1)
        self.assertEqual(told, [(ENDED_TITLE, 'تم 1، تعذّر 1، تم تخطي 1')])
        app_name, replaces, _icon, _title, _body, actions, hints, _timeout = calls[0]
        self.assertEqual(replaces, 0)
        self.assertEqual(actions[:2], ['default', ''])
        self.assertEqual(hints['desktop-entry'], APP_ID)

        # Changes of an ended queue that leave it ended are not a new end; a retry's end is, and
        # its notice takes the place of the first (the id the server gave it).
        self.assertTrue(self.call('cancel_queue_item', {'id': first}))
        self.assertTrue(self.call('retry_queue_item', {'id': second}))
        self.wait_for_queue(lambda queue: len(queue['items']) == 2 and queue['overall']['ended'], 'the retry to end')
        told, calls = self.notices(server, 2)
        self.assertEqual(told, [(ENDED_TITLE, 'تم 1، تعذّر 1، تم تخطي 1'), (ENDED_TITLE, 'تعذّر 1، تم تخطي 1')])
        self.assertEqual(calls[1][1], 1)

        server.emit('ActionInvoked', 'us', [1, 'default'])
        harness.wait_until(self.window_active, LIMIT, 'the click to bring the window back')

    def test_an_end_in_the_active_window_is_not_told_a_pause_is_and_goes_when_the_window_is_back(self):
        server, = self.start(FREEDESKTOP)
        self.assertTrue(self.window_active())
        self.folder.set_scenario({'download': SUCCEED})
        self.enqueue(self.request('aaaaaaaaaa1'))
        self.ended()

        self.look_elsewhere()
        self.folder.set_scenario({'download': DISK_FULL})
        self.enqueue(self.request('bbbbbbbbbb2'), self.request('cccccccccc3'))
        self.wait_for_queue(lambda queue: queue['pauseReason'], 'the queue to pause itself')
        # The end in the active window came first, on the same connection: it said nothing.
        told, _ = self.notices(server, 1)
        self.assertEqual(told, [(PAUSED_TITLE, NO_SPACE)])

        self.look_back()
        harness.wait_until(lambda: server.calls('CloseNotification'), LIMIT, 'the notice to be taken away')
        self.assertEqual(server.calls('CloseNotification'), [[1]])

    def test_under_gnome_shell_the_notice_goes_to_it_and_its_activation_by_name_brings_the_window_back(self):
        gnome, freedesktop = self.start(GTK, FREEDESKTOP)
        gnome.add_method('AddNotification', 'ssa{sv}')
        gnome.add_method('RemoveNotification', 'ss')
        self.folder.set_scenario({'download': SUCCEED})
        self.look_elsewhere()
        self.enqueue(self.request('aaaaaaaaaa1'), self.request('bbbbbbbbbb2'))
        self.ended()
        added = harness.wait_until(lambda: gnome.calls('AddNotification'), LIMIT, 'the notice for GNOME Shell')
        self.assertEqual(len(added), 1)
        app, notice_id, notice = added[0]
        self.assertEqual((app, notice['title'], notice['body']), (APP_ID, ENDED_TITLE, 'تم 2'))
        self.assertEqual(freedesktop.calls('Notify'), [])

        # What GNOME Shell does on a click: the notice's default action, asked of the application
        # under its name on the bus.
        path = '/' + APP_ID.replace('.', '/')
        gnome.call(APP_ID, path, 'org.freedesktop.Application', 'ActivateAction', 'sava{sv}',
                   [notice['default-action'][len('app.'):], [], {}])
        harness.wait_until(self.window_active, LIMIT, 'the activation to bring the window back')
        harness.wait_until(lambda: gnome.calls('RemoveNotification'), LIMIT, 'the notice to be taken away')
        self.assertEqual(gnome.calls('RemoveNotification'), [[APP_ID, notice_id]])


if __name__ == '__main__':
    unittest.main()
