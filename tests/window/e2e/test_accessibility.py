"""The page as assistive technology and a person with low vision meet it, in the real window with
the scripted yt-dlp, in the light and in the dark look: axe-core finds no violation in any state,
every text run holds 4.5:1 against the pixels behind it (gradients included) and the focus ring
3:1, no visible text is under 12 px, the focus lands on the new content after every change of
state and never falls to the body, and a link without a scheme gets the backend's Arabic answer."""

import json
import unittest

import harness
from a11y_support import (RING_CONTRAST, axe_available, focused, low_contrast_texts, prefer_dark, ring_contrast,
                          run_axe, small_texts)
from flow_support import (ABOUT_BUTTON, FINISH, SETTINGS_BUTTON, UI_LIMIT, FlowFolder, Keyboard, Page, metadata,
                          progress_line, wait_for_value)

DOWNLOAD_LIMIT = 60.0
PRIVATE = "ERROR: [youtube] abc123DEF45: Private video. Sign in if you've been granted access\n"
OUTDATED = 'ERROR: [youtube] abc123DEF45: No supported JavaScript runtime could be found\n'
# With subtitle tracks, so that the preview shows its subtitle list.
VIDEO = metadata(title='رحلة إلى AlUla — Part 2 | 4K', channel='قناة TOVRA', duration=7325,
                 filesize_approx=1610612736, thumbnail=None,
                 subtitles={'en': [{'ext': 'vtt', 'name': 'English'}]},
                 automatic_captions={'ar': [{'ext': 'vtt', 'name': 'Arabic'}]})
# A file without its cover: the success card says so in a line of its own.
WITHOUT_COVER = FINISH + [{'stdout': 'TOVRA_COVER|NA\n'}]
WAITING = {'write_file': {'path': '{output:f137.mp4.part}', 'content': 'partial'}}
PROGRESS = [WAITING, {'stdout': progress_line(' 45.6%', '  10.00MiB', '  21.93MiB', '   2.50MiB/s', '00:05', 'avc1')},
            {'sleep': 120}]
HEADLINE = 'حوّل مقطع يوتيوب إلى فيديو MP4'
SCHEMELESS_MESSAGE = 'الرابط غير صحيح. استخدم رابط YouTube كاملًا.'


def expect_focus(page, wanted, what=''):
    """Waits for the focus to land, as (tag, text), an element id or a predicate; a page moves it
    right after its next redraw. A card is named by its heading, and that name is its text here.
    Fails with where it is, None meaning the body."""
    if isinstance(wanted, str):
        test = lambda where: where is not None and where['id'] == wanted  # noqa: E731
    elif callable(wanted):
        test = lambda where: where is not None and wanted(where)  # noqa: E731
    else:
        test = lambda where: where is not None and (where['tag'], where['name'] or where['text']) == wanted  # noqa: E731
    last = []

    def landed():
        last[:] = [focused(page)]
        return test(last[0])

    try:
        harness.wait_until(landed, 5, 'the focus')
    except AssertionError:
        raise AssertionError(f'{what}: the focus is on {last[0]!r}, not {wanted!r}') from None


def on_error_card(message):
    """The error card itself, named by its message and then its hints."""
    return lambda where: where['tag'] == 'section' and where['name'].startswith(f'{message} ')


def setUpModule():
    harness.start_module()


def tearDownModule():
    harness.stop_module()


class EveryStateBase:
    """Walks every state once, checking each as it comes; the subclasses pick the look."""

    dark = False

    @classmethod
    def setUpClass(cls):
        if not axe_available():
            raise unittest.SkipTest('axe-core is not installed in page/node_modules')
        cls.folder = FlowFolder({'metadata': VIDEO})
        if cls.dark:
            prefer_dark(cls.folder)
        cls.session = harness.start_session(cls.folder)
        cls.page = Page(cls.session)

    @classmethod
    def tearDownClass(cls):
        try:
            cls.session.close()
        finally:
            cls.folder.remove()

    def check_state(self, name, focus):
        """axe, pixels, sizes and focus for the state on screen; focus is (tag, text) or a predicate."""
        page = self.page
        with self.subTest(name, check='focus'):
            expect_focus(page, focus)
        page.wait_for_animations()
        with self.subTest(name, check='axe'):
            self.assertEqual(run_axe(page)['violations'], [])
        with self.subTest(name, check='text size'):
            self.assertEqual(small_texts(page), [])
        with self.subTest(name, check='contrast'):
            self.assertEqual(low_contrast_texts(page), [])

    def download_until(self, card, steps):
        self.folder.set_scenario({'metadata': VIDEO, 'download': steps})
        self.page.open_preview()
        self.page.click('.video-card .primary-button')
        self.page.wait_for(card, DOWNLOAD_LIMIT)

    def test_every_state(self):
        page = self.page
        self.assertEqual(page.run('return matchMedia("(prefers-color-scheme: dark)").matches'), self.dark)
        page.wait_for('.consent-card')
        self.check_state('notice', ('button', 'أوافق وأتابع'))
        page.accept_notice()
        stored = json.dumps(json.dumps(self.folder.downloads))
        page.wait(f'localStorage.getItem("tovra:downloadDir") === {stored}', 'the start-up status')
        self.check_state('idle', ('input', ''))

        self.folder.set_scenario({'metadata': [{'sleep': 120}]})
        page.submit_link()
        page.wait_for('.url-form .spinner')
        self.check_state('fetching', ('article', 'جلب بيانات الفيديو'))
        self.session.navigate('tovra://app/')
        page.wait_for('.main-view .url-form')
        self.folder.set_scenario({'metadata': VIDEO})

        page.open_preview()
        self.check_state('preview', ('article', 'رحلة إلى AlUla — Part 2 | 4K'))
        page.click('.video-card .secondary-button')
        expect_focus(page, 'video-url', 'after a new link')

        self.download_until('.preparing-card', [WAITING, {'sleep': 120}])
        self.check_state('preparing', ('article', 'يتم تجهيز الفيديو للتحميل نتحقق من المسارات ونختار أفضل جودة متاحة حتى 720 بكسل.'))
        page.click('.preparing-card .danger-button')
        page.wait_for('.url-form')
        # The cancel is said by its note, which Tab leaves for the field.
        self.check_state('cancelled', ('article', 'تم إلغاء التنزيل.'))

        self.download_until('.progress-card', PROGRESS)
        self.check_state('progress', ('article', 'يتم تحميل الفيديو'))
        page.click('.progress-card .danger-button')
        page.wait_for('.url-form')

        self.download_until('.success-card', WITHOUT_COVER)
        page.wait_for('.success-card .missing-extras')
        page.click('.success-card .full-path .disclosure-toggle')
        self.check_state('success', lambda where: where['tag'] == 'button' and where['text'] == 'المسار الكامل')
        page.click('.success-card .text-button')
        page.wait_for('.url-form')
        expect_focus(page, 'video-url', 'after another video')

        self.folder.set_scenario({'metadata': [{'stderr': PRIVATE}, {'exit': 1}]})
        page.submit_link()
        page.wait_for('.error-card')
        expect_focus(page, on_error_card(page.text('.error-card h2')),
                     'on the error card')
        page.click('.error-details .disclosure-toggle')
        self.assertEqual(page.attribute('.error-details .disclosure-toggle', 'aria-expanded'), 'true')
        self.check_state('error', ('button', 'التفاصيل التقنية'))
        page.click('.error-card .primary-button')
        page.wait_for('.url-form')
        expect_focus(page, 'video-url', 'after a retry')

        page.click(SETTINGS_BUTTON)
        wait_for_value(lambda: page.text('.engine-version'), 'yt-dlp 2099.01.01', 'the engine version')
        expect_focus(page, ('article', 'الإعدادات'), 'in the settings')
        page.click('.privacy-card .disclosure-toggle')
        self.check_state('settings', ('button', 'سياسة الخصوصية المحلية'))
        page.click('.panel-view .back-button')
        page.wait_for('.main-view')
        expect_focus(page, lambda where: where['label'] == 'الإعدادات', 'back on the button that opened the view')

        page.click(ABOUT_BUTTON)
        page.wait_for('.about-view')
        self.check_state('about', ('article', 'TOVRA | توفرا'))
        page.click('.about-view .back-button')
        page.wait_for('.main-view', UI_LIMIT)
        expect_focus(page, lambda where: where['label'] == 'حول التطبيق', 'back from about')

    def test_outdated_engine_card_lands_on_the_update_button(self):
        page = self.page
        if page.exists('.consent-card'):
            page.accept_notice()
        self.folder.set_scenario({'metadata': [{'stderr': OUTDATED}, {'exit': 1}]})
        page.submit_link()
        page.wait_for('.error-card')
        page.click('.error-card .primary-button')
        page.wait_for('.engine-card')
        expect_focus(page, ('button', 'تحديث محرك التحميل'), 'from the outdated-engine card')
        self.folder.set_scenario({'metadata': VIDEO})
        page.click('.panel-view .back-button')
        page.wait_for('.main-view')


class LightTest(EveryStateBase, unittest.TestCase):
    dark = False


class DarkTest(EveryStateBase, unittest.TestCase):
    dark = True


class KeyboardWindow:
    """The application past its notice with the scripted engine's `scenario`, in the dark look
    when `dark`, and a keyboard, for the whole class."""

    scenario = {'metadata': VIDEO}
    dark = False

    @classmethod
    def setUpClass(cls):
        cls.folder = FlowFolder(cls.scenario)
        if cls.dark:
            prefer_dark(cls.folder)
        cls.session = harness.start_session(cls.folder)
        cls.page = Page(cls.session)
        cls.page.accept_notice()
        cls.keyboard = Keyboard()

    @classmethod
    def tearDownClass(cls):
        cls.keyboard.close()
        try:
            cls.session.close()
        finally:
            cls.folder.remove()


class KeyboardBase(KeyboardWindow):
    """Real key presses: the focus ring as a Tab draws it, and Escape."""

    def test_focus_ring_stands_out_from_what_surrounds_it(self):
        page, keys = self.page, self.keyboard
        page.clear('#video-url')
        page.type('#video-url', 'https://youtu.be/abc123DEF45')
        page.click('#video-url')
        for name, selector in (('paste button', '.paste-button'), ('submit button', '.url-form .primary-button'),
                               ('link field', '#video-url')):
            with self.subTest(name):
                if selector == '#video-url':
                    page.click(selector)
                else:
                    keys.press('Tab')  # as a person moves, so that the ring is the keyboard's
                    page.wait(f'document.activeElement === document.querySelector("{selector}")', f'{name} focused')
                ring = ring_contrast(page)
                self.assertGreater(ring['pixels'], 40, ring)
                self.assertGreaterEqual(ring['ratio'], RING_CONTRAST, ring)

    def test_the_chosen_choice_is_marked_and_its_focus_ring_is_no_fill(self):
        """The chosen quality differs by a mark as well as its fill, and the ring around it, in
        a colour none of the segments is filled with, holds 3:1 against what surrounds it."""
        page, keys = self.page, self.keyboard
        page.open_preview()
        page.run('document.querySelector(".video-card").focus()')
        keys.press('Tab')  # as a person moves, so that the ring is the keyboard's
        page.wait('document.activeElement.matches(".video-card input[type=radio]:checked")', 'the chosen quality')
        look = page.run(
            'const faces = [...document.querySelectorAll(".video-card .quality-face")];'
            'return {ring: getComputedStyle(document.activeElement).outlineColor,'
            '  fills: faces.map((f) => getComputedStyle(f).backgroundColor),'
            '  marks: faces.map((f) => getComputedStyle(f.querySelector(".quality-name"), "::before").content)}')
        self.assertNotIn(look['ring'], look['fills'], look)
        checked = page.run('return [...document.querySelectorAll(".video-card input[type=radio]")]'
                           '.findIndex((r) => r.checked)')
        self.assertEqual([mark not in ('none', 'normal', '') for mark in look['marks']],
                         [index == checked for index in range(len(look['marks']))], look)
        self.assertIn('✓', look['marks'][checked])
        ring = ring_contrast(page)
        self.assertGreater(ring['pixels'], 40, ring)
        self.assertGreaterEqual(ring['ratio'], RING_CONTRAST, ring)
        page.click('.video-card .secondary-button')
        page.wait_for('.url-form')

    def test_escape_closes_a_view_and_back_to_its_button(self):
        page, keys = self.page, self.keyboard
        page.click(SETTINGS_BUTTON)
        page.wait_for('.panel-view')
        # As soon as the view has the focus, as a person presses it once the view is heard: the
        # page listens for the key from the task that draws the view (a listener added after the
        # paint lost it now and then on a busy machine).
        expect_focus(page, ('article', 'الإعدادات'), 'in the settings')
        keys.press('Escape')
        page.wait_for('.main-view')
        expect_focus(page, lambda where: where['label'] == 'الإعدادات', 'after Escape')


class LightKeyboardTest(KeyboardBase, unittest.TestCase):
    dark = False


class DarkKeyboardTest(KeyboardBase, unittest.TestCase):
    dark = True


class LongTextsTest(harness.WindowTestCase):
    """Long names in both scripts stay readable: a folder path keeps its order and shows its end,
    a file name shows its ending."""

    FOLDER = '/media/external-drive-with-a-long-name/أرشيف العائلة/مقاطع الفيديو/رحلات/العلا ٢٠٢٤'

    @classmethod
    def make_folder(cls):
        return FlowFolder({'metadata': metadata(title='رحلة طويلة جدا إلى العلا ' * 6)})

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.page = Page(cls.session)
        cls.page.accept_notice()

    def test_a_long_folder_path_keeps_its_order_and_shows_its_end(self):
        page = self.page
        page.store('tovra:downloadDir', json.dumps(self.FOLDER, ensure_ascii=False))
        self.session.navigate('tovra://app/')
        # The page draws itself once its first faces are in (or half a second passed), which
        # can be after the navigation has returned (it was, on Debian 13's WebKitGTK).
        page.wait_for(SETTINGS_BUTTON)
        page.click(SETTINGS_BUTTON)
        page.wait_for('.path-picker')
        shown = page.run(
            'const box = document.querySelector(".path-text").getBoundingClientRect();'
            'const parts = [...document.querySelectorAll(".path-text bdi bdi")].map((part) => {'
            '  const r = part.getBoundingClientRect(); return [part.textContent, r.left, r.right]; });'
            'return {left: box.left, right: box.right, parts}')
        parts = shown['parts']
        self.assertEqual([name for name, _, _ in parts], self.FOLDER.split('/'))
        named = [(name, left) for name, left, _ in parts if name]
        self.assertEqual(named, sorted(named, key=lambda part: part[1]), 'the folders are out of order')
        last_left, last_right = parts[-1][1], parts[-1][2]
        self.assertGreaterEqual(last_left, shown['left'] - 0.5, 'the last folder is cut')
        self.assertLessEqual(last_right, shown['right'] + 0.5, 'the last folder is cut')
        self.assertLess(parts[1][1], shown['left'], 'the beginning should give way, not the end')
        page.click('.panel-view .back-button')
        page.wait_for('.main-view')

    def test_a_long_file_name_shows_its_ending(self):
        page = self.page
        self.folder.set_scenario({'metadata': metadata(title='رحلة طويلة جدا إلى العلا ' * 6), 'download': FINISH})
        page.open_preview()
        page.click('.video-card .primary-button')
        page.wait_for('.success-card', DOWNLOAD_LIMIT)
        name = page.run('const line = document.querySelector(".success-card .file-name");'
                        'return {text: line.textContent, clipped: line.scrollWidth > line.clientWidth + 1}')
        self.assertTrue(name['text'].endswith('.mp4'), name)
        self.assertFalse(name['clipped'], name)
        page.click('.success-card .text-button')
        page.wait_for('.url-form')


class SchemelessLinkTest(harness.WindowTestCase):

    @classmethod
    def make_folder(cls):
        return FlowFolder({'metadata': VIDEO})

    def test_a_link_without_its_scheme_gets_the_arabic_message(self):
        page = Page(self.session)
        page.accept_notice()
        page.submit_link('youtu.be/abc123DEF45')
        page.wait_for('.error-card')
        self.assertEqual(page.text('.error-card h2'), SCHEMELESS_MESSAGE)
        expect_focus(page, on_error_card(SCHEMELESS_MESSAGE), 'on the error card')
        # The lookup never reached yt-dlp: the backend refused the text itself.
        self.assertEqual([run for run in self.folder.tool_runs() if '--dump-single-json' in run], [])


if __name__ == '__main__':
    unittest.main()
