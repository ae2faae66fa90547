"""The accessibility tree a screen reader (Orca) reads, over AT-SPI on a private D-Bus bus: the
texts WebKitGTK used to leave out of it are there with their roles, the disclosures are buttons
that say whether they are open, and a change of state reaches AT-SPI as a focus event on the new
content. Needs at-spi2-core, python3-pyatspi and dbus-daemon."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

import harness
from flow_support import (SETTINGS_BUTTON, SYSTEM_PYTHON, UI_LIMIT, FlowFolder, Page, metadata, progress_line)

PROBE = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'atspi_probe.py')
VIDEO = metadata(title='Fake video', duration=125, filesize_approx=5000000)
PROGRESS = [{'write_file': {'path': '{output:f137.mp4.part}', 'content': 'partial'}},
            {'stdout': progress_line(' 45.6%', '  10.00MiB', '  21.93MiB', '   2.50MiB/s', '00:05', 'avc1')},
            {'sleep': 120}]
PRIVATE = "ERROR: [youtube] abc123DEF45: Private video. Sign in if you've been granted access\n"


class Bus:
    def __init__(self):
        # The accessibility bus it starts on demand puts its socket in the runtime folder, or else
        # in the user's cache folder, which every other test's bus (and the user's own) shares:
        # the first of them to end would take the socket away from the others.
        self.runtime_dir = tempfile.mkdtemp(prefix='tovra-bus-')
        self.process = subprocess.Popen(['dbus-daemon', '--session', '--nofork', '--print-address=1'],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                        env=dict(os.environ, XDG_RUNTIME_DIR=self.runtime_dir),
                                        preexec_fn=harness._end_with_parent)
        self.address = self.process.stdout.readline().strip()
        if not self.address:
            raise RuntimeError('dbus-daemon did not start')
        self.environment = {key: value for key, value in os.environ.items() if key != 'NO_AT_BRIDGE'}
        self.environment.update(DBUS_SESSION_BUS_ADDRESS=self.address, GSETTINGS_BACKEND='memory',
                                DISPLAY=harness.ModuleEnvironment.display.display)

    def stop(self):
        # The AT-SPI bus launcher and registry it started on demand end with it.
        self.process.terminate()
        self.process.wait()
        self.process.stdout.close()
        shutil.rmtree(self.runtime_dir, ignore_errors=True)


def setUpModule():
    harness.start_module()


def tearDownModule():
    harness.stop_module()


def probe_available():
    if not shutil.which('dbus-daemon') or not os.access(SYSTEM_PYTHON, os.X_OK):
        return False
    return subprocess.run([SYSTEM_PYTHON, '-c', 'import pyatspi'], capture_output=True).returncode == 0


class AccessibilityTreeTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if not probe_available():
            raise unittest.SkipTest('no dbus-daemon or python3-pyatspi')
        cls.bus = Bus()
        try:
            cls.folder = FlowFolder({'metadata': VIDEO})
            cls.session = harness.start_session(cls.folder, cls.bus.address)
        except BaseException:
            cls.bus.stop()
            raise
        cls.page = Page(cls.session)
        cls.page.accept_notice()

    @classmethod
    def tearDownClass(cls):
        try:
            cls.session.close()
        finally:
            cls.folder.remove()
            cls.bus.stop()

    def tree(self):
        done = subprocess.run([SYSTEM_PYTHON, PROBE, 'tree'], env=self.bus.environment, capture_output=True,
                              text=True, timeout=UI_LIMIT)
        if done.returncode != 0:
            # Not an AssertionError: the waits below would take it for a node not there yet.
            raise RuntimeError(f'the AT-SPI probe ended with {done.returncode}: {done.stderr.strip()}')
        return json.loads(done.stdout)

    def assert_in_tree(self, wanted, what):
        """Each (role, text) is a node of that role whose name or text holds the text; the tree is
        read again until all are there, since WebKit publishes a change a moment after it."""
        missing = []

        def complete():
            nodes = self.tree()
            missing[:] = [(role, text) for role, text in wanted
                          if not any(node['role'] == role and (text in node['name'] or text in (node['text'] or ''))
                                     for node in nodes)]
            return not missing

        try:
            harness.wait_until(complete, 10, what)
        except AssertionError:
            raise AssertionError(f'{what}: not in the accessibility tree: {missing}') from None

    def test_texts_and_disclosures_reach_the_tree(self):
        page = self.page
        self.assert_in_tree([('paragraph', 'توفرا'), ('entry', 'رابط الفيديو')], 'the top bar and the link field')

        page.open_preview()
        # The figures in the words the screen reader says, and each choice with its place.
        self.assert_in_tree([('heading', 'Fake video'), ('paragraph', 'دقيقتان و5 ثوانٍ'),
                             ('paragraph', '4.8 ميغابايت'), ('paragraph', '720 بكسل'),
                             ('radio button', '720 بكسل، 4.8 ميغابايت، 2 من 3'), ('radio button', '3 من 3')],
                            'the preview')
        self.assertFalse([node for node in self.tree() if node['role'] == 'paragraph'
                          and any(short in (node['text'] or '') for short in ('2:05', '4.8 MB', '720p'))],
                         'a figure in its short form')

        self.folder.set_scenario({'metadata': VIDEO, 'download': PROGRESS})
        page.click('.video-card .primary-button')
        page.wait_for('.progress-card', UI_LIMIT)
        self.assert_in_tree([('heading', 'يتم تحميل الفيديو'), ('paragraph', '42%'), ('progress bar', 'تقدم التحميل')],
                            'the progress card')
        page.click('.progress-card .danger-button')
        page.wait_for('.url-form')

        self.folder.set_scenario({'metadata': [{'stderr': PRIVATE}, {'exit': 1}]})
        page.submit_link()
        page.wait_for('.error-card')
        # The card is in the page a moment before it is in the tree.
        toggles = harness.wait_until(lambda: [node for node in self.tree() if node['name'] == 'التفاصيل التقنية'],
                                     10, 'the details toggle')
        self.assertEqual([(n['role'], n['expandable'], n['expanded']) for n in toggles][:1],
                         [('push button', True, False)])
        page.click('.error-details .disclosure-toggle')
        harness.wait_until(lambda: any(n['name'] == 'التفاصيل التقنية' and n['expanded'] for n in self.tree()),
                           10, 'the details toggle to say it is open')
        page.click('.error-card .primary-button')
        page.wait_for('.url-form')

        page.click(SETTINGS_BUTTON)
        page.wait('document.querySelector(".engine-version").textContent === "yt-dlp 2099.01.01"', 'the engine version')
        self.assert_in_tree([('paragraph', 'محرك التحميل'), ('paragraph', 'yt-dlp 2099.01.01'),
                             ('push button', 'سياسة الخصوصية المحلية')], 'the settings')
        # The update button is a sibling of the engine's lines, in no box of its own: the web view
        # reports such a box removed before the button in it, and Orca 48, handling the removal of
        # its focus while that is still alive, took the next button as its focus without a word.
        nodes = self.tree()
        depth = {(node['role'], node['name'] or node['text']): node['depth'] for node in nodes}
        self.assertEqual(depth.get(('push button', 'تحديث محرك التحميل')), depth.get(('paragraph', 'محرك التحميل')),
                         'the update button beside the engine line')
        page.click('.panel-view .back-button')
        page.wait_for('.main-view')

        self.folder.set_scenario({'metadata': VIDEO, 'download': [PROGRESS[0], {'sleep': 120}]})
        page.open_preview()
        page.click('.video-card .primary-button')
        page.wait_for('.preparing-card', UI_LIMIT)
        self.assert_in_tree([('paragraph', 'تقدم التجهيز')], 'the preparing card')
        page.click('.preparing-card .danger-button')
        page.wait_for('.url-form')

        page.click('.topbar .icon-button[aria-label="حول التطبيق"]')
        self.assert_in_tree([('paragraph', 'TOVRA v')], 'the about view')
        page.click('.about-view .back-button')
        page.wait_for('.main-view')

    def test_a_change_of_state_reaches_assistive_technology_as_focus(self):
        page = self.page
        self.folder.set_scenario({'metadata': VIDEO})
        listener = subprocess.Popen([SYSTEM_PYTHON, PROBE, 'focus', '40'], env=self.bus.environment,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            self.assertEqual(listener.stdout.readline().strip(), 'ready')
            page.submit_link()
            page.wait_for('.video-card')
            events = []
            for line in listener.stdout:
                events.append(json.loads(line))
                if events[-1]['name'] == 'Fake video':
                    break
            # The card itself, named by its heading: a focused heading is not read by Orca 43.
            self.assertIn(('article', 'Fake video'), [(e['role'], e['name']) for e in events], events)
        finally:
            listener.terminate()
            listener.wait()
            listener.stdout.close()
            page.click('.video-card .secondary-button')
            page.wait_for('.url-form')


if __name__ == '__main__':
    unittest.main()
