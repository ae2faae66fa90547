"""Signing in through the user's browser, in the real window with the scripted yt-dlp: the setting
lists only the browsers whose profile folder exists in this home, the choice survives a restart
and goes to yt-dlp right before the link, and the sign-in and bot-check error cards lead to it."""

import json
import os
import unittest

import harness
from flow_support import SETTINGS_BUTTON, VIDEO_URL, FlowFolder, Page, metadata, wait_for_value

SIGN_IN = 'استخدام تسجيل الدخول من المتصفح'
SIGN_IN_MESSAGE = 'يتطلب هذا الفيديو تسجيل الدخول أو تحققًا غير مدعوم.'
BOT_CHECK_MESSAGE = 'توقف YouTube وطلب التحقق من المستخدم.'
CHOICE = '#sign-in-browser'


def setUpModule():
    harness.start_module()


def tearDownModule():
    harness.stop_module()


def failing(stderr):
    return [{'stderr': stderr}, {'exit': 1}]


class HomeFolder(FlowFolder):
    """A FlowFolder whose home holds a Firefox and a Chromium profile folder and nothing else."""

    def __init__(self, scenario):
        super().__init__(scenario)
        self.home = os.path.join(self.root, 'home')
        os.makedirs(os.path.join(self.home, '.mozilla', 'firefox'))
        # Chromium's folder lies in the configuration folder this run's XDG_CONFIG_HOME names.
        os.makedirs(os.path.join(self.config_home, 'chromium'))

    def environment(self):
        return dict(super().environment(), HOME=self.home)


class SignInTest(unittest.TestCase):

    def start(self):
        self.session = harness.start_session(self.folder)
        self.page = Page(self.session)

    def setUp(self):
        self.folder = HomeFolder({'metadata': failing(
            "ERROR: [youtube] abc123DEF45: Sign in to confirm your age. This video may be inappropriate\n")})
        self.start()

    def tearDown(self):
        try:
            self.session.close()
        finally:
            self.folder.remove()

    def offered(self):
        return self.page.run(f'return [...document.querySelectorAll("{CHOICE} input")].map((o) => o.value)')

    def chosen(self):
        return self.page.run(f'return document.querySelector("{CHOICE} input:checked").value')

    def test_error_card_leads_to_the_choice_which_survives_a_restart(self):
        page = self.page
        page.accept_notice()
        page.wait_until_started()
        page.submit_link()
        page.wait_for('.error-card')
        self.assertEqual(page.text('.error-card h2'), SIGN_IN_MESSAGE)

        # Two clicks: the card's way out, then the browser.
        page.click('.error-card .primary-button')
        page.wait_for('.panel-view')
        page.wait(f'document.activeElement === document.querySelector("{CHOICE} input:checked")',
                  'the focus on the choice')
        self.assertEqual(self.offered(), ['', 'firefox', 'chromium'])
        self.assertEqual(self.chosen(), '')
        page.click(f'{CHOICE} input[value="firefox"]')
        wait_for_value(lambda: page.storage().get('tovra:signInBrowser'), json.dumps('firefox'),
                       'the choice to be stored')

        # The retried lookup carries the browser, right before the link.
        self.folder.set_scenario({'metadata': metadata()})
        page.click('.panel-view .back-button')
        page.click('.error-card .secondary-button')
        page.submit_link()
        page.wait_for('.video-card')
        lookup = [run for run in self.folder.tool_runs() if '--dump-single-json' in run][-1]
        self.assertEqual(lookup[-3:], ['--cookies-from-browser', 'firefox', VIDEO_URL])

        # After a restart the choice is still there, and a bot check names the browser used.
        self.session.close()
        self.folder.set_scenario({'metadata': failing("ERROR: [youtube] x: Please confirm you're not a bot\n")})
        self.start()
        page = self.page
        page.wait_for('.main-view .url-form')
        page.click(SETTINGS_BUTTON)
        page.wait(f'document.querySelectorAll("{CHOICE} input").length === 3', 'the browsers')
        self.assertEqual(self.chosen(), 'firefox')
        page.click('.panel-view .back-button')
        page.submit_link()
        page.wait_for('.error-card')
        self.assertEqual(page.text('.error-card h2'), BOT_CHECK_MESSAGE)
        self.assertIn('Firefox', page.text('.error-card .sign-in-used'))
        self.assertEqual(page.text('.error-card .primary-button'), SIGN_IN)


if __name__ == '__main__':
    unittest.main()
