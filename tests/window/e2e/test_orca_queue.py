"""What a blind user hears of the download queue: with Orca beside the real window (orca_support.py,
test_orca.py) and the user waiting in the empty link field, three downloads added through the
bridge run through the backend with the scripted yt-dlp, and each is heard as it starts ("1 من 3:
TITLE") and as it ends (done, or failed with its reason), then the summary; once in the C locale
and once in the Arabic one. The words go to orca-transcript-queue.txt and
orca-transcript-queue-arabic.txt in the build folder. Needs orca, xdotool, at-spi2-core,
python3-pyatspi and dbus-daemon."""

import os
import unittest

from flow_support import BUILD_DIR, FINISH, Keyboard, progress_line
from orca_support import ARABIC_LOCALE, arabic_locale_available
from release_support import Release, engine_script
from test_engine_update import RELEASED_VERSION
import test_orca
from test_queue_view import RECORD_SAID, SAID, request
# The same Orca, bus, signing key and release server as the screen reader test's.
from test_orca import DOWNLOAD_LIMIT, FRESH_VERSION, Module, heard_application, setUpModule  # noqa: F401

TITLES = ['تلاوة سورة الملك', 'تلاوة سورة يس', 'تلاوة سورة الرحمن']
IDS = ['orcaQueue01', 'orcaQueue02', 'orcaQueue03']
BROKEN = 'ERROR: [download] something broke while writing the file\n'
FAILED = 'تعذر تنزيل الفيديو أو دمجه.'


class SpokenQueueTest(unittest.TestCase):

    LOCALE = None
    TRANSCRIPT = os.path.join(BUILD_DIR, 'orca-transcript-queue.txt')

    def setUp(self):
        release = Release(Module.server, 'queue', Module.key)
        release.publish(engine_script(RELEASED_VERSION))
        self.folder, self.session, self.page, self.orca = heard_application(
            release, self.addCleanup, False, self.TRANSCRIPT, FRESH_VERSION, self.LOCALE)
        # The first item waits until its start has been heard; the second fails; the third finishes.
        self.gate = os.path.join(self.folder.root, 'first-heard')
        third = FINISH
        second = [{'set_scenario': {'download': third}}, {'stderr': BROKEN}, {'exit': 1}]
        first = [{'write_file': {'path': '{output:f137.mp4.part}', 'content': 'video'}},
                 {'stdout': progress_line(' 45.6%', '  10.00MiB', '  21.93MiB', '   2.50MiB/s', '00:05', 'avc1')},
                 {'wait_for_file': {'path': self.gate, 'seconds': DOWNLOAD_LIMIT}},
                 {'set_scenario': {'download': second}}] + FINISH
        self.folder.set_scenario({'version': FRESH_VERSION, 'download': first})
        self.keyboard = Keyboard()
        self.addCleanup(self.keyboard.close)

    after = test_orca.SpokenFlowTest.after

    def enqueue(self):
        requests = [request(title, video, self.folder.downloads) for title, video in zip(TITLES, IDS)]
        answer = self.session.invoke('enqueue_downloads', {'requests': requests})
        self.assertEqual(answer[0], 'resolved', answer)

    def test_each_item_and_the_summary_are_heard(self):
        self.after(lambda: self.keyboard.press('Return'), 'رابط الفيديو', what='the link field after the notice')
        self.page.run(RECORD_SAID)
        self.after(self.enqueue, f'1 من 3: {TITLES[0]}', what='the first item as it starts', limit=DOWNLOAD_LIMIT)
        said = self.after(lambda: open(self.gate, 'w').close(), f'تم: {TITLES[0]}', f'2 من 3: {TITLES[1]}', f'تعذّر: {TITLES[1]} — {FAILED}',
                          f'3 من 3: {TITLES[2]}', f'تم: {TITLES[2]}', 'انتهت قائمة التنزيل: تم 2، تعذّر 1، تم تخطي 0.',
                          what='each end and start, then the summary', limit=DOWNLOAD_LIMIT)
        # Orca 48 reads a line it is given the focus of twice, as its name and then as its text, so
        # that the page said the summary once is read from the page's own lines.
        summaries = [line for line in self.page.run(SAID) if 'انتهت قائمة التنزيل' in line]
        self.assertEqual(len(summaries), 1, summaries)
        self.assertTrue(summaries[0].endswith(f'تم: {TITLES[2]}. انتهت قائمة التنزيل: تم 2، تعذّر 1، تم تخطي 0.'),
                        summaries)
        self.assertEqual(sorted(os.listdir(self.folder.downloads)),
                         sorted(f'{TITLES[i]} [{IDS[i]}].mp4' for i in (0, 2)))


@unittest.skipUnless(arabic_locale_available(), 'no localedef or Arabic locale sources')
class SpokenQueueInArabicTest(SpokenQueueTest):

    LOCALE = ARABIC_LOCALE
    TRANSCRIPT = os.path.join(BUILD_DIR, 'orca-transcript-queue-arabic.txt')


if __name__ == '__main__':
    unittest.main()
