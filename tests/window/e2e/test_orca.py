"""What a blind user hears: the release's Orca (43 on Debian 12, 48 on Debian 13) beside the real
window (orca_support.py), walking the whole flow once with the scripted yt-dlp and an engine
release of our own on 127.0.0.1. After each change of state the test waits for Orca's own words,
in Arabic, without exploring: the preview's title and details, the start of preparing, each stage
as it begins, the success and the file name, each error's message (and again from the keyboard),
a cancel, the settings' and the about view's titles and intros, the engine update's result, and
the X button's Arabic name. A first start is heard too: the engine's preparation and its outcome.
Every utterance of each is written to orca-transcript.txt and orca-transcript-first-start.txt in
the build folder. Needs orca, xdotool, at-spi2-core, python3-pyatspi and dbus-daemon."""

import os
import time
import unittest

import harness
from flow_support import (ABOUT_BUTTON, BUILD_DIR, FINISH, SETTINGS_BUTTON, UI_LIMIT, VIDEO_URL, Keyboard, Page,
                          metadata, progress_line)
from orca_support import ScreenReader, orca_available
from release_support import Release, ReleaseServer, SigningKey, engine_script, machine_asset
from test_atspi import Bus, probe_available
from test_engine_update import RELEASED_VERSION, UPDATED, UpdateFolder

TITLE = 'رحلة إلى العلا'
CHANNEL = 'قناة الرحلات'
VIDEO = metadata(title=TITLE, channel=CHANNEL, duration=125, filesize_approx=5000000)


def stages_released_by(gates):
    """A download whose every stage waits for its gate file, which the test makes once Orca has
    said the stage: Orca passes over a card that is gone by the time it reads the focus event, and
    on a busy machine no fixed time is long enough for that."""
    steps = [
        {'write_file': {'path': '{output:f137.mp4.part}', 'content': 'video'}},
        {'stdout': progress_line(' 45.6%', '  10.00MiB', '  21.93MiB', '   2.50MiB/s', '00:05', 'avc1.64001F')},
        {'stdout': progress_line(' 37.5%', '   1.00MiB', '   2.67MiB', '   1.10MiB/s', '00:01', 'none', 'mp4a.40.2')},
        [{'remove_file': '{output:f137.mp4.part}'}, {'stdout': '[Merger] Merging formats into "{output:mp4}"\n'}],
    ]
    gated = []
    for step, gate in zip(steps, gates):
        gated += step if isinstance(step, list) else [step]
        gated.append({'wait_for_file': {'path': gate, 'seconds': DOWNLOAD_LIMIT}})
    return gated + FINISH[2:]


RUNNING = [{'write_file': {'path': '{output:f137.mp4.part}', 'content': 'partial'}},
           {'stdout': progress_line(' 12.5%', '   1.00MiB', '   8.00MiB', '   1.00MiB/s', '00:07', 'avc1')},
           {'sleep': 120}]
PRIVATE = "ERROR: [youtube] abc123DEF45: Private video. Sign in if you've been granted access\n"
BROKEN = 'ERROR: [download] something broke while writing the file\n'
# A download ends in a few seconds; the bound is on a hang.
DOWNLOAD_LIMIT = 60.0
# The engine beside the application says it is of today while the flow's cards are heard, so that
# no error card offers an engine update; the update itself runs against the older bundled one,
# which its release may replace.
FRESH_VERSION = [{'stdout': time.strftime('%Y.%m.%d', time.gmtime()) + '\n'}]
TRANSCRIPT = os.path.join(BUILD_DIR, 'orca-transcript.txt')
TRANSCRIPT_FIRST_START = os.path.join(BUILD_DIR, 'orca-transcript-first-start.txt')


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


def heard_application(release, cleanup, automatic_update, transcript, version=None):
    """The application on a bus of its own, taking its engine from `release`, at its notice, with
    Orca following its window: (folder, session, page, orca). `cleanup` takes what undoes each
    step; Orca's words go to `transcript` at the end."""
    bus = Bus()
    cleanup(bus.stop)
    folder = UpdateFolder(release)
    cleanup(folder.remove)
    folder.set_scenario({'metadata': VIDEO, **({'version': version} if version else {})})
    session = harness.start_session(folder, bus.address)
    cleanup(session.close)
    page = Page(session)
    page.wait_for('.consent-card')
    if not automatic_update:
        page.switch_off_automatic_update()
    orca = ScreenReader(bus)
    cleanup(orca.stop)

    def write_transcript():
        with open(transcript, 'w', encoding='utf-8') as f:
            f.write(''.join(f"SPEECH OUTPUT: '{line}'\n" for line in orca.spoken()))
    cleanup(write_transcript)
    orca.follow(session)
    return folder, session, page, orca


class FirstStartTest(unittest.TestCase):
    """The engine's preparation at the first start, with no engine of its own: heard as it starts
    and as it ends, by a user who waits in the empty link field."""

    def test_the_preparation_and_its_outcome_are_spoken(self):
        release = Release(Module.server, 'first-start', Module.key)
        release.publish(engine_script(RELEASED_VERSION))
        # The engine is served once the preparing line has been heard, before the outcome replaces it.
        heard = os.path.join(release.folder, 'preparing-heard')
        release.behave(machine_asset(), {'wait_for_file': heard})
        _, _, page, orca = heard_application(release, self.addCleanup, True, TRANSCRIPT_FIRST_START)
        mark = orca.mark()
        page.accept_notice()
        orca.wait_for_speech(mark, 'يتم تجهيز محرك التحميل…', what='the preparation', limit=DOWNLOAD_LIMIT)
        open(heard, 'w').close()
        orca.wait_for_speech(mark, 'يتم تجهيز محرك التحميل…', f'تم تحديث محرك التحميل إلى {RELEASED_VERSION}',
                             what='the preparation and its outcome', limit=DOWNLOAD_LIMIT)


class SpokenFlowTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        release = Release(Module.server, 'spoken', Module.key)
        release.publish(engine_script(RELEASED_VERSION))
        # The settings' button, not the automatic update, installs the release.
        cls.folder, cls.session, cls.page, cls.orca = heard_application(release, cls.addClassCleanup, False,
                                                                        TRANSCRIPT, FRESH_VERSION)
        cls.keyboard = Keyboard()
        cls.addClassCleanup(cls.keyboard.close)

    def press(self, selector):
        """Presses a control the way a screen reader user does: the focus on it, heard, then
        Return. A pointer's click focuses the control only for the page to remove it right away,
        and Orca, handed the focus of an element already gone, switches its script for the
        window and can stall for half a minute."""
        self.page.wait_for(selector)
        mark = self.orca.mark()
        if self.page.run('const e = document.querySelector(arguments[0]);'
                         'if (e === document.activeElement) return false; e.focus(); return true', selector):
            self.orca.wait_for_speech(mark, 'button', what=f'{selector} to be heard')
        self.keyboard.press('Return')

    def submit(self, link=VIDEO_URL):
        """Types the link into the field and submits it with Return, as a person does."""
        self.page.clear('#video-url')
        self.page.type('#video-url', link)
        self.page.wait('document.activeElement === document.getElementById("video-url")', 'the field focused')
        self.keyboard.press('Return')

    def open_preview(self):
        self.submit()
        self.page.wait_for('.video-card')

    def after(self, act, *words, what, limit=UI_LIMIT):
        """What Orca said after `act`, once it has said each of the words, in order."""
        mark = self.orca.mark()
        act()
        return self.orca.wait_for_speech(mark, *words, what=what, limit=limit)

    def assert_said_once(self, said, words):
        for word in words:
            self.assertEqual(sum(line.count(word) for line in said), 1, f'{word!r} in {said!r}')

    def assert_view_title(self, said, title, intro):
        """The view's title, said once before its intro, and not as the name of the button that
        opened it."""
        titled = [i for i, line in enumerate(said) if title in line and 'button' not in line]
        self.assertEqual(len(titled), 1, said)
        self.assertLessEqual(titled[0], next(i for i, line in enumerate(said) if intro in line), said)

    def use(self, scenario, version=FRESH_VERSION):
        self.folder.set_scenario({'metadata': VIDEO, 'version': version, **scenario})

    def test_every_change_of_state_is_spoken(self):
        page, orca = self.page, self.orca
        self.after(lambda: self.keyboard.press('Return'), 'رابط الفيديو', what='the link field after the notice')

        with self.subTest('preview'):
            said = self.after(self.submit, TITLE, CHANNEL, '2:05', '4.8 MB', what='the preview')
            self.assert_said_once(said, [TITLE, CHANNEL])

        with self.subTest('a download, stage by stage, to its file'):
            stages = ['يتم تجهيز الفيديو للتحميل', 'يتم تحميل الفيديو', 'يتم تحميل الصوت', 'دمج الملف بصيغة MP4',
                      'تم تجهيز الفيديو بنجاح']
            gates = [os.path.join(self.folder.root, f'stage-{i}-heard') for i in range(len(stages) - 1)]
            self.use({'download': stages_released_by(gates)})
            mark = orca.mark()
            self.press('.video-card .primary-button')
            for heard, gate in enumerate(gates, 1):
                orca.wait_for_speech(mark, *stages[:heard], what=f'the stage {stages[heard - 1]}', limit=DOWNLOAD_LIMIT)
                open(gate, 'w').close()
            said = orca.wait_for_speech(mark, *stages, what='the stages', limit=DOWNLOAD_LIMIT)
            file_name = page.text('.success-card .file-name')
            self.assertTrue(file_name.endswith('.mp4'), file_name)
            said = orca.wait_for_speech(mark, *stages, file_name, what='the file name after the success')
            self.assert_said_once(said, stages)

        with self.subTest('a cancel'):
            self.press('.success-card .text-button')
            page.wait_for('.url-form')
            self.use({'download': RUNNING})
            self.open_preview()
            self.press('.video-card .primary-button')
            page.wait_for('.progress-card', DOWNLOAD_LIMIT)
            self.after(lambda: self.press('.progress-card .danger-button'), 'تم إلغاء التنزيل.', what='the cancel')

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
                    self.open_preview()
                    act = lambda: self.press('.video-card .primary-button')  # noqa: E731
                else:
                    act = lambda: self.submit(*([link] if link else []))  # noqa: E731
                said = self.after(act, message, what=f'the error card for {name}', limit=DOWNLOAD_LIMIT)
                self.assertEqual(page.text('.error-card h2'), message)
                self.assert_said_once(said, [message])
                # From the first control of the card, once heard, back to the card: the message again.
                def to_control():
                    self.keyboard.press('Tab')
                    page.wait('document.activeElement.matches(".error-card button")', 'a control of the error card')
                control = page.text('.error-card button')
                self.after(to_control, control, what='the first control of the error card')
                self.after(lambda: self.keyboard.press('ISO_Left_Tab'), message, what='the message from the keyboard')
                self.press('.error-card .primary-button')
                page.wait_for('.url-form')

        with self.subTest('settings'):
            said = self.after(lambda: page.click(SETTINGS_BUTTON), 'خصّص طريقة حفظ الفيديوهات', what='the settings view')
            self.assert_view_title(said, 'الإعدادات', 'خصّص طريقة حفظ الفيديوهات')

        with self.subTest('the engine update and its result'):
            self.folder.set_scenario({'metadata': VIDEO})
            page.wait('document.querySelector(".engine-version").textContent !== "yt-dlp يتم التحقق…"',
                      'the engine version')
            self.after(lambda: self.press('.engine-button'), UPDATED, what='the update\'s result', limit=DOWNLOAD_LIMIT)

        with self.subTest('about'):
            self.press('.panel-view .back-button')
            page.wait_for('.main-view')
            said = self.after(lambda: page.click(ABOUT_BUTTON), 'تطبيق محلي يساعدك', what='the about view')
            self.assert_view_title(said, page.text('.about-view h1'), 'تطبيق محلي يساعدك')
            self.press('.about-view .back-button')
            page.wait_for('.main-view')

        with self.subTest('the X button'):
            said = self.after(lambda: page.run('document.querySelector(".x-profile").focus()'),
                              'فتح حساب المطور على منصة X', what='the X button')
            self.assertFalse([line for line in said if 'http' in line or 'x.com' in line], said)


if __name__ == '__main__':
    unittest.main()
