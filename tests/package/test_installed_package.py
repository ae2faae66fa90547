"""The installed Debian package at work in a clean root of the release it was built for
(scripts/package-test.sh prepares the root, installs the package and runs this module).

Everything runs inside the root as an ordinary user, with the installed layout's own tools:
/usr/libexec/tovra/yt-dlp, ffmpeg and ffprobe (links to Debian's packages) and deno. The only
help a test gives is the stream redirect: the YouTube link yt-dlp is handed becomes the
address of the local stream fixture (tests/stream), which this process serves on 127.0.0.1 (a
chroot shares the network). The redirect is a Python start-up hook put on yt-dlp's PYTHONPATH,
so the installed files stay exactly as the package left them.
"""

import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.environ.get('TOVRA_PACKAGE_ROOT', '')
MEDIA = os.environ.get('TOVRA_PACKAGE_MEDIA', '')
USER = 'tester'
HOME = f'/home/{USER}'
APP_DIR = '/usr/libexec/tovra'
WORKSPACE = '/srv/package-test'  # inside the root; the package check ignores it
STREAMS = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'stream')

TITLE = 'TOVRA | توفرا'
APPLICATION_ID = 'app.tovra.tovra'
VIDEO_ID = 'aBc-12_xYz9'
VIDEO_LINK = f'https://www.youtube.com/watch?v={VIDEO_ID}'
VIDEO_TITLE = 'Test pattern: bars / tone? اختبار'  # tests/stream/make-media.sh

REDIRECT = '''\
# Test only: yt-dlp is started by TOVRA with a YouTube link, which the test sends to the local
# stream fixture instead; every other argument stays as TOVRA gave it.
import os, re, sys
_target = os.environ.get("TOVRA_STREAM_URL")
_youtube = re.compile(r"https?://([a-z0-9-]+\\.)*(youtube\\.com|youtu\\.be)/", re.IGNORECASE)
if _target and os.path.basename(sys.argv[0]) == "yt-dlp":
    sys.argv = [_target if _youtube.match(a) else a for a in sys.argv]
'''


def in_root(args, user=True, environment=None, **kwargs):
    """Runs args inside the root, as the test user unless told otherwise, with a bare
    environment plus `environment`."""
    env = {'PATH': '/usr/bin:/bin', 'LANG': 'C.UTF-8',
           'HOME': HOME if user else '/root', 'USER': USER if user else 'root'}
    env.update(environment or {})
    command = ['chroot'] + ([f'--userspec={USER}:{USER}'] if user else []) + [ROOT, 'env', '-i']
    command += [f'{k}={v}' for k, v in env.items()] + list(args)
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


def root_path(path):
    return os.path.join(ROOT, path.lstrip('/'))


class StreamServer:
    """serve.py for the generated media, on a free port of 127.0.0.1."""

    def __init__(self):
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(STREAMS, 'serve.py'), MEDIA, '--lifetime', '900',
             '--parent-pid', str(os.getpid())], stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline())

    def page_url(self):
        return f'http://127.0.0.1:{self.port}/{VIDEO_ID}.html'

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)
        self.process.stdout.close()


def headless(requests, environment=None):
    """Sends the requests to the installed tovra-headless and returns its answers by id and its
    events in order."""
    lines = ''.join(json.dumps(r, ensure_ascii=False) + '\n' for r in requests)
    # A bound on a wedged run, not a measurement: the 360p download takes seconds.
    result = in_root([f'{APP_DIR}/tovra-headless'], environment=environment, input=lines, timeout=600)
    if result.returncode != 0:
        raise AssertionError(f'tovra-headless exited with {result.returncode}: {result.stderr}')
    answers, events = {}, []
    for line in result.stdout.splitlines():
        message = json.loads(line)
        if 'event' in message:
            events.append(message)
        else:
            answers[message['id']] = message
    return answers, events


def ok(answer):
    if 'ok' not in answer:
        raise AssertionError(f'the call failed: {answer}')
    return answer['ok']


@unittest.skipUnless(ROOT, 'TOVRA_PACKAGE_ROOT is not set (run scripts/package-test.sh)')
class InstalledPackageTest(unittest.TestCase):

    def test_tools_beside_the_executable_are_debians(self):
        for tool in ('yt-dlp', 'ffmpeg', 'ffprobe'):
            with self.subTest(tool=tool):
                link = root_path(f'{APP_DIR}/{tool}')
                self.assertEqual(os.readlink(link), f'../../bin/{tool}')
                self.assertTrue(os.path.isfile(root_path(f'/usr/bin/{tool}')), tool)
        for command, expected in ((['deno', '--version'], r'^deno \d+\.\d+\.\d+'),
                                  (['ffmpeg', '-version'], r'^ffmpeg version '),
                                  (['ffprobe', '-version'], r'^ffprobe version ')):
            with self.subTest(command=command[0]):
                result = in_root([f'{APP_DIR}/{command[0]}'] + command[1:])
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertRegex(result.stdout, expected)

    def test_headless_host_answers_get_app_status(self):
        answers, _ = headless([{'id': 1, 'cmd': 'get_app_status', 'args': {}}])
        status = ok(answers[1])
        engine = in_root(['/usr/bin/yt-dlp', '--version'])
        package = in_root(['dpkg-query', '-W', '-f=${Version}', 'tovra'])
        self.assertEqual(status['engineVersion'], engine.stdout.strip())
        # The package's version is the application's with the Debian revision and release after it.
        self.assertEqual(status['appVersion'], package.stdout.rsplit('-', 1)[0])
        # The desktop's download folder, or the home folder on a system that names none.
        self.assertTrue(status['downloadDir'] == HOME or status['downloadDir'].startswith(HOME + '/'), status)


@unittest.skipUnless(ROOT and MEDIA, 'TOVRA_PACKAGE_ROOT or TOVRA_PACKAGE_MEDIA is not set')
class InstalledEngineTest(unittest.TestCase):
    """A metadata query and a download through the installed engine, on the local stream."""

    @classmethod
    def setUpClass(cls):
        redirect = root_path(f'{WORKSPACE}/redirect')
        os.makedirs(redirect, exist_ok=True)
        with open(os.path.join(redirect, 'sitecustomize.py'), 'w', encoding='utf-8') as f:
            f.write(REDIRECT)
        cls.server = StreamServer()
        cls.environment = {'PYTHONPATH': f'{WORKSPACE}/redirect', 'TOVRA_STREAM_URL': cls.server.page_url()}

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_metadata_query(self):
        answers, _ = headless([{'id': 1, 'cmd': 'get_video_info', 'args': {'url': VIDEO_LINK}}], self.environment)
        info = ok(answers[1])
        self.assertEqual((info['id'], info['title'], info['duration']), (VIDEO_ID, VIDEO_TITLE, 8.0))

    def test_360p_download(self):
        folder = f'{HOME}/Downloads'
        in_root(['mkdir', '-p', folder], check=True)
        request = {'url': VIDEO_LINK, 'title': VIDEO_TITLE, 'videoId': VIDEO_ID, 'quality': 360,
                   'outputDir': folder}
        answers, events = headless([{'id': 1, 'cmd': 'download_video', 'args': {'request': request}}],
                                   self.environment)
        path = ok(answers[1])['filePath']
        self.assertTrue(path.startswith(folder + '/') and path.endswith('.mp4'), path)
        stages = {event['payload']['stage'] for event in events}
        self.assertTrue({'downloading_video', 'downloading_audio', 'merging'} <= stages, stages)
        probe = in_root(['/usr/bin/ffprobe', '-v', 'error', '-show_entries', 'stream=codec_type,height',
                         '-of', 'csv=p=0', path])
        self.assertEqual(probe.returncode, 0, probe.stderr)
        self.assertIn('video,360', probe.stdout.splitlines())
        self.assertIn('audio', probe.stdout.splitlines())


def free_display():
    """A display number no X server of this network namespace listens on (a chroot shares the
    abstract sockets with the machine)."""
    with open('/proc/net/unix', encoding='utf-8') as f:
        taken = {int(n) for n in re.findall(r'/tmp/\.X11-unix/X(\d+)$', f.read(), re.MULTILINE)}
    return next(n for n in range(70, 1000) if n not in taken)


@unittest.skipUnless(ROOT, 'TOVRA_PACKAGE_ROOT is not set (run scripts/package-test.sh)')
class InstalledWindowTest(unittest.TestCase):

    def start_in_root(self, args, environment):
        env = ['PATH=/usr/bin:/bin', 'LANG=C.UTF-8', f'HOME={HOME}', f'USER={USER}']
        env += [f'{k}={v}' for k, v in environment.items()]
        log = tempfile.TemporaryFile()
        self.addCleanup(log.close)
        process = subprocess.Popen(['chroot', f'--userspec={USER}:{USER}', ROOT, 'env', '-i', *env, *args],
                                   stdout=log, stderr=subprocess.STDOUT)
        self.addCleanup(self.stop, process)
        return process, log

    @staticmethod
    def stop(process):
        if process.poll() is None:
            process.kill()
            process.wait()

    def test_window_starts_under_xvfb_and_shows_its_title(self):
        display = f':{free_display()}'
        # No abstract socket: a client in the root then reaches this server through the root's
        # /tmp only.
        xvfb, _ = self.start_in_root(['Xvfb', display, '-screen', '0', '1280x1024x24', '-nolisten', 'tcp',
                                      '-nolisten', 'local'], {})
        wait_until(lambda: os.path.exists(root_path(f'/tmp/.X11-unix/X{display[1:]}')) or xvfb.poll() is not None,
                   60, 'Xvfb to listen')
        self.assertIsNone(xvfb.poll(), 'Xvfb ended')

        app, log = self.start_in_root(['/usr/bin/tovra'], {'DISPLAY': display, 'NO_AT_BRIDGE': '1'})
        pattern = re.compile(r'^\s*0x[0-9a-f]+ "' + re.escape(TITLE) + r'": \("' + re.escape(APPLICATION_ID) + '"',
                             re.MULTILINE)

        def shown():
            if app.poll() is not None:
                return True
            tree = in_root(['xwininfo', '-display', display, '-root', '-children'])
            return pattern.search(tree.stdout) is not None

        wait_until(shown, 120, 'the window to appear')
        log.seek(0)
        output = log.read().decode('utf-8', 'replace')
        self.assertIsNone(app.poll(), f'tovra ended with {app.returncode}: {output}')

        # Closed the way a session logout closes it.
        app.send_signal(signal.SIGTERM)
        self.assertEqual(app.wait(timeout=60), 0)


def wait_until(condition, seconds, what):
    # A bound on something stuck, not a measurement.
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f'timed out waiting for {what}')
        time.sleep(0.25)


if __name__ == '__main__':
    unittest.main()
