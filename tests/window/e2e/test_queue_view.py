"""The download queue in the real window, driven with real key presses: four downloads added
through the bridge run one after the other through the backend with the scripted yt-dlp, each
run's script handing the next its own (one finishes, one fails, one waits at a gate). The card
shows where the queue has got and the running item's progress; a waiting item is cancelled, the
queue paused (its running download stopped) and resumed from the button that took the focus, the
summary shown and the failed item tried again until every file is in the folder. What the card
said is recorded as it said it, in order, and the focus is on each line as it is said."""

import json
import os
import unittest

import harness
from a11y_support import axe_available, low_contrast_texts, prefer_dark, run_axe, small_texts
from flow_support import FINISH, UI_LIMIT, FlowFolder, Keyboard, Page, download_processes, progress_line

DOWNLOAD_LIMIT = 60.0
TITLES = ['درس الأول', 'درس الثاني', 'درس الثالث', 'درس الرابع']
IDS = ['queueAAAA01', 'queueBBBB02', 'queueCCCC03', 'queueDDDD04']
BROKEN = 'ERROR: [download] something broke while writing the file\n'
# Every line the card says, as it says it, and whether it had the focus then.
RECORD_SAID = '''
window.queueSaid = [];
new MutationObserver(() => {
  const line = document.querySelector('.queue-said');
  const last = window.queueSaid[window.queueSaid.length - 1];
  if (line && (!last || last.node !== line)) window.queueSaid.push({node: line, text: line.textContent});
}).observe(document.body, {childList: true, subtree: true});
'''
SAID = 'return window.queueSaid.map((s) => s.text)'
STATES = 'return [...document.querySelectorAll(".queue-item")].map((e) => e.className.replace("queue-item queue-", ""))'
FOCUSED_LINE = 'return document.activeElement === document.querySelector(".queue-said")'


def running(gate):
    """A download that shows its first figures, then waits for the test's gate file."""
    return [{'write_file': {'path': '{output:f137.mp4.part}', 'content': 'video'}},
            {'stdout': progress_line(' 45.6%', '  10.00MiB', '  21.93MiB', '   2.50MiB/s', '00:05', 'avc1.64001F')},
            {'wait_for_file': {'path': gate, 'seconds': DOWNLOAD_LIMIT}}]


def request(title, video, folder):
    """What enqueue_downloads takes for one video: what download_video takes."""
    return {'url': f'https://www.youtube.com/watch?v={video}', 'title': title, 'videoId': video,
            'quality': 720, 'audioOnly': False, 'formatIds': None, 'outputDir': folder, 'estimatedBytes': 4000000,
            'signInBrowser': None, 'embedMetadata': False, 'subtitles': []}


def setUpModule():
    harness.start_module()
    unittest.addModuleCleanup(harness.stop_module)


class QueueViewTest(unittest.TestCase):

    def setUp(self):
        self.folder = FlowFolder()
        self.addCleanup(self.folder.remove)
        self.gate_first = os.path.join(self.folder.root, 'gate-first')
        self.gate_third = os.path.join(self.folder.root, 'gate-third')
        # The first item waits at its gate and finishes; the second fails; the third, and every
        # run after it, waits at the third gate and finishes.
        third = running(self.gate_third) + FINISH
        second = [{'set_scenario': {'download': third}}, {'stderr': BROKEN}, {'exit': 1}]
        first = running(self.gate_first) + [{'set_scenario': {'download': second}}] + FINISH
        self.folder.set_scenario({'download': first})
        self.session = harness.start_session(self.folder)
        self.addCleanup(self.session.close)
        self.page = Page(self.session)
        self.keys = Keyboard()
        self.addCleanup(self.keys.close)

    def press(self, selector):
        """The focus on a control, as Tab puts it there, then Return."""
        self.page.wait_for(selector)
        self.page.run('document.querySelector(arguments[0]).focus()', selector)
        self.keys.press('Return')

    def wait_said(self, words, limit=DOWNLOAD_LIMIT):
        return self.page.wait(f'window.queueSaid.some((s) => s.text.includes({words!r}))', f'{words!r} said', limit)

    def test_progress_cancel_pause_resume_summary_and_retry(self):
        page, downloads = self.page, self.folder.downloads
        page.accept_notice()
        page.run(RECORD_SAID)
        requests = [request(TITLES[i], IDS[i], downloads) for i in range(4)]
        answer = self.session.invoke('enqueue_downloads', {'requests': requests})
        self.assertEqual(answer[0], 'resolved', answer)

        page.wait('document.querySelector(".queue-running [role=progressbar]")?.getAttribute("aria-valuenow") === "42"',
                  'the first item\'s progress', DOWNLOAD_LIMIT)
        self.assertEqual(page.text('.queue-overall > span'), '1 من 4')
        self.assertIn('يتم تحميل الفيديو', page.text('.queue-running p'))
        self.wait_said(f'1 من 4: {TITLES[0]}')
        self.assertTrue(page.run(FOCUSED_LINE))

        with self.subTest('a waiting item cancelled'):
            self.press(f'.queue-item button[aria-label="إلغاء: {TITLES[3]}"]')
            page.wait(f'!document.querySelector(".queue-item button[aria-label=\\"إلغاء: {TITLES[3]}\\"]")',
                      'the fourth item to go')
            self.assertEqual(page.text('.queue-overall > span'), '1 من 3')

        with self.subTest('the next items, then a pause that stops the running one'):
            open(self.gate_first, 'w').close()
            self.wait_said(f'3 من 3: {TITLES[2]}')
            self.press('.queue-card > .secondary-button')
            page.wait('document.activeElement.textContent === "استئناف"', 'the resume button to take the focus')
            page.wait('!document.querySelector(".queue-running")', 'the running item to wait again')
            harness.wait_until(lambda: not download_processes(self.session), UI_LIMIT, 'the download to stop')
            self.assertEqual(page.run(STATES), ['done', 'failed', 'waiting'])

        with self.subTest('resumed to the summary'):
            open(self.gate_third, 'w').close()
            self.keys.press('Return')
            page.wait_for('.queue-summary', DOWNLOAD_LIMIT)
            self.assertEqual(page.text('.queue-summary p'), 'انتهت قائمة التنزيل: تم 2، تعذّر 1، تم تخطي 0.')
            self.wait_said('انتهت قائمة التنزيل: تم 2، تعذّر 1، تم تخطي 0.')

        with self.subTest('the failed one tried again'):
            self.press('.queue-summary .primary-button')
            self.wait_said('انتهت قائمة التنزيل: تم 3، تعذّر 0، تم تخطي 0.')
            self.assertEqual(sorted(name for name in os.listdir(downloads) if name.endswith('.mp4')),
                             sorted(f'{TITLES[i]} [{IDS[i]}].mp4' for i in range(3)))

        said = ' | '.join(page.run(SAID))
        expected = [f'1 من 4: {TITLES[0]}', f'تم: {TITLES[0]}', f'2 من 3: {TITLES[1]}', f'تعذّر: {TITLES[1]} — ',
                    f'3 من 3: {TITLES[2]}', f'تم: {TITLES[2]}', 'تم 2، تعذّر 1', f'2 من 3: {TITLES[1]}',
                    f'تم: {TITLES[1]}', 'تم 3، تعذّر 0']
        at = 0
        for words in expected:
            found = said.find(words, at)
            self.assertGreaterEqual(found, 0, f'{words!r} after {said[:at]!r} in {said!r}')
            at = found + len(words)
        self.assertTrue(page.run(FOCUSED_LINE))

        with self.subTest('the finished ones cleared'):
            self.press('.queue-summary .secondary-button')
            page.wait_gone('.queue-card')
            page.wait('document.activeElement === document.getElementById("video-url")', 'the link field to take the focus')


class KeptQueueTest(unittest.TestCase):

    def kept(self, folder):
        """A queue file as the backend keeps it: one item in each state but running."""
        def item(n, state, **more):
            return dict({'id': n, 'state': state, 'progress': None, 'filePath': None, 'error': None, 'reason': None,
                         'interrupted': False, 'seconds': None,
                         'request': dict(request(TITLES[n - 1], IDS[n - 1], folder.downloads), fileNumber=None,
                                         fileCount=0, unavailableReason=None)}, **more)
        disk_full = {'code': 'no_space', 'message': 'لا توجد مساحة كافية لحفظ الفيديو.', 'details': None}
        items = [item(1, 'done', filePath=os.path.join(folder.downloads, f'{TITLES[0]} [{IDS[0]}].mp4'), seconds=3.0),
                 item(2, 'failed', error={'code': 'network', 'message': 'انقطع الاتصال بالشبكة.', 'details': None}),
                 item(3, 'skipped', reason='exists'), item(4, 'waiting')]
        os.makedirs(os.path.join(folder.data_home, 'tovra'))
        with open(os.path.join(folder.data_home, 'tovra', 'queue.json'), 'w', encoding='utf-8') as f:
            json.dump({'paused': True, 'pauseReason': disk_full, 'nextId': 5, 'items': items}, f)

    def test_comes_back_paused_saying_why_and_readable_in_both_looks(self):
        for dark in (False, True):
            with self.subTest(dark=dark):
                folder = FlowFolder()
                self.addCleanup(folder.remove)
                if dark:
                    prefer_dark(folder)
                self.kept(folder)
                session = harness.start_session(folder)
                self.addCleanup(session.close)
                page = Page(session)
                # The kept queue's card is drawn under the notice, which moves as the card makes the
                # window's content taller: a click aimed before that lands beside the notice's button.
                page.wait_for('.queue-said')
                page.accept_notice()
                self.assertEqual(page.text('.queue-said'), 'توقفت قائمة التنزيل: لا توجد مساحة كافية لحفظ الفيديو. '
                                                           'حرّر مساحة على القرص أو اختر مجلدًا آخر للحفظ.')
                self.assertEqual(page.text('.queue-overall > span'), '3 من 4')
                self.assertEqual(page.texts('.queue-paused button'), ['تغيير المجلد'])
                self.assertEqual(page.run(STATES), ['done', 'failed', 'skipped', 'waiting'])
                self.assertEqual(page.texts('.queue-item-state'), ['تم', 'انقطع الاتصال بالشبكة.', 'موجود مسبقًا',
                                                                   'في الانتظار'])
                self.assertTrue(page.exists('.queue-card > .primary-button'))  # استئناف
                page.wait_for_animations()
                if axe_available():
                    self.assertEqual(run_axe(page)['violations'], [])
                self.assertEqual(small_texts(page), [])
                self.assertEqual(low_contrast_texts(page), [])
                session.close()
