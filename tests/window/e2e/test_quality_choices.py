"""The preview's choices in the real window: the qualities a video has and the sound alone as one
radio group, moved through with real key presses in Arabic's direction; the focus ring, axe and
the contrast of every text in the light and the dark look; the choice remembered across a restart
of the page and its fallback when a video does not offer it; then the sound alone, downloaded by
the real yt-dlp and FFmpeg from the local stream, followed stage by stage to a playable M4A on
the success card, copied from AAC and converted from Opus."""

import json
import os
import shutil
import subprocess
import sys
import unittest

import harness
from a11y_support import (RING_CONTRAST, axe_available, low_contrast_texts, prefer_dark, ring_contrast, run_axe,
                          small_texts)
from flow_support import (BUILD_DIR, FINISH, SETTINGS_BUTTON, FlowFolder, Keyboard, Page, find_in_order,
                          install_stream_tools, metadata, option_after, wait_for_value)

DOWNLOAD_LIMIT = 300.0  # the real tools on a shared, loaded machine; never a measurement
MiB = 1048576
# yt-dlp's streams as it lists them: H.264 up to 720 lines, AV1 beside the 720, AAC and Opus.
FORMATS = [
    {'format_id': '140', 'vcodec': 'none', 'acodec': 'mp4a.40.2', 'filesize': MiB},
    {'format_id': '251', 'vcodec': 'none', 'acodec': 'opus', 'filesize': MiB // 2},
    {'format_id': '134', 'vcodec': 'avc1.4d401e', 'acodec': 'none', 'width': 640, 'height': 360, 'filesize': 3 * MiB},
    {'format_id': '135', 'vcodec': 'avc1.4d401f', 'acodec': 'none', 'width': 854, 'height': 480, 'filesize': 5 * MiB},
    {'format_id': '136', 'vcodec': 'avc1.4d401f', 'acodec': 'none', 'width': 1280, 'height': 720,
     'filesize_approx': 11 * MiB},
    {'format_id': '398', 'vcodec': 'av01.0.05M.08', 'acodec': 'none', 'width': 1280, 'height': 720,
     'filesize': 9 * MiB},
]
VIDEO = metadata(formats=FORMATS, filesize_approx=300 * MiB)
RADIOS = 'document.querySelectorAll(".video-card input[type=radio]")'
CHOICES = (f'return [...{RADIOS}].map((r) => [r.value, r.labels[0].textContent, r.checked])')
STATE = ('const card = document.querySelector(".video-card");'
         'return {checked: card.querySelector("input[type=radio]:checked")?.value ?? null,'
         '  focused: document.activeElement.matches(".video-card input[type=radio]")'
         '    ? document.activeElement.value : document.activeElement.tagName,'
         '  stored: localStorage.getItem("tovra:quality"),'
         '  pills: [...card.querySelectorAll(".meta-row p .shown")].map((p) => p.dataset.shown),'
         '  button: card.querySelector(".primary-button").textContent}')


def setUpModule():
    harness.start_module()


def tearDownModule():
    harness.stop_module()


def shown(checked, stored, size, pill):
    button = 'تنزيل الصوت (M4A) ↓' if checked == 'audio' else 'تنزيل MP4 ↓'
    return {'checked': checked, 'focused': checked, 'stored': json.dumps(stored), 'pills': ['1:02', size, pill],
            'button': button}


class ChoicesBase(harness.WindowTestCase):
    """The scripted yt-dlp lists the streams; the backend turns them into the preview's choices."""

    dark = False

    @classmethod
    def make_folder(cls):
        folder = FlowFolder({'metadata': VIDEO, 'download': FINISH})
        if cls.dark:
            prefer_dark(folder)
        return folder

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.page = Page(cls.session)
        cls.page.accept_notice()
        cls.keys = Keyboard()
        cls.addClassCleanup(cls.keys.close)

    def tab_into_the_choices(self):
        page = self.page
        page.open_preview()
        # The card or its heading, whichever the page focuses on a change of state.
        page.wait('document.querySelector(".video-card").contains(document.activeElement)',
                  'the preview to take the focus')
        self.keys.press('Tab')  # from there, as a person moves on
        page.wait('document.activeElement.matches(".video-card input[type=radio]")', 'the choices to take the focus')

    def assert_ring_stands_out(self):
        ring = ring_contrast(self.page)
        self.assertGreater(ring['pixels'], 40, ring)
        self.assertGreaterEqual(ring['ratio'], RING_CONTRAST, ring)

    def assert_readable(self):
        """axe, every text's contrast against its pixels (the chosen segment's too) and no text under 12 px."""
        page = self.page
        page.wait_for_animations()
        if axe_available():
            self.assertEqual(run_axe(page)['violations'], [])
        self.assertEqual(small_texts(page), [])
        self.assertEqual(low_contrast_texts(page), [])


class ChoicesTest(ChoicesBase):

    def test_choices_with_the_keyboard_remembered_and_their_fallback(self):
        page, keys = self.page, self.keys
        self.tab_into_the_choices()
        self.assertEqual(page.run(CHOICES), [['360', '360p4.0 MB', False], ['480', '480p6.0 MB', False],
                                             ['720', '720p12 MB', True], ['audio', 'صوت فقط1.0 MB', False]])
        self.assertEqual(page.run(STATE), shown('720', '720', '12 MB', '720p'))
        self.assert_ring_stands_out()
        self.assert_readable()

        # Right to left: the left arrow goes on to the next choice, the right one back, both wrapping.
        for key, checked, size, pill in (('Left', 'audio', '1.0 MB', 'M4A'), ('Left', '360', '4.0 MB', '360p'),
                                         ('Right', 'audio', '1.0 MB', 'M4A'), ('Up', '720', '12 MB', '720p'),
                                         ('Right', '480', '6.0 MB', '480p')):
            with self.subTest(key=key, checked=checked):
                keys.press(key)
                wait_for_value(lambda: page.run(STATE), shown(checked, checked, size, pill), f'{key} to choose {checked}')

        # One Tab stop: the next Tab leaves the group for the download button.
        keys.press('Tab')
        page.wait('document.activeElement === document.querySelector(".video-card .primary-button")',
                  'the download button to take the focus')

        # Remembered: the page started again starts from it.
        self.session.navigate('tovra://app/')
        page.wait_for('.main-view .url-form')
        page.open_preview()
        self.assertEqual(page.run(STATE)['checked'], '480')

        # A remembered 1080 that this video lacks falls back to its largest picture, which the
        # download then asks for, and stays remembered for the next video.
        page.click('.video-card .secondary-button')
        page.wait_for('.url-form')
        page.click(SETTINGS_BUTTON)
        page.wait_for('.panel-view')
        self.assertEqual(page.texts('#quality .quality-face'), ['360p', '480p', '720p', '1080p', 'صوت فقط'])
        page.click('#quality input[value="1080"]')
        page.wait('localStorage.getItem("tovra:quality") === \'"1080"\'', 'the settings to store 1080')
        page.click(SETTINGS_BUTTON)
        page.wait_for('.main-view')
        page.open_preview()
        state = page.run(STATE)
        self.assertEqual((state['checked'], state['stored'], state['pills']), ('720', '"1080"', ['1:02', '12 MB', '720p']))
        page.click('.video-card .primary-button')
        page.wait_for('.success-card', 60)
        args = self.folder.download_runs()[-1]
        self.assertEqual(option_after(args, '--format-sort'), 'res:720,vcodec:h264,acodec:aac')
        self.assertNotIn('--extract-audio', args)
        self.assertEqual(page.run('return localStorage.getItem("tovra:quality")'), '"1080"')
        page.click('.success-card .text-button')
        page.wait_for('.url-form')


class DarkChoicesTest(ChoicesBase):
    dark = True

    def test_focus_ring_stands_out_in_the_dark(self):
        self.assertTrue(self.page.run('return matchMedia("(prefers-color-scheme: dark)").matches'))
        self.tab_into_the_choices()
        self.assert_ring_stands_out()
        self.assert_readable()


STREAM_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'stream')
MEDIA_DIR = os.path.join(BUILD_DIR, 'test-media', 'stream')  # shared with the other real-tool tests
LINK = 'https://www.youtube.com/watch?v=aBc-12_xYz9'


class RealSoundAloneTest(harness.WindowTestCase):
    """Debian's yt-dlp and FFmpeg against the local stream: the watch page (H.264 and AAC), the
    set whose sound is Opus only and the set whose pictures stop at 480 lines."""

    @classmethod
    def make_folder(cls):
        folder = FlowFolder()
        install_stream_tools(folder, cls.base + '/aBc-12_xYz9.html')
        return folder

    @classmethod
    def setUpClass(cls):
        for tool in ('/usr/bin/yt-dlp', shutil.which('ffmpeg'), shutil.which('ffprobe')):
            if not tool or not os.access(tool, os.X_OK):
                raise unittest.SkipTest(f'{tool or "ffmpeg/ffprobe"} is not installed')
        subprocess.run(['sh', os.path.join(STREAM_DIR, 'make-media.sh'), MEDIA_DIR], check=True, timeout=600,
                       stdout=subprocess.DEVNULL)
        server = subprocess.Popen(
            [sys.executable, os.path.join(STREAM_DIR, 'serve.py'), MEDIA_DIR, '--rate', '400000',
             '--lifetime', '900', '--parent-pid', str(os.getpid())], stdout=subprocess.PIPE, text=True)
        cls.addClassCleanup(cls.stop_server, server)
        cls.base = f'http://127.0.0.1:{int(server.stdout.readline())}'
        super().setUpClass()
        cls.page = Page(cls.session)
        cls.page.accept_notice()
        cls.page.wait(f'localStorage.getItem("tovra:downloadDir") === {json.dumps(json.dumps(cls.folder.downloads))}',
                      'the start-up status')

    @staticmethod
    def stop_server(server):
        server.terminate()
        server.wait(timeout=30)
        server.stdout.close()

    def setUp(self):
        self.session.navigate('tovra://app/')
        self.page.wait_for('.main-view .url-form')

    def reload_with(self, key, value):
        """The page started again with one stored setting changed."""
        self.page.store(key, value)
        self.session.navigate('tovra://app/')
        self.page.wait_for('.main-view .url-form')

    def stream(self, path):
        install_stream_tools(self.folder, self.base + path)

    def choices(self):
        return [value for value, _label, _checked in self.page.run(CHOICES)]

    def download_sound(self):
        """Chooses the sound alone by a click on its segment and downloads it; the states passed."""
        page = self.page
        page.click('.video-card input[value="audio"]')
        page.wait('document.querySelector(".video-card .primary-button").textContent === "تنزيل الصوت (M4A) ↓"',
                  'the button to offer the sound')
        page.record()
        page.click('.video-card .primary-button')
        page.wait('!!document.querySelector(".success-card, .error-card")', 'the download to end', DOWNLOAD_LIMIT)
        error = page.run('const card = document.querySelector(".error-card");'
                         'return card && [card.querySelector("h2").textContent, card.querySelector("pre")?.textContent]')
        self.assertIsNone(error)
        return page.recorded()

    def assert_one_aac_stream(self, path):
        probe = json.loads(subprocess.run(
            ['ffprobe', '-v', 'error', '-show_entries', 'stream=codec_type,codec_name', '-of', 'json', path],
            capture_output=True, text=True, check=True, timeout=60).stdout)
        self.assertEqual([(s['codec_type'], s['codec_name']) for s in probe['streams']], [('audio', 'aac')], probe)

    def finished_file(self):
        (name,) = [name for name in os.listdir(self.folder.downloads) if name.endswith('.m4a')]
        return os.path.join(self.folder.downloads, name)

    def clear_downloads(self):
        for name in os.listdir(self.folder.downloads):
            os.remove(os.path.join(self.folder.downloads, name))

    def test_the_sound_alone_from_aac_to_its_success_card(self):
        page = self.page
        self.stream('/aBc-12_xYz9.html')
        self.addCleanup(self.clear_downloads)
        self.addCleanup(self.reload_with, 'tovra:autoOpen', 'false')
        self.reload_with('tovra:autoOpen', 'true')
        page.submit_link(LINK)
        page.wait_for('.video-card', DOWNLOAD_LIMIT)
        self.assertEqual(self.choices(), ['360', '480', '720', 'audio'])
        sizes = page.run(f'return [...{RADIOS}].map((r) => r.labels[0].querySelector(".quality-size")?.textContent)')
        self.assertTrue(all(sizes), sizes)  # the stream gives every file's length

        states = self.download_sound()
        stage = lambda label: lambda s: s['card'] == 'progress-card' and s['label'] == label  # noqa: E731
        order = find_in_order(states,
                              lambda s: s['card'] == 'preparing-card' and s['headline'] == 'يتم تجهيز الصوت',
                              stage('يتم تحميل الصوت'),
                              lambda s: s['card'] == 'success-card' and s['headline'] == 'تم تجهيز الصوت بنجاح')
        self.assertNotIn(None, order, [(s['card'], s.get('label'), s.get('percent')) for s in states])
        labels = {s.get('label') for s in states if s['card'] == 'progress-card'}
        self.assertEqual(labels, {'يتم تحميل الصوت'}, 'no picture to fetch and, from AAC, nothing to convert')
        figures = [int(s['percent'].rstrip('%')) for s in states if s['card'] in ('preparing-card', 'progress-card')]
        self.assertEqual(figures, sorted(figures))

        path = self.finished_file()
        self.assertIn('aBc-12_xYz9', path)
        self.assert_one_aac_stream(path)
        self.assertEqual(page.text('.success-card h2'), 'تم تجهيز الصوت بنجاح')
        self.assertEqual(page.text('.success-card .file-name'), os.path.basename(path))
        wait_for_value(self.folder.opened, [self.folder.downloads], 'the folder to open by itself')
        page.click('.success-card .primary-button')
        wait_for_value(self.folder.opened, [self.folder.downloads, path], 'the file to be opened')
        page.click('.success-card .text-button')
        page.wait_for('.url-form')

    def test_the_sound_alone_converted_from_opus(self):
        page = self.page
        self.stream('/opus-only.mpd')
        self.addCleanup(self.clear_downloads)
        page.submit_link(LINK)
        page.wait_for('.video-card', DOWNLOAD_LIMIT)
        states = self.download_sound()
        downloading = lambda s: s['card'] == 'progress-card' and s['label'] == 'يتم تحميل الصوت'  # noqa: E731
        converting = lambda s: s['card'] == 'progress-card' and s['label'] == 'تحويل الصوت إلى M4A'  # noqa: E731
        done = lambda s: s['card'] == 'success-card' and s['headline'] == 'تم تجهيز الصوت بنجاح'  # noqa: E731
        seen = [(s['card'], s.get('label'), s.get('message')) for s in states]
        # The local sound arrives in a moment: on a busy machine its few progress lines can reach
        # the page in one batch with the converter's, which is then the first stage drawn. When
        # the download stage is drawn, it comes first.
        order = find_in_order(states, *([downloading] if any(map(downloading, states)) else []), converting, done)
        self.assertNotIn(None, order, seen)
        self.assertEqual(states[order[-2]]['percent'], '99%')
        self.assert_one_aac_stream(self.finished_file())
        page.click('.success-card .text-button')
        page.wait_for('.url-form')

    def test_a_video_that_stops_at_480_lines(self):
        page = self.page
        self.stream('/top-480.mpd')
        for remembered, checked in (('1080', '480'), ('audio', 'audio'), ('360', '360')):
            with self.subTest(remembered=remembered):
                self.reload_with('tovra:quality', json.dumps(remembered))
                page.submit_link(LINK)
                page.wait_for('.video-card', DOWNLOAD_LIMIT)
                self.assertEqual(self.choices(), ['360', '480', 'audio'])
                self.assertEqual(page.run(STATE)['checked'], checked)
                self.assertEqual(page.run('return localStorage.getItem("tovra:quality")'), json.dumps(remembered))


if __name__ == '__main__':
    unittest.main()
