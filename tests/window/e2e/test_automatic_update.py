"""The engine's automatic update in the real window, against a yt-dlp release of our own served
on 127.0.0.1 (release_support.py): the first start's preparation, the daily check counted in the
server's log, the setting that switches it off, a link read or a download meanwhile, rollbacks
and a first start without the release server."""

import json
import os
import time
import unittest

import harness
from flow_support import SETTINGS_BUTTON, Page, metadata
from release_support import Release, ReleaseServer, SigningKey, engine_script
from test_engine_update import BUNDLED_VERSION, UPDATE_LIMIT, UPDATE_UNSAFE, UpdateFolder

PREPARING = 'يتم تجهيز محرك التحميل…'
INSTALLED = 'تم تحديث محرك التحميل إلى '
OFFLINE_CAUSE = 'لا يوجد اتصال بخادم الإصدارات'
UNSAFE_CAUSE = 'لم يجتز الإصدار المنشور التحقق'

# Every text the engine line shows, so a short preparation is seen too.
LINE_RECORDER = '''
window.engineLines = [];
const record = () => {
  const line = document.querySelector(".engine-line");
  const text = line ? line.textContent : null;
  if (window.engineLines[window.engineLines.length - 1] !== text) window.engineLines.push(text);
};
new MutationObserver(record).observe(document.body, {subtree: true, childList: true, characterData: true});
record();
'''


class Module:
    server = None
    trusted = None


def setUpModule():
    harness.start_module()
    unittest.addModuleCleanup(harness.stop_module)
    Module.trusted = SigningKey('TOVRA release')
    unittest.addModuleCleanup(Module.trusted.stop)
    Module.server = ReleaseServer()
    unittest.addModuleCleanup(Module.server.stop)


def relaying_engine(version, folder, delay=0):
    """A released engine that answers --version itself (after `delay` seconds) and hands every
    other run to the scripted yt-dlp beside the application, noting in engine-runs.log that it ran."""
    marker = os.path.join(folder.root, 'engine-runs.log')
    return (f'#!/bin/sh\nif [ "$2" = --version ]; then sleep {delay}; echo {version}; exit 0; fi\n'
            f'echo {version} >> "{marker}"\nexec "{folder.app_dir}/yt-dlp" "$@"\n').encode()


class AutomaticUpdateTest(unittest.TestCase):

    def setUp(self):
        self.release = Release(Module.server, self.id().rsplit('.', 1)[-1], Module.trusted)
        self.release.clear()
        self.folder = UpdateFolder(self.release)
        self.marker = os.path.join(self.folder.root, 'engine-runs.log')
        self.session = None

    def tearDown(self):
        try:
            if self.session:
                self.session.close()
        finally:
            self.folder.remove()

    # --- helpers ---------------------------------------------------------------------------

    def requests(self):
        try:
            with open(os.path.join(Module.server.root, 'requests.log'), encoding='utf-8') as log:
                return [line.strip() for line in log if line.startswith(f'/{self.release.name}/')]
        except FileNotFoundError:
            return []

    def start(self, automatic=True, accept=True):
        """A new run of the application on the same profile; the line recorder runs from the start."""
        if self.session:
            self.session.close()
        self.session = harness.start_session(self.folder)
        self.page = Page(self.session)
        self.page.wait_for('.app-shell')
        if not automatic:
            self.page.switch_off_automatic_update()
        self.page.run(LINE_RECORDER)
        if accept and self.page.exists('.consent-card'):
            self.page.accept_notice()

    def wait_line(self, text, limit=UPDATE_LIMIT):
        self.page.wait(f'(document.querySelector(".engine-line")?.textContent ?? "").includes({json.dumps(text)})',
                       f'the engine line to say {text}', limit)

    def lines(self):
        return self.page.run('return window.engineLines')

    def record(self):
        with open(self.folder.engine + '.json', encoding='utf-8') as f:
            return json.load(f)

    def make_stale(self):
        record = self.record()
        record['checked_at'] = '2000-01-01T00:00:00Z'
        with open(self.folder.engine + '.json', 'w', encoding='utf-8') as f:
            json.dump(record, f)

    def settled_version(self):
        self.page.click(SETTINGS_BUTTON)
        self.page.wait('!document.querySelector(".engine-version").textContent.includes("يتم التحقق")',
                       'the engine version')
        version = self.page.text('.engine-version')
        self.page.click(SETTINGS_BUTTON)
        return version

    # --- tests -----------------------------------------------------------------------------

    def test_first_start_prepares_then_a_day_passes_before_the_next_check(self):
        engine = engine_script('2026.11.30') + b'#' * 3_000_000 + b'\n'
        self.release.publish(engine)
        self.start(accept=False)
        self.assertEqual(self.requests(), [], 'nothing is fetched before the notice is accepted')
        self.page.accept_notice()
        self.wait_line(INSTALLED + '2026.11.30')
        self.assertIn(PREPARING, [line[:len(PREPARING)] for line in self.lines() if line])
        self.assertEqual(self.folder.installed_engine(), engine)
        self.assertIn('checked_at', self.record())
        self.assertEqual(self.settled_version(), 'yt-dlp 2026.11.30')
        asked = len(self.requests())

        # A second start within the day asks nothing.
        self.start()
        self.assertEqual(self.settled_version(), 'yt-dlp 2026.11.30')
        time.sleep(1)
        self.assertEqual(len(self.requests()), asked)

        # Stale, with the same release: only the list is read again.
        self.make_stale()
        self.start()
        harness.wait_until(lambda: 'checked_at' in self.record() and self.record()['checked_at'] != '2000-01-01T00:00:00Z',
                           UPDATE_LIMIT, 'the check to be noted')
        self.assertEqual([path.rsplit('/', 1)[-1] for path in self.requests()[asked:]],
                         ['SHA2-256SUMS', 'SHA2-256SUMS.sig'])

        # Stale, with a newer release: it is installed.
        self.release.publish(engine_script('2026.12.24'))
        self.make_stale()
        self.start()
        self.wait_line(INSTALLED + '2026.12.24')
        self.assertEqual(self.folder.installed_engine(), engine_script('2026.12.24'))

    def test_switched_off_makes_no_request_over_a_whole_run(self):
        self.release.publish(engine_script('2026.11.30'))
        self.start(automatic=False)
        self.folder.set_scenario({'metadata': metadata()})
        self.page.submit_link()
        self.page.wait_for('.video-card')
        self.session.navigate('tovra://app/')
        self.page.wait_for('.main-view')
        time.sleep(1)
        self.assertEqual(self.requests(), [])
        self.assertEqual(self.folder.engine_files(), [])

    def test_a_link_read_during_the_preparation_runs_with_the_new_engine(self):
        self.folder.set_scenario({'metadata': metadata()})
        self.release.publish(relaying_engine('2026.11.30', self.folder, delay=3))
        self.start(accept=False)
        self.page.accept_notice()
        self.page.submit_link()
        self.page.wait_for('.video-card', UPDATE_LIMIT)
        self.assertFalse(self.page.exists('.error-card'))
        self.assertIn(PREPARING, [line[:len(PREPARING)] for line in self.lines() if line])
        with open(self.marker, encoding='utf-8') as f:
            self.assertEqual(f.read().split(), ['2026.11.30'])

    def test_a_release_found_during_a_download_is_installed_after_it(self):
        self.release.publish(relaying_engine('2026.11.30', self.folder))
        self.start()
        self.wait_line(INSTALLED + '2026.11.30')
        gate = os.path.join(self.folder.root, 'gate')
        self.folder.set_scenario({'metadata': metadata(),
                                  'download': [{'wait_for_file': {'path': gate, 'seconds': 60}}, {'exit': 1}]})
        self.page.submit_link()
        self.page.wait_for('.video-card')
        self.page.click('.video-card .primary-button')
        self.page.wait_for('.preparing-card, .progress-card')
        self.release.publish(relaying_engine('2026.12.24', self.folder))
        self.make_stale()
        # The page's check waits for the download; nothing is fetched meanwhile.
        asked = len(self.requests())
        time.sleep(1)
        self.assertEqual(len(self.requests()), asked)
        self.assertEqual(self.folder.installed_engine(), relaying_engine('2026.11.30', self.folder))
        open(gate, 'w').close()
        self.page.wait_for('.error-card', UPDATE_LIMIT)
        self.wait_line(INSTALLED + '2026.12.24')
        with open(self.marker, encoding='utf-8') as f:
            runs = f.read().split()
        self.assertEqual(runs[-2:], ['2026.11.30', '2026.11.30'], 'the query and the download ran with the old engine')

    def test_rollbacks_are_refused_on_both_paths(self):
        current = engine_script('2026.11.30')
        self.release.publish(current)
        self.start()
        self.wait_line(INSTALLED + '2026.11.30')
        for name, rolled_back in [('older', engine_script('2026.10.01')),
                                  ('same version, other hash', current + b'# rebuilt\n')]:
            with self.subTest(name):
                self.release.publish(rolled_back)
                self.make_stale()
                self.start()
                self.wait_line(UNSAFE_CAUSE)
                self.assertEqual(self.folder.installed_engine(), current)
                self.page.click(SETTINGS_BUTTON)
                self.page.click('.engine-button')
                self.page.wait('!!document.querySelector(".engine-result:not(.engine-progress)")', 'the update to answer',
                               UPDATE_LIMIT)
                self.assertEqual(self.page.text('.engine-result:not(.engine-progress)'), UPDATE_UNSAFE)
                self.assertEqual(self.folder.installed_engine(), current)
                self.assertEqual(self.page.text('.engine-version'), 'yt-dlp 2026.11.30')

    def test_offline_first_start_says_so_once_and_keeps_the_bundled_engine(self):
        self.folder.release_url = 'http://127.0.0.1:9/'
        self.start()
        self.wait_line(OFFLINE_CAUSE)
        self.assertEqual(self.page.texts('.engine-line .engine-line-retry'), ['إعادة المحاولة'])
        self.assertEqual(self.settled_version(), f'yt-dlp {BUNDLED_VERSION}')
        self.assertEqual(self.folder.engine_files(), [])


if __name__ == '__main__':
    unittest.main()
