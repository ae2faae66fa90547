"""What a blind user hears: Orca 43 beside the real window (orca_support.py), walking the whole
flow once with the scripted yt-dlp and an engine release of our own on 127.0.0.1. After each
change of state the test waits for Orca's own words, in Arabic, without exploring: the preview's
title and details, the start of preparing, each stage as it begins, the success and the file
name, each error's message (and again from the keyboard), a cancel, the settings' and the about
view's headings said as headings, the engine update's result, and the X button's Arabic name.
Every utterance of the walk is written to orca-transcript.txt in the build folder.
Needs orca, xdotool, at-spi2-core, python3-pyatspi and dbus-daemon."""

import os
import unittest

import harness
from flow_support import (ABOUT_BUTTON, BUILD_DIR, FINISH, SETTINGS_BUTTON, UI_LIMIT, Keyboard, Page, metadata,
                          progress_line)
from orca_support import ScreenReader, orca_available
from release_support import Release, ReleaseServer, SigningKey, engine_script
from test_atspi import Bus, probe_available
from test_engine_update import RELEASED_VERSION, UPDATED, UpdateFolder, fresh_page

TITLE = 'رحلة إلى العلا'
CHANNEL = 'قناة الرحلات'
VIDEO = metadata(title=TITLE, channel=CHANNEL, duration=125, filesize_approx=5000000)
# Each stage lasts long enough for its card to be drawn and spoken before the next one, also on a
# busy machine: Orca passes over a card that is gone by the time it reads the focus event.
STAGE = 2.5
STAGES = [
    {'write_file': {'path': '{output:f137.mp4.part}', 'content': 'video'}},
    {'sleep': STAGE},
    {'stdout': progress_line(' 45.6%', '  10.00MiB', '  21.93MiB', '   2.50MiB/s', '00:05', 'avc1.64001F')},
    {'sleep': STAGE},
    {'stdout': progress_line(' 37.5%', '   1.00MiB', '   2.67MiB', '   1.10MiB/s', '00:01', 'none', 'mp4a.40.2')},
    {'sleep': STAGE},
    {'remove_file': '{output:f137.mp4.part}'},
    {'stdout': '[Merger] Merging formats into "{output:mp4}"\n'},
    {'sleep': STAGE},
] + FINISH[2:]
RUNNING = [{'write_file': {'path': '{output:f137.mp4.part}', 'content': 'partial'}},
           {'stdout': progress_line(' 12.5%', '   1.00MiB', '   8.00MiB', '   1.00MiB/s', '00:07', 'avc1')},
           {'sleep': 120}]
PRIVATE = "ERROR: [youtube] abc123DEF45: Private video. Sign in if you've been granted access\n"
BROKEN = 'ERROR: [download] something broke while writing the file\n'
# A download ends in a few seconds; the bound is on a hang.
DOWNLOAD_LIMIT = 60.0
TRANSCRIPT = os.path.join(BUILD_DIR, 'orca-transcript.txt')


class Module:
    server = None
    key = None


def setUpModule():
    if not orca_available() or not probe_available():
        raise unittest.SkipTest('no orca, xdotool, dbus-daemon or python3-pyatspi')
    harness.start_module()
    unittest.addModuleCleanup(harness.stop_module)
    Module.key = SigningKey('TOVRA release')
    unittest.addModuleCleanup(Module.key.stop)
    Module.server = ReleaseServer()
    unittest.addModuleCleanup(Module.server.stop)


class SpokenFlowTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        release = Release(Module.server, 'spoken', Module.key)
        release.publish(engine_script(RELEASED_VERSION))
        cls.bus = Bus()
        cls.addClassCleanup(cls.bus.stop)
        cls.folder = UpdateFolder(release)
        cls.addClassCleanup(cls.folder.remove)
        cls.folder.set_scenario({'metadata': VIDEO})
        cls.session = harness.start_session(cls.folder, cls.bus.address)
        cls.addClassCleanup(cls.session.close)
        cls.page = Page(cls.session)
        # The settings' button, not the automatic update, installs the release.
        cls.page.wait_for('.consent-card')
        cls.page.switch_off_automatic_update()
        cls.orca = ScreenReader(cls.bus)
        cls.addClassCleanup(cls.orca.stop)
        cls.addClassCleanup(cls.write_transcript)
        cls.orca.follow(cls.session)
        cls.keyboard = Keyboard()
        cls.addClassCleanup(cls.keyboard.close)

    @classmethod
    def write_transcript(cls):
        with open(TRANSCRIPT, 'w', encoding='utf-8') as f:
            f.write(''.join(f"SPEECH OUTPUT: '{line}'\n" for line in cls.orca.spoken()))

    def after(self, act, *words, what, limit=UI_LIMIT):
        """What Orca said after `act`, once it has said each of the words, in order."""
        mark = self.orca.mark()
        act()
        return self.orca.wait_for_speech(mark, *words, what=what, limit=limit)

    def assert_said_once(self, said, words):
        for word in words:
            self.assertEqual(sum(line.count(word) for line in said), 1, f'{word!r} in {said!r}')

    def use(self, scenario):
        self.folder.set_scenario({'metadata': VIDEO, **scenario})

    def test_every_change_of_state_is_spoken(self):
        page, orca = self.page, self.orca
        self.after(page.accept_notice, 'رابط الفيديو', what='the link field after the notice')

        with self.subTest('preview'):
            said = self.after(page.submit_link, TITLE, CHANNEL, '2:05', '4.8 MB', what='the preview')
            self.assert_said_once(said, [TITLE, CHANNEL])

        with self.subTest('a download, stage by stage, to its file'):
            self.use({'download': STAGES})
            stages = ['يتم تجهيز الفيديو للتحميل', 'يتم تحميل الفيديو', 'يتم تحميل الصوت', 'دمج الملف بصيغة MP4',
                      'تم تجهيز الفيديو بنجاح']
            said = self.after(lambda: page.click('.video-card .primary-button'), *stages, what='the stages',
                              limit=DOWNLOAD_LIMIT)
            file_name = page.text('.success-card .file-name')
            self.assertTrue(file_name.endswith('.mp4'), file_name)
            said = orca.wait_for_speech(len(orca.spoken()) - len(said), stages[-1], file_name,
                                        what='the file name after the success')
            self.assert_said_once(said, stages)

        with self.subTest('a cancel'):
            page.click('.success-card .text-button')
            self.use({'download': RUNNING})
            page.open_preview()
            page.click('.video-card .primary-button')
            page.wait_for('.progress-card', DOWNLOAD_LIMIT)
            self.after(lambda: page.click('.progress-card .danger-button'), 'تم إلغاء التنزيل.', what='the cancel')

        errors = [
            # name, scenario, link, whether the download button is pressed, message
            ('a text that is no link', {}, 'ليس رابطًا', False, 'الرابط غير صحيح. استخدم رابط YouTube كاملًا.'),
            ('a private video', {'metadata': [{'stderr': PRIVATE}, {'exit': 1}]}, None, False,
             'الفيديو خاص أو مقيّد ولا يمكن تنزيله.'),
            ('a failed download', {'download': [{'stderr': BROKEN}, {'exit': 1}]}, None, True,
             'تعذر تنزيل الفيديو أو دمجه.'),
        ]
        for name, scenario, link, download, message in errors:
            with self.subTest(name):
                self.use(scenario)
                if download:
                    page.open_preview()
                    act = lambda: page.click('.video-card .primary-button')  # noqa: E731
                else:
                    act = lambda: page.submit_link(*([link] if link else []))  # noqa: E731
                said = self.after(act, message, what=f'the error card for {name}', limit=DOWNLOAD_LIMIT)
                self.assertEqual(page.text('.error-card h2'), message)
                self.assert_said_once(said, [message])
                # From the first control of the card back to the card: the message again.
                self.keyboard.press('Tab')
                page.wait('document.activeElement.matches(".error-card button")', 'a control of the error card')
                self.after(lambda: self.keyboard.press('ISO_Left_Tab'), message, what='the message from the keyboard')
                page.click('.error-card .primary-button')
                page.wait_for('.url-form')

        with self.subTest('settings'):
            said = self.after(lambda: page.click(SETTINGS_BUTTON), 'heading level 1', 'خصّص طريقة حفظ الفيديوهات',
                              what='the settings view')
            heading = next(line for line in said if 'heading level 1' in line)
            self.assertIn('الإعدادات', heading)
            self.assertNotIn('button', heading)

        with self.subTest('the engine update and its result'):
            page.wait('document.querySelector(".engine-version").textContent !== "yt-dlp يتم التحقق…"',
                      'the engine version')
            self.after(lambda: page.click('.engine-button'), UPDATED, what='the update\'s result', limit=DOWNLOAD_LIMIT)

        with self.subTest('about'):
            page.click('.panel-view .back-button')
            page.wait_for('.main-view')
            said = self.after(lambda: page.click(ABOUT_BUTTON), 'heading level 1', 'تطبيق محلي يساعدك',
                              what='the about view')
            self.assertIn('توفرا', next(line for line in said if 'heading level 1' in line))
            page.click('.about-view .back-button')
            page.wait_for('.main-view')

        with self.subTest('the X button'):
            said = self.after(lambda: page.run('document.querySelector(".x-profile").focus()'),
                              'فتح حساب المطور على منصة X', what='the X button')
            self.assertFalse([line for line in said if 'http' in line or 'x.com' in line], said)


if __name__ == '__main__':
    unittest.main()
