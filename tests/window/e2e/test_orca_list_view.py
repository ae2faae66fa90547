"""What a blind user hears of the list view: the list's title with its count and length in Arabic
words, each entry's title, length and checked state as the arrows reach it, a check box changed
with Space, and the download button's count. The release's Orca beside the real window, the
scripted yt-dlp (orca_support.py, test_orca.py), in the C locale and, where it is installed, in the
Arabic one; the words go to orca-transcript-list.txt and orca-transcript-list-arabic.txt in the
build folder. Needs orca, xdotool, at-spi2-core, python3-pyatspi and dbus-daemon."""

import json
import os
import unittest

from flow_support import BUILD_DIR, Keyboard
from orca_support import ARABIC_LOCALE, arabic_locale_available
from release_support import Release, engine_script
from test_engine_update import RELEASED_VERSION
# The same Orca, bus, signing key and release server as the screen reader test's.
from test_orca import FRESH_VERSION, Module, heard_application, setUpModule  # noqa: F401

LIST_LINK = 'https://www.youtube.com/playlist?list=PLlessons0123'
TITLE = 'دروس الفلك'


def entry(video_id, title, duration):
    return {'_type': 'url', 'ie_key': 'Youtube', 'id': video_id, 'url': f'https://www.youtube.com/watch?v={video_id}',
            'title': title, 'duration': duration}


LISTING = {'_type': 'playlist', 'id': 'PLlessons0123', 'title': TITLE, 'channel': 'قناة', 'playlist_count': 3,
           'entries': [entry('aaaaaaaaaaa', 'الدرس الأول', 62), entry('bbbbbbbbbbb', '[Private video]', None),
                       entry('ccccccccccc', 'الدرس الثالث', 125)]}
FIRST = 'الدرس الأول، دقيقة وثانيتان'
THIRD = 'الدرس الثالث، دقيقتان و5 ثوانٍ'


class SpokenListTest(unittest.TestCase):

    LOCALE = None
    TRANSCRIPT = os.path.join(BUILD_DIR, 'orca-transcript-list.txt')

    def setUp(self):
        if self.LOCALE and not arabic_locale_available():
            self.skipTest(f'no {ARABIC_LOCALE} locale')
        release = Release(Module.server, 'list' + ('-arabic' if self.LOCALE else ''), Module.key)
        release.publish(engine_script(RELEASED_VERSION))
        self.folder, _, self.page, self.orca = heard_application(release, self.addCleanup, False, self.TRANSCRIPT,
                                                                 FRESH_VERSION, self.LOCALE)
        self.folder.set_scenario({'version': FRESH_VERSION, 'playlist': [{'stdout': json.dumps(LISTING) + '\n'}]})
        self.keyboard = Keyboard()
        self.addCleanup(self.keyboard.close)

    def after(self, act, *words, what):
        mark = self.orca.mark()
        act()
        return self.orca.wait_for_speech(mark, *words, what=what)

    def test_the_entries_are_heard_with_their_length_and_state(self):
        page, keys = self.page, self.keyboard
        self.after(lambda: keys.press('Return'), 'رابط الفيديو', what='the link field after the notice')

        def submit():
            page.type('#video-url', LIST_LINK)
            keys.press('Return')
        self.after(submit, TITLE, '3 فيديوهات، 3 دقائق و7 ثوانٍ، 1 غير متاح', what='the list, its count and length')

        # Orca's own word for the state, "checked", whatever its locale, right after the name.
        self.after(lambda: page.run('document.querySelector(".list-entries input").focus()'), FIRST + ' ', 'checked',
                   what='the first entry, checked')
        if self.orca.has_browse_mode:
            # Orca 48 goes back to its browse mode on a check box, whose arrows move its own cursor
            # from item to item, the private entry among them, said with its reason and "grayed".
            self.after(lambda: keys.press('Down'), 'فيديو خاص ', 'not checked',
                       what='the private entry in browse mode')
            self.after(lambda: keys.press('Down'), THIRD + ' ', 'checked', what='the next entry in browse mode')
        else:
            # Down passes over the private entry, which cannot be chosen.
            said = self.after(lambda: keys.press('Down'), THIRD + ' ', 'checked',
                              what='the next entry that can be chosen')
            self.assertFalse(any('فيديو خاص' in line for line in said), said)
        page.wait('document.activeElement.getAttribute("aria-label")?.startsWith("الدرس الثالث")',
                  'the third entry focused')
        mark = self.orca.mark()
        keys.press('space')
        page.wait('!document.activeElement.checked', 'the box unchecked')
        if self.orca.has_browse_mode:
            # Orca 48 passes WebKitGTK's change of a check box's state to its toolkit script, which
            # says nothing of it; the new state is heard as the box is reached again.
            self.after(lambda: keys.press('Up'), 'فيديو خاص ', what='back to the private entry')
            self.after(lambda: keys.press('Down'), THIRD + ' ', 'not checked', what='the box heard unchecked')
        else:
            self.orca.wait_for_speech(mark, 'not checked', what='the box heard unchecked')
        self.after(lambda: keys.press('Tab'), 'تنزيل فيديو واحد', what='the download button with its count')


class SpokenListInArabicTest(SpokenListTest):
    LOCALE = ARABIC_LOCALE
    TRANSCRIPT = os.path.join(BUILD_DIR, 'orca-transcript-list-arabic.txt')


if __name__ == '__main__':
    unittest.main()
