"""The engine update in the real window: the error card that sends a user with an outdated engine
to the settings, and the settings' update button against a yt-dlp release of our own, signed by
a throw-away key and served on 127.0.0.1 (release_support.py)."""

import json
import os
import time
import unittest

import harness
from flow_support import SETTINGS_BUTTON, VIDEO_URL, FlowFolder, Page, find_in_order, metadata
from release_support import LISTING, Release, ReleaseServer, SigningKey, engine_script, machine_asset, machine_executable

OUTDATED_MESSAGE = 'محرك التحميل يحتاج إلى تحديث. حدّث المحرك من الإعدادات ثم حاول مجددًا.'
UPDATE_BUTTON = 'تحديث محرك التحميل'
UPDATING_BUTTON = 'يتم التحديث…'
UPDATED = 'تم تحديث محرك التحميل بنجاح.'
UPDATE_FAILED = 'تعذر تحديث محرك التحميل.'
UPDATE_UNSAFE = 'تعذر تحديث محرك التحميل بأمان.'
CANCEL_BUTTON = 'إلغاء التحديث'
CANCELLED = 'ألغى المستخدم العملية.'
# What the scripted yt-dlp beside the application answers to --version in the update's tests:
# older than every release they publish, as Debian 12's is, since a release older than the
# engine in use is refused.
BUNDLED_VERSION = '2023.03.04'
RELEASED_VERSION = '2026.11.30'
# Generous bounds on a local download, a gpgv run and a start of the new engine.
DOWNLOAD_LIMIT = 60.0
UPDATE_LIMIT = 60.0


class Module:
    server = None
    trusted = None
    stranger = None


def setUpModule():
    harness.start_module()
    unittest.addModuleCleanup(harness.stop_module)
    Module.trusted = SigningKey('TOVRA release')
    unittest.addModuleCleanup(Module.trusted.stop)
    Module.stranger = SigningKey('Someone else')
    unittest.addModuleCleanup(Module.stranger.stop)
    Module.server = ReleaseServer()
    unittest.addModuleCleanup(Module.server.stop)


def fresh_page(session, page):
    """A freshly loaded page; a download needs the backend's folder, which only the start-up
    status brings."""
    session.navigate('tovra://app/')
    page.wait_for('.main-view .url-form')
    page.wait(f'localStorage.getItem("tovra:downloadDir") === {json.dumps(json.dumps(session.folder.downloads))}',
              'the start-up status')


# --- the error card ----------------------------------------------------------------------

CHALLENGE_FAILED = ('ERROR: [youtube] abc123DEF45: n challenge solving failed: Some formats may be missing. '
                    'Ensure you have a supported JavaScript runtime and challenge solver script distribution '
                    'installed.\n')
# A current yt-dlp only warns about the challenge, then fails for want of the formats it hid.
CHALLENGE_WARNING = 'WARNING: [youtube] abc123DEF45: n challenge solving failed: Some formats may be missing.\n'
NO_FORMAT = 'ERROR: [youtube] abc123DEF45: Requested format is not available. Use --list-formats for a list of ' \
            'available formats\n'

ERROR_CARD = '''
const card = document.querySelector(".error-card");
return {message: card.querySelector("h2").textContent,
        hint: card.querySelector(".error-hint")?.textContent ?? null,
        buttons: [...card.querySelectorAll(":scope > button")].map((b) => [b.className, b.textContent]),
        details: card.querySelector(".error-details pre")?.textContent ?? null};
'''


class OutdatedEngineCardTest(harness.WindowTestCase):

    @classmethod
    def make_folder(cls):
        return FlowFolder()

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.page = Page(cls.session)
        cls.page.accept_notice()

    def test_card_sends_to_the_settings_and_retry_returns_to_the_link(self):
        cases = [
            # name, scenario, whether the download button is pressed, what the details hold
            ('reading the video', {'metadata': [{'stderr': CHALLENGE_FAILED}, {'exit': 1}]}, False,
             CHALLENGE_FAILED),
            ('downloading', {'metadata': metadata(),
                             'download': [{'stderr': CHALLENGE_WARNING}, {'stderr': NO_FORMAT}, {'exit': 1}]}, True,
             CHALLENGE_WARNING),
        ]
        page = self.page
        for name, scenario, download, details in cases:
            with self.subTest(name):
                fresh_page(self.session, page)
                self.folder.set_scenario(scenario)
                page.submit_link()
                if download:
                    page.wait_for('.video-card')
                    page.click('.video-card .primary-button')
                page.wait_for('.error-card', DOWNLOAD_LIMIT)
                card = page.run(ERROR_CARD)
                self.assertEqual({key: card[key] for key in ('message', 'hint', 'buttons')}, {
                    'message': OUTDATED_MESSAGE, 'hint': None,
                    'buttons': [['primary-button', 'تحديث المحرك'], ['secondary-button', 'المحاولة مجددًا']]})
                self.assertIn(details, card['details'])

                page.click('.error-card .primary-button')
                page.wait_for('.panel-view .engine-card')
                self.assertEqual(page.text('.panel-heading h1'), 'الإعدادات')
                self.assertEqual(page.text('.engine-button'), UPDATE_BUTTON)

                # Back on the main view the failure is still there, and retrying keeps the link.
                page.click('.panel-view .back-button')
                page.wait_for('.main-view .error-card')
                page.click('.error-card .secondary-button')
                page.wait_for('.url-form')
                self.assertFalse(page.exists('.error-card'))
                self.assertEqual(page.value('#video-url'), VIDEO_URL)


# --- the update button -------------------------------------------------------------------

class UpdateFolder(FlowFolder):
    """An application folder whose tovra-automation takes the engine from `release`."""

    def __init__(self, release):
        super().__init__()
        self.release_url = release.url
        self.key_file = os.path.join(self.root, 'release-key.asc')
        try:
            release.key.write_public_key(self.key_file)
        except BaseException:
            self.remove()
            raise
        self.engine_folder = os.path.join(self.data_home, 'tovra', 'engine')
        self.engine = os.path.join(self.engine_folder, 'yt-dlp')

    def set_scenario(self, scenario):
        super().set_scenario({'version': [{'stdout': BUNDLED_VERSION + '\n'}], **scenario})

    def environment(self):
        return dict(super().environment(), TOVRA_TEST_RELEASE_URL=self.release_url,
                    TOVRA_TEST_RELEASE_KEY=self.key_file)

    def engine_files(self):
        try:
            return sorted(os.listdir(self.engine_folder))
        except FileNotFoundError:
            return []

    def installed_executable(self):
        """The executable the current record stands for: the one at the top of its folder."""
        with open(self.engine + '.json', encoding='utf-8') as f:
            record = json.load(f)
        if record.get('form') == 'folder':
            return os.path.join(self.engine_folder, record['folder'], machine_executable())
        return self.engine

    def installed_engine(self):
        with open(self.installed_executable(), 'rb') as f:
            return f.read()


ENGINE_CARD = '''
const result = document.querySelector(".engine-card .engine-result");
return {version: document.querySelector(".engine-card .engine-version").textContent,
        button: document.querySelector(".engine-card .engine-button").textContent,
        disabled: document.querySelector(".engine-card .engine-button").disabled,
        result: result ? [result.getAttribute("role"), result.textContent] : null};
'''

# Every distinct state of the engine card, so the short one while the update runs is seen.
ENGINE_CARD_RECORDER = '''
const card = document.querySelector(".engine-card");
const describe = () => { ''' + ENGINE_CARD + ''' };
let last = '';
const record = () => {
  const state = JSON.stringify(describe());
  if (state !== last) { last = state; window.engineCardStates.push(JSON.parse(state)); }
};
window.engineCardStates = [];
new MutationObserver(record).observe(card, {subtree: true, childList: true, characterData: true, attributes: true});
record();
'''


def card_state(version, result=None):
    """The engine card at rest. The result line is no live region (the progress line, its role
    "status", is): it is heard as the description of the button that takes the focus back."""
    return {'version': f'yt-dlp {version}', 'button': UPDATE_BUTTON, 'disabled': False,
            'result': None if result is None else [None, result]}


class UpdateButtonTest(unittest.TestCase):

    def setUp(self):
        self.release = Release(Module.server, self.id().rsplit('.', 1)[-1], Module.trusted)
        self.release.clear()
        self.folder = UpdateFolder(self.release)
        self.session = harness.start_session(self.folder)
        self.page = Page(self.session)
        # The button alone: the automatic update would install the release before it is pressed.
        self.page.wait_for('.consent-card')
        self.page.switch_off_automatic_update()
        self.page.accept_notice()

    def tearDown(self):
        try:
            self.session.close()
        finally:
            self.folder.remove()

    def open_settings(self):
        """The settings of a freshly loaded page, showing the engine the backend runs now."""
        fresh_page(self.session, self.page)
        self.page.click(SETTINGS_BUTTON)
        self.page.wait_for('.panel-view .engine-card')
        self.page.wait('document.querySelector(".engine-version").textContent !== "yt-dlp يتم التحقق…"',
                       'the engine version')
        return self.page.run(ENGINE_CARD)

    def press_update(self):
        """Presses the button; the card's states from the press until the update has answered."""
        page = self.page
        page.run(ENGINE_CARD_RECORDER)
        page.click('.engine-button')
        page.wait('!!document.querySelector(".engine-result") && !document.querySelector(".engine-button").disabled',
                  'the update to answer', UPDATE_LIMIT)
        return page.run('return window.engineCardStates')

    def assert_update_ran(self, states, before, after):
        """The card went from `before` through the running update to `after`, and stayed there."""
        running = {'version': before['version'], 'button': UPDATING_BUTTON, 'disabled': True, 'result': None}
        self.assertEqual(find_in_order(states, lambda s: s == before, lambda s: s == running,
                                       lambda s: s == after)[-1], len(states) - 1, states)

    def test_refused_release_keeps_the_engine_in_use(self):
        asset = machine_asset()
        newer = engine_script('2026.12.01')
        cases = [
            # name, how the release is broken, message
            ('checksum list missing', lambda r: (r.publish(newer), r.behave(LISTING, {'status': 404})),
             UPDATE_FAILED),
            ('asset missing', lambda r: (r.publish(newer), r.behave(asset, {'status': 404})), UPDATE_FAILED),
            ('list signed by another key', lambda r: r.publish(newer, signer=Module.stranger), UPDATE_UNSAFE),
            ('asset other than the one listed', lambda r: r.publish(newer, listed=engine_script('2026.12.02')),
             UPDATE_UNSAFE),
            ('asset that gives no release version', lambda r: r.publish(b'#!/bin/sh\necho yt-dlp\n'),
             UPDATE_UNSAFE),
        ]
        for name, prepare, message in cases:
            with self.subTest(name):
                prepare(self.release)
                before = self.open_settings()
                self.assertEqual(before, card_state(BUNDLED_VERSION))
                states = self.press_update()
                self.assert_update_ran(states, before, card_state(BUNDLED_VERSION, message))
                # Nothing of the refused download stays behind, and the next start still runs the
                # engine beside the application.
                self.assertEqual(self.folder.engine_files(), [])
                self.assertEqual(self.open_settings(), card_state(BUNDLED_VERSION))

    def test_release_is_installed_and_a_later_refused_one_keeps_it(self):
        engine = engine_script(RELEASED_VERSION)
        self.release.publish(engine)
        before = self.open_settings()
        self.assertEqual(before, card_state(BUNDLED_VERSION))
        states = self.press_update()
        self.assert_update_ran(states, before, card_state(RELEASED_VERSION, UPDATED))
        self.assertEqual(self.folder.installed_engine(), engine)
        self.assertTrue(os.access(self.folder.installed_executable(), os.X_OK))
        with open(self.folder.engine + '.json', encoding='utf-8') as f:
            self.assertEqual(json.load(f)['version'], RELEASED_VERSION)
        # A new page asks the backend afresh: the installed engine is the one in use.
        installed = self.open_settings()
        self.assertEqual(installed, card_state(RELEASED_VERSION))

        self.release.publish(engine_script('2026.12.01'), signer=Module.stranger)
        states = self.press_update()
        self.assert_update_ran(states, installed, card_state(RELEASED_VERSION, UPDATE_UNSAFE))
        self.assertEqual(self.folder.installed_engine(), engine)
        self.assertEqual(self.open_settings(), card_state(RELEASED_VERSION))

    def asked_for(self, name):
        try:
            with open(os.path.join(Module.server.root, 'requests.log'), encoding='utf-8') as log:
                return f'/{self.release.name}/{name}' in log.read().splitlines()
        except FileNotFoundError:
            return False

    def test_a_running_update_is_cancelled_from_its_card(self):
        asset = machine_asset()
        self.release.publish(engine_script(RELEASED_VERSION))
        # The asset stalls: only the cancel ends the update before the stall timeout.
        self.release.behave(asset, {'stall_after': 10})
        before = self.open_settings()
        page = self.page
        self.assertFalse(page.exists('.engine-cancel-button'))
        page.click('.engine-button')
        page.wait_for('.engine-cancel-button')
        self.assertEqual(page.text('.engine-cancel-button'), CANCEL_BUTTON)
        page.wait('document.activeElement === document.querySelector(".engine-cancel-button")',
                  'the focus on the cancel button')
        deadline = time.monotonic() + DOWNLOAD_LIMIT
        while not self.asked_for(asset) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(self.asked_for(asset))

        page.click('.engine-cancel-button')
        page.wait('!document.querySelector(".engine-button").disabled', 'the update to end', UPDATE_LIMIT)
        self.assertEqual(page.run(ENGINE_CARD), card_state(BUNDLED_VERSION, CANCELLED))
        self.assertFalse(page.exists('.engine-cancel-button'))
        self.assertTrue(page.run('return document.activeElement === document.querySelector(".engine-button")'))
        # Its partial download went with it, and the engine in use is the one it was.
        self.assertEqual(self.folder.engine_files(), [])
        self.assertEqual(self.open_settings(), before)


if __name__ == '__main__':
    unittest.main()
