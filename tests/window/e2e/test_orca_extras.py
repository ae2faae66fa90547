"""What a blind user hears of the extras inside the file: the preview's subtitle list by its name
and its chosen track, each track of the open list as the arrow keys reach it, and on the success
card which subtitle and cover the file lacks. The release's Orca beside the real window, the scripted yt-dlp
(orca_support.py, test_orca.py); the words go to orca-transcript-extras.txt in the build folder.
Needs orca, xdotool, at-spi2-core, python3-pyatspi and dbus-daemon."""

import json
import os
import unittest

from flow_support import BUILD_DIR, FINISH, Keyboard, Page, metadata
from release_support import Release, engine_script
from test_engine_update import RELEASED_VERSION
# The same Orca, bus, signing key and release server as the screen reader test's.
from test_orca import DOWNLOAD_LIMIT, FRESH_VERSION, Module, heard_application, setUpModule  # noqa: F401

TITLE = 'محاضرة عن الفلك'
SUBTITLES = {'en': [{'ext': 'vtt', 'name': 'English'}], 'fr': [{'ext': 'vtt', 'name': 'French'}]}
CAPTIONS = {'ar': [{'ext': 'vtt', 'name': 'Arabic'}]}
VIDEO = metadata(title=TITLE, subtitles=SUBTITLES, automatic_captions=CAPTIONS, language='en')
# yt-dlp's lines after the file when neither the chosen track nor the cover could be fetched.
LACKING = FINISH + [{'stdout': 'TOVRA_COVER|NA\n'},
                    {'stdout': 'TOVRA_SUBTITLES|' + json.dumps({'fr': {'ext': 'vtt', 'name': 'French'}}) + '\n'}]
TRANSCRIPT = os.path.join(BUILD_DIR, 'orca-transcript-extras.txt')


class SpokenExtrasTest(unittest.TestCase):

    def setUp(self):
        release = Release(Module.server, 'extras', Module.key)
        release.publish(engine_script(RELEASED_VERSION))
        self.folder, _, self.page, self.orca = heard_application(release, self.addCleanup, False, TRANSCRIPT,
                                                                 FRESH_VERSION)
        self.folder.set_scenario({'metadata': VIDEO, 'version': FRESH_VERSION, 'download': LACKING})
        self.keyboard = Keyboard()
        self.addCleanup(self.keyboard.close)

    def after(self, act, *words, what, limit=DOWNLOAD_LIMIT):
        mark = self.orca.mark()
        act()
        return self.orca.wait_for_speech(mark, *words, what=what, limit=limit)

    def test_the_subtitle_choice_and_a_missing_extra_are_heard(self):
        page, keyboard = self.page, self.keyboard
        self.after(lambda: keyboard.press('Return'), 'رابط الفيديو', what='the link field after the notice')

        def submit():
            page.type('#video-url', 'https://www.youtube.com/watch?v=abc123DEF45')
            keyboard.press('Return')
        self.after(submit, TITLE, what='the preview')

        list_selector = '.subtitle-choice select'
        self.after(lambda: page.run(f'document.querySelector("{list_selector}").focus()'),
                   'الترجمة داخل الملف', 'العربية (تلقائية)', what='the subtitle list and its default track')
        # Space opens the list, as a user opens it to hear its tracks; its order is none, English,
        # French, then Arabic (automatic), so up from Arabic is French, which Return chooses.
        self.after(lambda: keyboard.press('space'), 'العربية (تلقائية)', what='the open list at the chosen track')
        self.after(lambda: keyboard.press('Up'), 'الفرنسية', what='the track the arrow reached')
        keyboard.press('Return')
        page.wait(f'document.querySelector("{list_selector}").value === "own:fr"', 'French chosen')

        def download():
            page.run('document.querySelector(".video-card .primary-button").focus()')
            keyboard.press('Return')
        said = self.after(download, 'تعذر تنزيل الترجمة الفرنسية', 'تعذر تنزيل صورة الغلاف',
                          what='the success card with what the file lacks')
        self.assertEqual(page.text('.success-card .missing-extras p'), 'تعذر تنزيل الترجمة الفرنسية')
        self.assertTrue(any('تعذر تنزيل الترجمة الفرنسية' in line for line in said), said)


if __name__ == '__main__':
    unittest.main()
