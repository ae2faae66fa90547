"""One download from the page with the real yt-dlp and FFmpeg, against a local stream that stands
in for YouTube (tests/stream): the typed link, its preview, the progress of both streams and the
merge, and a playable MP4 at the default quality in the Downloads folder."""

import json
import os
import shutil
import subprocess
import sys
import unittest

import harness
from flow_support import BUILD_DIR, FlowFolder, Page, find_in_order, install_stream_tools

STREAM_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'stream')
# Shared with the backend's real-tool tests; make-media.sh builds it once and locks while it does.
MEDIA_DIR = os.path.join(BUILD_DIR, 'test-media', 'stream')
LINK = 'https://www.youtube.com/watch?v=aBc-12_xYz9'
# Slow enough that the page shows each stage's progress, a few seconds in all.
STREAM_RATE = 400_000
DOWNLOAD_LIMIT = 300.0  # the real tools on a shared, loaded machine; never a measurement


def setUpModule():
    harness.start_module()


def tearDownModule():
    harness.stop_module()


class RealDownloadTest(unittest.TestCase):

    def setUp(self):
        for tool in ('/usr/bin/yt-dlp', shutil.which('ffmpeg'), shutil.which('ffprobe')):
            if not tool or not os.access(tool, os.X_OK):
                self.skipTest(f'{tool or "ffmpeg/ffprobe"} is not installed')
        subprocess.run(['sh', os.path.join(STREAM_DIR, 'make-media.sh'), MEDIA_DIR], check=True, timeout=600,
                       stdout=subprocess.DEVNULL)
        server = subprocess.Popen(
            [sys.executable, os.path.join(STREAM_DIR, 'serve.py'), MEDIA_DIR, '--rate', str(STREAM_RATE),
             '--lifetime', '900', '--parent-pid', str(os.getpid())],
            stdout=subprocess.PIPE, text=True)
        self.addCleanup(self.stop, server)
        port = int(server.stdout.readline())

        self.folder = FlowFolder()
        self.addCleanup(self.folder.remove)
        install_stream_tools(self.folder, f'http://127.0.0.1:{port}/aBc-12_xYz9.html')
        self.session = harness.start_session(self.folder)
        self.addCleanup(self.session.close)
        self.page = Page(self.session)

    @staticmethod
    def stop(server):
        server.terminate()
        server.wait(timeout=30)
        server.stdout.close()

    def test_typed_link_becomes_a_playable_mp4(self):
        page = self.page
        page.accept_notice()
        page.wait(f'localStorage.getItem("tovra:downloadDir") === {json.dumps(json.dumps(self.folder.downloads))}',
                  'the start-up status')
        page.submit_link(LINK)
        page.wait_for('.video-card', DOWNLOAD_LIMIT)
        self.assertEqual(page.text('.video-card h2'), 'Test pattern: bars / tone? اختبار')
        self.assertEqual(page.text('.video-card .channel'), 'Test Channel')
        # Shown in short, heard in words.
        self.assertEqual(page.run('return [...document.querySelectorAll(".video-card .meta-row .shown")]'
                                  '.map((e) => e.dataset.shown)'), ['0:08', '1.3 MB', '720p'])
        self.assertEqual(page.texts('.video-card .meta-row .for-the-ear'), ['8 ثوانٍ', '1.3 ميغابايت', '720 بكسل'])
        self.assertFalse(page.exists('.video-card .warning'))

        page.record()
        page.click('.video-card .primary-button')
        page.wait('!!document.querySelector(".success-card, .error-card")', 'the download to end', DOWNLOAD_LIMIT)
        error = page.run('const card = document.querySelector(".error-card");'
                         'return card && [card.querySelector("h2").textContent,'
                         '                card.querySelector("pre")?.textContent ?? null]')
        self.assertIsNone(error)
        states = page.recorded()
        stage = lambda label: lambda s: s['card'] == 'progress-card' and s['label'] == label  # noqa: E731
        order = find_in_order(states,
                              lambda s: s['card'] == 'preparing-card',
                              stage('يتم تحميل الفيديو'),
                              stage('يتم تحميل الصوت'),
                              stage('دمج الملف بصيغة MP4'),
                              lambda s: s['card'] == 'success-card')
        self.assertNotIn(None, order, [(s['card'], s.get('label'), s.get('percent')) for s in states])
        # What the user sees and hears only rises, from the preparing card through both streams and the merge.
        shown = [int(s['percent'].rstrip('%')) for s in states if s['card'] in ('preparing-card', 'progress-card')]
        self.assertEqual(shown, sorted(shown))

        (name,) = os.listdir(self.folder.downloads)
        self.assertTrue(name.endswith('.mp4') and 'aBc-12_xYz9' in name, name)
        self.assertEqual(page.text('.success-card .file-name'), name)
        probe = json.loads(subprocess.run(
            ['ffprobe', '-v', 'error', '-show_entries', 'stream=codec_type,codec_name,height:format=duration',
             '-of', 'json', os.path.join(self.folder.downloads, name)],
            capture_output=True, text=True, check=True, timeout=60).stdout)
        streams = {stream['codec_type']: stream for stream in probe['streams']}
        self.assertEqual(set(streams), {'video', 'audio'}, probe)
        self.assertEqual(streams['video']['codec_name'], 'h264')
        self.assertEqual(streams['video']['height'], 720)  # the best the stream offers within the default
        self.assertEqual(streams['audio']['codec_name'], 'aac')
        self.assertAlmostEqual(float(probe['format']['duration']), 8.0, delta=0.5)


if __name__ == '__main__':
    unittest.main()
