"""cmake --install: the executable with its tools beside it, the desktop entry, the AppStream
metadata and the icon, in a throw-away prefix (and once more, with a standalone yt-dlp in
place, which a reinstall has to keep)."""

import os
import shutil
import struct
import subprocess
import tempfile
import unittest

BUILD = os.environ.get('TOVRA_BUILD_DIR', '')
APPLICATION_ID = 'app.tovra.tovra'


def png_size(path):
    with open(path, 'rb') as f:
        header = f.read(24)
    assert header[:8] == b'\x89PNG\r\n\x1a\n', path
    return struct.unpack('>II', header[16:24])


class InstallTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if not BUILD:
            raise unittest.SkipTest('TOVRA_BUILD_DIR is not set')
        cls.prefix = tempfile.mkdtemp(prefix='tovra-install-')
        cls.install()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    @classmethod
    def install(cls):
        subprocess.run(['cmake', '--install', BUILD, '--prefix', cls.prefix], check=True, capture_output=True)

    def path(self, *parts):
        return os.path.join(self.prefix, *parts)

    def test_executable_lies_with_its_tools_and_is_on_the_path(self):
        app_dir = self.path('libexec', 'tovra')
        executable = os.path.join(app_dir, 'tovra')
        self.assertTrue(os.access(executable, os.X_OK))
        for tool in ('yt-dlp', 'ffmpeg', 'ffprobe'):
            with self.subTest(tool=tool):
                self.assertTrue(os.access(os.path.join(app_dir, tool), os.X_OK), tool)
        self.assertEqual(os.path.realpath(self.path('bin', 'tovra')), os.path.realpath(executable))
        self.assertFalse(os.path.exists(os.path.join(app_dir, 'tovra-automation')))

    def test_desktop_entry_starts_the_installed_executable(self):
        with open(self.path('share', 'applications', f'{APPLICATION_ID}.desktop'), encoding='utf-8') as f:
            entry = dict(line.split('=', 1) for line in f.read().splitlines() if '=' in line)
        self.assertEqual(entry['Type'], 'Application')
        self.assertEqual(entry['Name'], 'TOVRA')
        self.assertEqual(entry['Exec'], self.path('libexec', 'tovra', 'tovra'))
        self.assertEqual(entry['Icon'], APPLICATION_ID)
        self.assertEqual(entry['StartupWMClass'], APPLICATION_ID)

    def test_metadata_is_valid_appstream(self):
        metainfo = self.path('share', 'metainfo', f'{APPLICATION_ID}.metainfo.xml')
        with open(metainfo, encoding='utf-8') as f:
            text = f.read()
        self.assertIn(f'<id>{APPLICATION_ID}</id>', text)
        self.assertIn(f'<launchable type="desktop-id">{APPLICATION_ID}.desktop</launchable>', text)
        self.assertIn('<release version="1.0.0"', text)
        if shutil.which('appstreamcli') is None:
            self.skipTest('appstreamcli is not installed')
        result = subprocess.run(['appstreamcli', 'validate', '--no-net', metainfo], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_icon_comes_in_every_size(self):
        for size in (16, 24, 32, 48, 64, 256):
            with self.subTest(size=size):
                icon = self.path('share', 'icons', 'hicolor', f'{size}x{size}', 'apps', f'{APPLICATION_ID}.png')
                self.assertEqual(png_size(icon), (size, size))

    def test_reinstall_keeps_a_standalone_yt_dlp(self):
        engine = self.path('libexec', 'tovra', 'yt-dlp')
        os.remove(engine)
        with open(engine, 'w', encoding='utf-8') as f:
            f.write('#!/bin/sh\necho standalone\n')
        os.chmod(engine, 0o755)
        self.install()
        self.assertFalse(os.path.islink(engine))
        with open(engine, encoding='utf-8') as f:
            self.assertIn('standalone', f.read())


if __name__ == '__main__':
    unittest.main()
