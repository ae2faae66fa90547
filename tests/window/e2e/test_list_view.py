"""The list view in the real window with real key presses: a playlist link and a paste routed to
it, the entries chosen from the keyboard, one quality and numbering for all, the list's own folder,
and the one enqueue_downloads that reaches the backend's queue; a listing of a thousand entries
whose last one the keyboard reaches."""

import json
import os
import unittest

import harness
from a11y_support import axe_available, ring_contrast
from test_accessibility import EveryStateBase, KeyboardWindow

LIST_LINK = 'https://www.youtube.com/playlist?list=PLfake0123456789'


def setUpModule():
    harness.start_module()


def tearDownModule():
    harness.stop_module()


def tab_to(page, keyboard, condition, what, limit=12):
    """Tab after Tab until the focus meets the condition; each press waits for the focus to move,
    since the key reaches the page a little after it is sent."""
    for _ in range(limit):
        if page.run('return ' + condition):
            return
        page.run('window.focusBefore = document.activeElement')
        keyboard.press('Tab')
        page.wait('document.activeElement !== window.focusBefore', 'the focus to move')
    raise AssertionError(f'{what} not reached with Tab')


class ListWindow(KeyboardWindow):
    """The application at its main view with the scripted engine's `scenario` (its own listing)."""

    scenario = None


class ListViewTest(ListWindow, unittest.TestCase):

    def setUp(self):
        self.session.navigate('tovra://app/')
        self.page.wait_for('.main-view .url-form')
        self.page.wait(f'localStorage.getItem("tovra:downloadDir") === {json.dumps(json.dumps(self.folder.downloads))}',
                       'the start-up status')

    def focused(self):
        return self.page.run('const e = document.activeElement;'
                             'return e.getAttribute("aria-label") || e.textContent || e.className')

    def tab_to(self, condition, what):
        tab_to(self.page, self.keyboard, condition, what)

    def open_list(self, link):
        page = self.page
        page.clear('#video-url')
        page.type('#video-url', link)
        page.click('#video-url')
        self.keyboard.press('Return')
        page.wait_for('.list-card')
        page.wait('document.activeElement === document.querySelector(".list-card")', 'the list card focused')

    def test_a_playlist_is_chosen_from_the_keyboard_and_enqueued_once(self):
        page, keys = self.page, self.keyboard
        self.open_list(LIST_LINK)
        self.assertEqual(self.folder.tool_runs()[-1][-1], LIST_LINK)
        shown = page.run(
            'const card = document.querySelector(".list-card");'
            'return {title: card.querySelector("h2").textContent,'
            '  summary: card.querySelector(".list-summary .for-the-ear").textContent,'
            '  boxes: [...card.querySelectorAll(".list-entries input")].map((b) =>'
            '    [b.getAttribute("aria-label"), b.checked, b.disabled]),'
            '  button: card.querySelector(".primary-button").textContent}')
        self.assertEqual(shown, {
            'title': 'Fake list', 'summary': '3 فيديوهات، دقيقة و7 ثوانٍ، 1 غير متاح',
            'boxes': [['First، دقيقة وثانيتان', True, False], ['فيديو خاص', False, True],
                      ['Third، 5 ثوانٍ', True, False]],
            'button': 'تنزيل فيديوان ↓'})

        # The quality: the sound alone, with the arrows of its radio group.
        self.tab_to('document.activeElement.matches(".list-card input[type=radio]")', 'the quality')
        keys.press('End')
        page.wait('document.activeElement.value === "audio" && document.activeElement.checked', 'the sound alone')
        # Numbering on, with Space.
        self.tab_to('document.activeElement.closest(".toggle-row")?.textContent.includes("ترقيم")', 'numbering')
        keys.press('space')
        page.wait('document.activeElement.checked', 'numbering on')
        # Into the list: its first box, then End to the last, unchecked with Space.
        self.tab_to('document.activeElement.matches(".list-entries input")', 'the first entry')
        self.assertEqual(self.focused(), 'First، دقيقة وثانيتان')
        keys.press('Down')
        page.wait('document.activeElement.getAttribute("aria-label") === "Third، 5 ثوانٍ"', 'the private entry passed')
        keys.press('space')
        page.wait('!document.activeElement.checked', 'the last entry unchecked')
        keys.press('Tab')
        page.wait('document.activeElement.textContent === "تنزيل فيديو واحد ↓"', 'the download button')
        keys.press('Return')
        page.wait('document.activeElement.matches(".list-result")', 'what the press came to')
        self.assertEqual(self.focused(), 'أُضيف فيديو واحد إلى قائمة التنزيل.')

        answer = self.session.invoke('get_queue', {})
        self.assertEqual(answer[0], 'resolved', answer)
        requests = [item['request'] for item in answer[1]['items']]
        folder = os.path.join(self.folder.downloads, 'Fake list')
        self.assertEqual([(r['videoId'], r['title'], r['audioOnly'], r['outputDir'], r['fileNumber'], r['fileCount'])
                          for r in requests], [('abc123DEF45', 'First', True, folder, 1, 3)])
        self.assertTrue(os.path.isdir(folder))

        # Pressed again: the same video for the same folder is queued once.
        keys.press('ISO_Left_Tab')
        page.wait('document.activeElement.matches(".list-card .primary-button")', 'the download button again')
        keys.press('Return')
        page.wait('document.activeElement.matches(".list-result")'
                  ' && document.activeElement.textContent.includes("من قبل")', 'the duplicate said')
        self.assertEqual(len(self.session.invoke('get_queue', {})[1]['items']), 1)

        keys.press('Escape')
        page.wait('document.activeElement === document.getElementById("video-url")', 'the link field again')
        self.assertFalse(page.exists('.list-card'))

    def test_a_video_link_carrying_a_list_says_how_many_it_holds_and_opens_it_at_once(self):
        page, keys = self.page, self.keyboard
        runs_before = len(self.folder.tool_runs())
        page.clear('#video-url')
        page.type('#video-url', 'https://www.youtube.com/watch?v=abc123DEF45&list=PLfake0123456789')
        page.click('#video-url')
        keys.press('Return')
        page.wait_for('.video-card')
        # Listed while the preview is looked at, by one run of the list's own page.
        page.wait('[...document.querySelectorAll(".video-card button")].some((b) =>'
                  ' b.textContent === "القائمة كاملة (3 فيديوهات)")', 'the list\'s count on its button')
        self.tab_to('document.activeElement.textContent === "القائمة كاملة (3 فيديوهات)"', 'the whole list')
        keys.press('Return')
        page.wait('document.activeElement === document.querySelector(".list-card")', 'the list card focused')
        listings = [run for run in self.folder.tool_runs()[runs_before:] if '--flat-playlist' in run]
        self.assertEqual([run[-1] for run in listings], [LIST_LINK])
        keys.press('Escape')
        page.wait('document.activeElement === document.getElementById("video-url")', 'the link field again')

    def test_a_paste_lists_its_videos_and_what_was_no_link(self):
        page, keys = self.page, self.keyboard
        paste = 'https://youtu.be/abc123DEF45 nonsense https://www.youtube.com/watch?v=abc123DEF45 ' + LIST_LINK
        self.open_list(paste)
        shown = page.run(
            'const card = document.querySelector(".list-card");'
            'return {invalid: [...card.querySelectorAll(".invalid-links li")].map((li) => li.textContent.split(" — ")[0]),'
            '  repeats: card.querySelector(".pasted-extras .field-note")?.textContent,'
            '  boxes: [...card.querySelectorAll(".list-entries input")].map((b) => b.getAttribute("aria-label"))}')
        self.assertEqual(shown, {'invalid': ['nonsense'], 'repeats': 'روابط مكررة أُخذت مرة واحدة: 1.',
                                 'boxes': ['https://youtu.be/abc123DEF45']})
        self.tab_to('document.activeElement.textContent.startsWith("عرض قائمة التشغيل")', 'the pasted list')
        keys.press('Return')
        page.wait('document.querySelectorAll(".list-entries input").length === 3', 'the pasted list listed')
        keys.press('Escape')
        page.wait('document.querySelectorAll(".list-entries input").length === 1', 'back at the paste')
        keys.press('Escape')
        page.wait('document.activeElement === document.getElementById("video-url")', 'the link field again')


class ListLookBase(ListWindow):
    """axe, the size and contrast of every text, and the focus ring on an entry, in one look."""

    @classmethod
    def setUpClass(cls):
        if not axe_available():
            raise unittest.SkipTest('axe-core is not installed in page/node_modules')
        super().setUpClass()

    # The accessibility test's own checks of a state: its focus, axe, and every text's size and contrast.
    check_state = EveryStateBase.check_state

    def test_a_paste_and_a_list_read_well_and_show_their_focus(self):
        page = self.page
        page.type('#video-url', 'https://youtu.be/abc123DEF45 nonsense ' + LIST_LINK)
        page.click('.url-form .primary-button')
        page.wait_for('.list-card .invalid-links')
        self.check_state('the paste, with a piece that is no link',
                         lambda where: (where['tag'], where['name']) == ('article', 'روابط ملصقة'))
        page.click('.pasted-extras .secondary-button')
        page.wait('document.querySelectorAll(".list-entries input").length === 3', 'the list')
        # As a person moves, so that the ring is the keyboard's.
        tab_to(page, self.keyboard, 'document.activeElement.matches(".list-entries input")', 'the first entry')
        self.keyboard.press('Down')
        self.check_state('the list, with an unavailable entry',
                         lambda where: (where['label'] or '').startswith('Third'))
        ring = ring_contrast(page)
        self.assertGreaterEqual(ring['ratio'], 3.0, ring)


class ListLookLightTest(ListLookBase, unittest.TestCase):
    pass


class ListLookDarkTest(ListLookBase, unittest.TestCase):
    dark = True


class LongListTest(ListWindow, unittest.TestCase):

    scenario = {'playlist': [{'playlist': {'entries': 1000, 'title': 'Long list'}}]}

    def test_the_keyboard_reaches_entries_past_the_first_screen(self):
        page, keys = self.page, self.keyboard
        page.type('#video-url', LIST_LINK)
        page.click('#video-url')
        keys.press('Return')
        page.wait('document.querySelectorAll(".list-entries input").length === 1000', 'the thousand entries')
        page.run('document.querySelector(".list-entries input").focus()')
        in_sight = ('const box = document.activeElement, list = box.closest(".list-entries").getBoundingClientRect(),'
                    '  at = box.getBoundingClientRect();'
                    'return [box.getAttribute("aria-label"), at.top >= list.top && at.bottom <= list.bottom + 1]')
        for key, label in (('Next', 'Entry 10، دقيقة و10 ثوانٍ'), ('End', 'Entry 999، 7 دقائق و39 ثانية'),
                           ('Up', 'Entry 998، 7 دقائق و38 ثانية')):
            with self.subTest(key):
                keys.press(key)
                page.wait(f'document.activeElement.getAttribute("aria-label") === {json.dumps(label)}', label)
                self.assertEqual(page.run(in_sight), [label, True])
        # Tab leaves the list from wherever it was, and comes back to the same entry.
        keys.press('Tab')
        page.wait('document.activeElement.matches(".list-card .primary-button")', 'the download button')
        keys.press('ISO_Left_Tab')
        page.wait('document.activeElement.getAttribute("aria-label") === "Entry 998، 7 دقائق و38 ثانية"',
                  'the same entry again')


if __name__ == '__main__':
    unittest.main()
