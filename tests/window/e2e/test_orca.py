"""What a blind user hears: the release's Orca (43 on Debian 12, 48 on Debian 13) beside the real
window (orca_support.py), walking the whole flow with real key presses, the scripted yt-dlp and an
engine release of our own on 127.0.0.1, once with Orca in the C locale and once in the Arabic one.
After each change of state, and each change the user makes, the test waits for the page's own
words, never Orca's: the preview's title and details in Arabic words, each quality choice with its
place as the arrows reach it and the download button's new words, the start of preparing, each
stage as it begins, the success and the file name, each error's message with its own hint (and
again from the keyboard) and its way out taken, a cancel, the settings' and the about view's titles
and intros, a new save folder, both settings' choices walked with the arrows, the engine update's
result, and the X button's Arabic name. A first start is heard too: the engine's preparation and
its outcome. Every utterance is written to orca-transcript.txt, orca-transcript-arabic.txt and
orca-transcript-first-start.txt in the build folder. Needs orca, xdotool, locales, at-spi2-core,
python3-pyatspi and dbus-daemon."""

import os
import time
import unittest

import harness
from flow_support import (ABOUT_BUTTON, BUILD_DIR, FINISH, FOLDER_PICKER_TITLE, SETTINGS_BUTTON, UI_LIMIT, VIDEO_URL,
                          Keyboard, Page, answer_folder_picker, metadata, progress_line)
from orca_support import ARABIC_LOCALE, ScreenReader, arabic_locale_available, orca_available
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
# yt-dlp's words when the disk fills under a stream it writes.
DISK_FULL = 'ERROR: unable to write data: [Errno 28] No space left on device\n'
LINK_HINT = 'تحقق من الرابط والاتصال ثم حاول مجددًا.'
# What the page says for a control or a choice: its aria-label, or its text without what is
# hidden from the tree, as Orca reads the name.
HEARD_NAME = '''
const e = typeof arguments[0] === 'string' ? document.querySelector(arguments[0]) : arguments[0];
if (e.hasAttribute('aria-label')) return e.getAttribute('aria-label');
// Text, without what is hidden from the tree, a space around each box that is not inline.
const heard = (node) => {
  if (node.nodeType === Node.TEXT_NODE) return node.data;
  if (node.nodeType !== Node.ELEMENT_NODE || node.getAttribute('aria-hidden') === 'true') return '';
  const inner = [...node.childNodes].map(heard).join('');
  return getComputedStyle(node).display === 'inline' ? inner : ` ${inner} `;
};
return heard(e).replace(/\\s+/g, ' ').trim();
'''
CHOICE_NAMES = 'return [...document.querySelectorAll(arguments[0] + " input[type=radio]")].map((r) => r.getAttribute("aria-label"))'
CHECKED_AT = 'return [...document.querySelectorAll(arguments[0] + " input[type=radio]")].findIndex((r) => r.checked)'
# A download ends in a few seconds; the bound is on a hang.
DOWNLOAD_LIMIT = 60.0
# The engine beside the application says it is of today while the flow's cards are heard, so that
# no error card offers an engine update; the update itself runs against the older bundled one,
# which its release may replace.
FRESH_VERSION = [{'stdout': time.strftime('%Y.%m.%d', time.gmtime()) + '\n'}]
TRANSCRIPT = os.path.join(BUILD_DIR, 'orca-transcript.txt')
TRANSCRIPT_ARABIC = os.path.join(BUILD_DIR, 'orca-transcript-arabic.txt')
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


def heard_application(release, cleanup, automatic_update, transcript, version=None, locale=None):
    """The application on a bus of its own, taking its engine from `release`, at its notice, with
    Orca, in `locale` when one is given, following its window: (folder, session, page, orca).
    `cleanup` takes what undoes each step; Orca's words go to `transcript` at the end. Chromium
    has a profile folder, so that the sign-in setting offers a browser."""
    bus = Bus()
    cleanup(bus.stop)
    folder = UpdateFolder(release)
    cleanup(folder.remove)
    os.makedirs(os.path.join(folder.config_home, 'chromium'))
    folder.set_scenario({'metadata': VIDEO, **({'version': version} if version else {})})
    session = harness.start_session(folder, bus.address)
    cleanup(session.close)
    page = Page(session)
    page.wait_for('.consent-card')
    if not automatic_update:
        page.switch_off_automatic_update()
    orca = ScreenReader(bus, locale)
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
    """The whole flow with Orca in the C locale; SpokenFlowInArabicTest walks it again in Arabic."""

    LOCALE = None
    TRANSCRIPT = TRANSCRIPT

    @classmethod
    def setUpClass(cls):
        release = Release(Module.server, 'spoken', Module.key)
        release.publish(engine_script(RELEASED_VERSION))
        # The settings' button, not the automatic update, installs the release.
        cls.folder, cls.session, cls.page, cls.orca = heard_application(release, cls.addClassCleanup, False,
                                                                        cls.TRANSCRIPT, FRESH_VERSION, cls.LOCALE)
        cls.keyboard = Keyboard()
        cls.addClassCleanup(cls.keyboard.close)

    def heard_name(self, target):
        return self.page.run(HEARD_NAME, target)

    def focus(self, selector):
        """The focus on a control, as Tab would put it there, once Orca has said its name."""
        self.page.wait_for(selector)
        mark = self.orca.mark()
        if self.page.run('const e = document.querySelector(arguments[0]);'
                         'if (e === document.activeElement) return false; e.focus(); return true', selector):
            self.orca.wait_for_speech(mark, self.heard_name(selector), what=f'{selector} to be heard')

    def press(self, selector):
        """Presses a control the way a screen reader user does: the focus on it, heard, then
        Return. A pointer's click focuses the control only for the page to remove it right away,
        and Orca, handed the focus of an element already gone, switches its script for the
        window and can stall for half a minute."""
        self.focus(selector)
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
        """The view's title, said once, before its intro: `said` begins after the button that
        opened the view was heard."""
        titled = [i for i, line in enumerate(said) if title in line]
        self.assertEqual(len(titled), 1, said)
        self.assertLessEqual(titled[0], next(i for i, line in enumerate(said) if intro in line), said)

    def use(self, scenario, version=FRESH_VERSION):
        self.folder.set_scenario({'metadata': VIDEO, 'version': version, **scenario})

    def pick_folder(self, open_picker, folder_path):
        """Opens the folder picker and picks the folder once Orca has followed the focus into it:
        Orca says the picker's title, or at least two more things than the key that opened it
        (Orca 48 does not always say the title), and then falls quiet. Keys typed before that are
        Orca's own commands in the page it thinks it is still in."""
        mark = self.orca.mark()

        def followed():
            said = self.orca.said_since(mark)
            return any(FOLDER_PICKER_TITLE in line for line in said) or len(said) >= 3

        def quiet():
            harness.wait_until(followed, UI_LIMIT, 'Orca to follow the focus into the folder picker')
            before, deadline = -1, time.monotonic() + UI_LIMIT
            while before != len(self.orca.spoken()) and time.monotonic() < deadline:
                before = len(self.orca.spoken())
                time.sleep(0.5)
        open_picker()
        answer_folder_picker(folder_path, quiet)

    def walk_choices(self, group, keys):
        """Presses each arrow key in turn on the radio group, each choice heard by its name and
        its place as it is reached; the names are the page's, checked for their places."""
        names = self.page.run(CHOICE_NAMES, group)
        for index, name in enumerate(names):
            self.assertTrue(name.endswith(f'، {index + 1} من {len(names)}'), names)
        at = self.page.run(CHECKED_AT, group)
        self.focus(f'{group} input[type=radio]:checked')
        # Orca 48's arrows are the page's only in its focus mode, which a user turns on here. Orca
        # says so before it lets go of the keys it holds in its browse mode, and an arrow pressed
        # in between is neither Orca's nor the page's: the arrows go once Orca has let go of them.
        if self.orca.has_browse_mode:
            arrows = set(keys)
            harness.wait_until(lambda: all(map(self.keyboard.grabbed_elsewhere, arrows)), UI_LIMIT,
                               'Orca to hold the arrows in its browse mode')
            self.orca.toggle_focus_mode(self.keyboard)
            harness.wait_until(lambda: not any(map(self.keyboard.grabbed_elsewhere, arrows)), UI_LIMIT,
                               'Orca to let the arrows through in its focus mode')
        for key in keys:
            # Right to left: the left arrow goes on to the next choice.
            at = (at + (1 if key == 'Left' else -1)) % len(names)
            self.after(lambda: self.keyboard.press(key), names[at], what=f'{names[at]!r} reached with {key}')
            self.page.wait(f'document.querySelectorAll({group!r} + " input[type=radio]")[{at}].checked',
                           f'choice {at} chosen')
        if self.orca.has_browse_mode:
            self.orca.toggle_focus_mode(self.keyboard)

    def test_every_change_of_state_is_spoken(self):
        page, orca = self.page, self.orca
        self.after(lambda: self.keyboard.press('Return'), 'رابط الفيديو', what='the link field after the notice')

        with self.subTest('preview'):
            said = self.after(self.submit, TITLE, CHANNEL, 'دقيقتان و5 ثوانٍ', '720 بكسل', what='the preview')
            self.assert_said_once(said, [TITLE, CHANNEL])
            self.assertFalse([line for line in said if '2:05' in line or '720p' in line], said)

        with self.subTest('the sound alone chosen, and the download button heard with its new words'):
            # The video has a 720 picture and its sound: 360, 720 and the sound alone are offered.
            self.after(lambda: self.keyboard.press('Tab'), '720 بكسل، 4.8 ميغابايت، 2 من 3', what='the chosen quality')
            self.walk_choices('.video-card', ['Left'])
            self.after(lambda: self.keyboard.press('Tab'), 'تنزيل الصوت (M4A)', what='the sound alone\'s button')
            self.walk_choices('.video-card', ['Right'])
            self.after(lambda: self.keyboard.press('Tab'), 'تنزيل MP4', what='the video\'s button again')

        with self.subTest('a download, stage by stage, to its file'):
            stages = ['يتم تجهيز الفيديو للتحميل', 'يتم تحميل الفيديو', 'يتم تحميل الصوت', 'دمج الملف بصيغة MP4',
                      'تم تجهيز الفيديو بنجاح']
            gates = [os.path.join(self.folder.root, f'stage-{i}-heard') for i in range(len(stages) - 1)]
            self.use({'download': stages_released_by(gates)})
            mark = orca.mark()
            self.press('.video-card .primary-button')
            # The first card is heard with what it says of the quality before the next one comes:
            # Orca 48 leaves a description unsaid when its card is replaced first.
            detail = 'أفضل جودة متاحة حتى 720 بكسل'
            for heard, gate in enumerate(gates, 1):
                words = [stages[0], detail, *stages[1:heard]]
                orca.wait_for_speech(mark, *words, what=f'the stage {stages[heard - 1]}', limit=DOWNLOAD_LIMIT)
                open(gate, 'w').close()
            said = orca.wait_for_speech(mark, stages[0], detail, *stages[1:], what='the stages', limit=DOWNLOAD_LIMIT)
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
            said = self.after(lambda: self.press('.progress-card .danger-button'), 'تم إلغاء التنزيل.',
                              what='the cancel')
            self.assert_said_once(said, ['تم إلغاء التنزيل.'])

        errors = [
            # name, scenario, link, whether the download button is pressed, message, hint, way out
            ('a text that is no link', {}, 'ليس رابطًا', False, 'الرابط غير صحيح. استخدم رابط YouTube كاملًا.',
             LINK_HINT, None),
            ('a private video', {'metadata': [{'stderr': PRIVATE}, {'exit': 1}]}, None, False,
             'الفيديو خاص أو مقيّد ولا يمكن تنزيله.', LINK_HINT, None),
            ('a failed download', {'download': [{'stderr': BROKEN}, {'exit': 1}]}, None, True,
             'تعذر تنزيل الفيديو أو دمجه.', LINK_HINT, None),
            ('a disk that fills', {'download': [{'stderr': DISK_FULL}, {'exit': 1}]}, None, True,
             'لا توجد مساحة كافية في مجلد الحفظ المحدد.', 'حرّر مساحة على القرص أو اختر مجلدًا آخر للحفظ.',
             'تغيير المجلد'),
            # The engine beside the application made unable to start.
            ('an engine that cannot start', None, None, False, 'تعذر تشغيل محرك التحميل.',
             'حدّث محرك التحميل من الإعدادات ثم حاول مجددًا.', 'تحديث محرك التحميل'),
        ]
        engine = os.path.join(self.folder.app_dir, 'yt-dlp')
        for name, scenario, link, download, message, hint, way_out in errors:
            with self.subTest(name):
                if scenario is None:
                    os.chmod(engine, 0o644)
                    self.addCleanup(os.chmod, engine, 0o755)
                else:
                    self.use(scenario)
                if download:
                    self.open_preview()
                    act = lambda: self.press('.video-card .primary-button')  # noqa: E731
                else:
                    act = lambda: self.submit(*([link] if link else []))  # noqa: E731
                said = self.after(act, message, hint, what=f'the error card for {name}', limit=DOWNLOAD_LIMIT)
                self.assertEqual(page.text('.error-card h2'), message)
                self.assert_said_once(said, [message, hint])
                if hint != LINK_HINT:
                    self.assertFalse([line for line in said if LINK_HINT in line], said)
                # From the first control of the card, once heard, back to the card: the message again.
                def to_control():
                    self.keyboard.press('Tab')
                    page.wait('document.activeElement.matches(".error-card button")', 'a control of the error card')
                control = self.heard_name('.error-card button')
                self.after(to_control, control, what='the first control of the error card')
                self.after(lambda: self.keyboard.press('ISO_Left_Tab'), message, what='the message from the keyboard')
                if way_out is not None:
                    self.assertEqual(self.heard_name('.error-card .way-out'), way_out)
                if way_out == 'تحديث محرك التحميل':
                    # The way out: the settings, on the engine update, which is heard.
                    os.chmod(engine, 0o755)
                    self.focus('.error-card .way-out')
                    self.after(lambda: self.keyboard.press('Return'), way_out, what='the engine update button')
                    page.wait('document.activeElement.matches(".engine-button")', 'the focus on the engine update')
                    self.press('.panel-view .back-button')
                    page.wait_for('.error-card')
                elif way_out is not None:
                    # The way out: the picker, then the same download in the folder chosen, which
                    # fails this time as any download may, and is heard so.
                    self.use({'download': [{'stderr': BROKEN}, {'exit': 1}]})
                    def change_folder():
                        self.focus('.error-card .way-out')
                        self.pick_folder(lambda: self.keyboard.press('Return'), self.folder.downloads)
                    self.after(change_folder, 'تعذر تنزيل الفيديو أو دمجه.', what='the download tried again',
                               limit=DOWNLOAD_LIMIT)
                self.press('.error-card > button:last-of-type')
                page.wait_for('.url-form')

        with self.subTest('settings'):
            self.focus(SETTINGS_BUTTON)
            said = self.after(lambda: self.keyboard.press('Return'), 'خصّص طريقة حفظ الفيديوهات',
                              what='the settings view')
            self.assert_view_title(said, 'الإعدادات', 'خصّص طريقة حفظ الفيديوهات')

        with self.subTest('a new save folder, heard on the folder button'):
            chosen = os.path.join(self.folder.root, 'new-videos')
            os.makedirs(chosen, exist_ok=True)
            self.focus('.path-picker')

            def pick():
                self.pick_folder(lambda: self.keyboard.press('Return'), chosen)
            # The button's new name, not the path as typed into the picker's own field.
            said = self.after(pick, f'{chosen} تغيير', what='the new folder on its button')
            page.wait('document.activeElement.matches(".path-picker")', 'the focus back on the folder button')
            self.assertEqual(page.text('.path-picker .path-text'), chosen)
            self.assertFalse([line for line in said if self.folder.downloads in line], said)

        with self.subTest('the default quality and the sign-in browser, walked with the arrows'):
            self.walk_choices('#quality', ['Left', 'Left', 'Right', 'Right'])
            self.walk_choices('#sign-in-browser', ['Left', 'Right'])

        with self.subTest('the engine update and its result'):
            self.folder.set_scenario({'metadata': VIDEO})
            page.wait('document.querySelector(".engine-version").textContent !== "yt-dlp يتم التحقق…"',
                      'the engine version')
            self.after(lambda: self.press('.engine-button'), UPDATED, what='the update\'s result', limit=DOWNLOAD_LIMIT)

        with self.subTest('about'):
            self.press('.panel-view .back-button')
            page.wait_for('.main-view')
            self.focus(ABOUT_BUTTON)
            said = self.after(lambda: self.keyboard.press('Return'), 'تطبيق محلي يساعدك', what='the about view')
            self.assert_view_title(said, page.text('.about-view h1'), 'تطبيق محلي يساعدك')
            self.press('.about-view .back-button')
            page.wait_for('.main-view')

        with self.subTest('the X button'):
            said = self.after(lambda: page.run('document.querySelector(".x-profile").focus()'),
                              'فتح حساب المطور على منصة X', what='the X button')
            self.assertFalse([line for line in said if 'http' in line or 'x.com' in line], said)


@unittest.skipUnless(arabic_locale_available(), 'no localedef or Arabic locale sources (the locales package)')
class SpokenFlowInArabicTest(SpokenFlowTest):
    """The same flow with Orca in the Arabic locale, as Arabic users run it: its own words are
    then Arabic or missing, and only the page's words are waited for."""

    LOCALE = ARABIC_LOCALE
    TRANSCRIPT = TRANSCRIPT_ARABIC


if __name__ == '__main__':
    unittest.main()
