"""The page's whole flow in the real window, with the scripted yt-dlp beside the application: the
notice and the stored settings, link to preview to finished file, cancelling, failures, settings
across a restart, and the three window layouts with screenshots under build/screenshots."""

import json
import os
import unittest

import harness
from flow_support import (ABOUT_BUTTON, FINISH, SETTINGS_BUTTON, UI_LIMIT, VIDEO_URL, ClipboardText, FlowFolder,
                          Page, answer_folder_picker, clipboard_available, download_processes, find_in_order,
                          metadata, option_after, progress_line, read_clipboard, wait_for_value)

DEFAULT_HEADLINE = 'حوّل مقطع يوتيوب إلى فيديو MP4'
NOTICE = {
    'mark': '✓',
    'title': 'استخدام مسؤول',
    'text': 'أتعهد باستخدام TOVRA فقط مع الفيديوهات التي أملكها أو المصرح لي بتنزيلها، '
            'وأتحمل مسؤولية الالتزام بحقوق النشر وشروط المنصة.',
    'button': 'أوافق وأتابع',
    'small': 'لا يجمع TOVRA بياناتك ولا يرفع روابطك إلى خادم.',
}
STAT_LABELS = ['تم تنزيله', 'الحجم', 'السرعة', 'المتبقي']
DOWNLOAD_LIMIT = 60.0  # a scripted download takes a few seconds


def setUpModule():
    harness.start_module()


def tearDownModule():
    harness.stop_module()


def stored_settings(folder_path, quality='720', auto_open=False, consent=True):
    stored = {'tovra:downloadDir': json.dumps(folder_path), 'tovra:quality': json.dumps(quality),
              'tovra:autoOpen': json.dumps(auto_open), 'tovra:autoUpdate': 'true', 'tovra:signInBrowser': 'null',
              'tovra:embedMetadata': 'true', 'tovra:subtitleDefault': '"arabic"'}
    if consent:
        stored['tovra:consent'] = '1'
    return stored


class RunningApp:
    """A FlowFolder with its application running, and the page to drive it."""

    def __init__(self, folder):
        self.folder = folder
        self.session = harness.start_session(folder)
        self.page = Page(self.session)

    def restart(self):
        self.session.close()
        self.session = harness.start_session(self.folder)
        self.page = Page(self.session)

    def close(self):
        try:
            self.session.close()
        finally:
            self.folder.remove()


class FirstStartTest(unittest.TestCase):

    def test_notice_covers_the_page_until_accepted_and_settings_are_stored(self):
        # A slow version query holds the start-up status back, so the page's own first write of
        # the settings can be seen before the backend's folder replaces it.
        folder = FlowFolder({'version': [{'sleep': 4}, {'stdout': '2099.01.01\n'}]})
        app = RunningApp(folder)
        try:
            page = app.page
            page.wait_for('.consent-card')
            notice = page.run(
                'const card = document.querySelector(".consent-card");'
                'const title = document.getElementById(card.getAttribute("aria-labelledby"));'
                'return {mark: card.querySelector(".consent-mark").textContent, title: title.textContent,'
                '        text: card.querySelector("p").textContent, button: card.querySelector("button").textContent,'
                '        small: card.querySelector("small").textContent, role: card.getAttribute("role"),'
                '        modal: card.getAttribute("aria-modal"), titleInCard: card.contains(title)}')
            self.assertEqual({key: notice[key] for key in NOTICE}, NOTICE)
            self.assertEqual((notice['role'], notice['modal'], notice['titleInCard']), ('dialog', 'true', True))

            # Drawn underneath, but out of reach.
            self.assertTrue(page.exists('#video-url'))
            with self.assertRaises(harness.WebDriverError):
                page.click('#video-url')

            harness.wait_until(lambda: len(page.storage()) == len(stored_settings('', consent=False)), UI_LIMIT,
                               'the page to store its settings')
            self.assertEqual(page.storage(), stored_settings('', consent=False))
            page.wait(f'localStorage.getItem("tovra:downloadDir") === {json.dumps(json.dumps(folder.downloads))}',
                      'the backend\'s folder to be stored')

            page.click('.consent-card .primary-button')
            page.wait_gone('.consent-backdrop')
            self.assertEqual(page.storage(), stored_settings(folder.downloads))
            page.type('#video-url', VIDEO_URL)
            self.assertEqual(page.value('#video-url'), VIDEO_URL)

            app.restart()
            page = app.page
            page.wait_for('.main-view .url-form')
            self.assertFalse(page.exists('.consent-backdrop'))
            page.click('#video-url')  # reachable at once
            self.assertEqual(page.storage(), stored_settings(folder.downloads))
        finally:
            app.close()


class FlowTest(unittest.TestCase):
    """One application for the whole class; each test starts from a freshly loaded page."""

    @classmethod
    def setUpClass(cls):
        cls.app = RunningApp(FlowFolder())
        cls.folder = cls.app.folder
        cls.app.page.accept_notice()

    @classmethod
    def tearDownClass(cls):
        cls.app.close()

    def setUp(self):
        self.session = self.app.session
        self.page = self.app.page
        self.start_over()

    def start_over(self):
        """A freshly loaded page, whatever the last case left behind; a download a failed case left
        running would make the backend refuse the next one as busy."""
        if download_processes(self.session):
            self.session.invoke('cancel_download', {})
            harness.wait_until(lambda: not download_processes(self.session), harness.PROCESS_EXIT_LIMIT,
                               'the left-over download to end')
        self.session.navigate('tovra://app/')
        self.page.wait_for('.main-view .url-form')
        # A download needs the backend's folder, which only the start-up status brings.
        self.page.wait(f'localStorage.getItem("tovra:downloadDir") === {json.dumps(json.dumps(self.folder.downloads))}',
                       'the start-up status')

    def use(self, scenario):
        self.folder.set_scenario(scenario)

    def test_link_to_preview_to_download_to_finished_file(self):
        title = 'رحلة إلى AlUla — Part 2 | 4K'
        self.use({
            'metadata': metadata(title=title, channel='قناة TOVRA', duration=7325, filesize_approx=1610612736,
                                 thumbnail='https://i.ytimg.com/vi/abc123DEF45/hqdefault.jpg'),
            'download': [
                # Long enough for the preparing card's simulated percentage to move.
                {'sleep': 1.5},
                {'write_file': {'path': '{output:f137.mp4.part}', 'content': 'video'}},
                {'stdout': progress_line(' 45.6%', '  10.00MiB', '  21.93MiB', '   2.50MiB/s', '00:05', 'avc1.64001F')},
                {'sleep': 0.3},
                {'stdout': progress_line('100.0%', '  21.93MiB', '  21.93MiB', '   2.61MiB/s', '00:00', 'avc1.64001F')},
                {'sleep': 0.3},
                {'stdout': progress_line(' 37.5%', '   1.00MiB', '   2.67MiB', '   1.10MiB/s', '00:01', 'none',
                                         'mp4a.40.2')},
                {'sleep': 0.3},
                {'stdout': progress_line('100.0%', 'NA', '   2.67MiB', '197.81KiB/s', 'NA', 'none', 'mp4a.40.2')},
                {'sleep': 0.3},
                {'remove_file': '{output:f137.mp4.part}'},
                {'stdout': '[Merger] Merging formats into "{output:mp4}"\n'},
                {'sleep': 0.3},
                {'write_file': {'path': '{output:mp4}', 'content': 'mp4'}},
                {'stdout': 'TOVRA_FILE|{output:mp4}\n'},
            ]})
        page = self.page

        # Link to preview, submitted with Enter from the field.
        self.assertEqual(page.text('.url-form button[type=submit]'), 'تحويل إلى MP4 ←')
        page.record()
        page.type('#video-url', VIDEO_URL + '\ue007')
        page.wait_for('.video-card')
        states = page.recorded()
        fetching = [s for s in states if s['headline'] == 'جلب بيانات الفيديو']
        self.assertTrue(fetching, states)
        self.assertEqual({k: fetching[0][k] for k in ('card', 'fieldDisabled', 'pasteDisabled', 'submitDisabled',
                                                       'spinner', 'submitText', 'settingsDisabled', 'aboutDisabled')},
                         {'card': 'url-form', 'fieldDisabled': True, 'pasteDisabled': True, 'submitDisabled': True,
                          'spinner': True, 'submitText': ' يتم جلب البيانات…', 'settingsDisabled': True,
                          'aboutDisabled': True})
        self.assertEqual(self.folder.tool_runs()[-1][-1], VIDEO_URL)

        preview = page.run(
            'const card = document.querySelector(".video-card"), h1 = document.querySelector(".headline h1");'
            'return {headline: h1.textContent, single: h1.classList.contains("single-line-headline"),'
            '  intro: !!document.querySelector(".headline .intro"),'
            '  thumbnail: card.querySelector(".thumbnail")?.getAttribute("src"),'
            '  alt: card.querySelector(".thumbnail")?.alt, title: card.querySelector("h2").textContent,'
            '  channel: card.querySelector(".channel").textContent,'
            '  pills: [...card.querySelectorAll(".meta-row p .shown")].map((e) => e.dataset.shown),'
            '  pillsDir: card.querySelector(".meta-row").dir,'
            '  warning: card.querySelector(".warning")?.textContent,'
            '  buttons: [...card.querySelectorAll("button")].map((e) => e.textContent),'
            '  settingsDisabled: document.querySelector(arguments[0]).disabled}', SETTINGS_BUTTON)
        self.assertEqual(preview, {
            'headline': DEFAULT_HEADLINE, 'single': True, 'intro': False,
            'thumbnail': 'https://i.ytimg.com/vi/abc123DEF45/hqdefault.jpg', 'alt': 'الصورة المصغرة للفيديو',
            'title': title, 'channel': 'قناة TOVRA', 'pills': ['2:02:05', '1.5 GB', '720p'], 'pillsDir': 'ltr',
            'warning': 'هذا الفيديو طويل وقد يحتاج وقتًا ومساحة تخزين أكبر.',
            'buttons': ['تنزيل MP4 ↓', 'تغيير الرابط'], 'settingsDisabled': False})

        # Download, watched card by card.
        page.record()
        page.click('.video-card .primary-button')
        page.wait_for('.success-card', DOWNLOAD_LIMIT)
        states = page.recorded()

        def progress(label, percent, stats, message='تتم المعالجة محليًا'):
            return lambda s: (s['card'] == 'progress-card' and s['headline'] == label and s['label'] == label
                              and s['message'] == message and s['percent'] == percent
                              and s['stats'] == [list(pair) for pair in zip(STAT_LABELS, stats)])

        order = find_in_order(
            states,
            lambda s: s['card'] == 'preparing-card' and s['headline'] == 'يتم تجهيز الفيديو',
            # One overall figure: the video is 10 to 80, the audio 80 to 95, the merge up to 99.
            progress('يتم تحميل الفيديو', '42%', ['10.00MiB', '21.93MiB', '2.50MiB/s', '00:05']),
            progress('يتم تحميل الفيديو', '80%', ['21.93MiB', '21.93MiB', '2.61MiB/s', '00:00']),
            progress('يتم تحميل الصوت', '86%', ['1.00MiB', '2.67MiB', '1.10MiB/s', '00:01']),
            progress('يتم تحميل الصوت', '95%', ['—', '2.67MiB', '197.81KiB/s', '—']),
            progress('دمج الملف بصيغة MP4', '99%', ['—', '—', '—', '—'], message='تجهيز ملف MP4 النهائي'),
            lambda s: s['card'] == 'success-card' and s['headline'] == 'تم تجهيز الفيديو بنجاح')
        self.assertNotIn(None, order, states)
        # The engine's figures, heard in words.
        self.assertEqual(states[order[1]]['heardStats'],
                         ['10.00 ميغابايت', '21.93 ميغابايت', '2.50 ميغابايت في الثانية', '5 ثوانٍ'])

        preparing = [s for s in states if s['card'] == 'preparing-card']
        self.assertEqual((preparing[0]['percent'], preparing[0]['valueNow'], preparing[0]['fillWidth']),
                         ('1%', '1', '1%'))
        self.assertGreater(len({s['percent'] for s in preparing}), 1, 'the preparing percentage never moved')
        self.assertEqual((preparing[0]['paragraph'], preparing[0]['heardParagraph']),
                         ('نتحقق من المسارات ونختار أفضل جودة متاحة حتى 720p.',
                          'نتحقق من المسارات ونختار أفضل جودة متاحة حتى 720 بكسل.'))
        first_video = states[order[1]]
        self.assertEqual((first_video['valueNow'], first_video['fillWidth']), ('42', '41.92%'))
        shown = [int(s['percent'].rstrip('%')) for s in states if s['card'] in ('preparing-card', 'progress-card')]
        self.assertEqual(shown, sorted(shown), 'the figure went down')
        busy = states[order[0]:order[-1]]
        self.assertTrue(all(s['settingsDisabled'] and s['aboutDisabled'] for s in busy), busy)
        self.assertFalse(states[order[-1]]['settingsDisabled'] or states[order[-1]]['aboutDisabled'])

        # What the page asked for, and what it shows.
        args = self.folder.download_runs()[-1]
        self.assertEqual(args[-1], VIDEO_URL)
        self.assertEqual(os.path.dirname(option_after(args, '--output')), self.folder.downloads)
        self.assertEqual(option_after(args, '--format-sort'), 'res:720,vcodec:h264,acodec:aac')
        (name,) = os.listdir(self.folder.downloads)
        path = os.path.join(self.folder.downloads, name)
        self.assertTrue(name.endswith('.mp4'))
        self.assertEqual(page.text('.success-card .file-name'), name)
        self.assertEqual(page.attribute('.success-card .file-name', 'title'), path)
        self.assertEqual(page.texts('.success-card button'),
                         ['المسار الكامل', 'فتح الملف', 'فتح مجلد التنزيلات', 'تحويل فيديو آخر'])
        # The whole path, for the keyboard and a screen reader as well as the pointer's tooltip.
        self.assertFalse(page.rendered('.success-card .full-path p'))
        page.click('.success-card .full-path .disclosure-toggle')
        self.assertEqual(page.text('.success-card .full-path p'), path)
        self.assertTrue(page.rendered('.success-card .full-path p'))

        page.click('.success-card .primary-button')
        wait_for_value(self.folder.opened, [path], 'the file to be opened')
        page.click('.success-card .secondary-button')
        wait_for_value(self.folder.opened, [path, self.folder.downloads], 'the folder to be opened')
        self.assertTrue(page.exists('.success-card'))

        page.click('.success-card .text-button')
        page.wait_for('.url-form')
        self.assertEqual(page.value('#video-url'), '')
        self.assertEqual(page.text('.headline h1'), DEFAULT_HEADLINE)

    def test_paste_button_puts_the_clipboard_link_into_the_field(self):
        if not clipboard_available():
            self.skipTest('no python3-gi to own the clipboard')
        with ClipboardText('  https://youtu.be/abc123DEF45\n'):
            self.page.click('.paste-button')
            self.page.wait('document.getElementById("video-url").value !== ""'
                           ' || !!document.querySelector(".field-hint")', 'the paste to finish')
            self.assertFalse(self.page.exists('.field-hint'), self.page.text('.field-hint'))
            self.assertEqual(self.page.value('#video-url'), 'https://youtu.be/abc123DEF45')

    def test_cancel_returns_to_the_link_and_stops_the_tool(self):
        cases = [
            ('preparing card', '.preparing-card', [
                {'write_file': {'path': '{output:f137.mp4.part}', 'content': 'partial'}},
                {'sleep': 120}]),
            ('progress card', '.progress-card', [
                {'write_file': {'path': '{output:f137.mp4.part}', 'content': 'partial'}},
                {'stdout': progress_line(' 12.5%', '   1.00MiB', '   8.00MiB', '   1.00MiB/s', '00:07', 'avc1.4d401f')},
                {'sleep': 120}]),
        ]
        page = self.page
        for name, card, download in cases:
            with self.subTest(name):
                self.start_over()
                self.use({'metadata': metadata(), 'download': download})
                page.open_preview()
                self.assertFalse(page.exists('.video-card .warning'))
                page.record()
                page.click('.video-card .primary-button')
                page.wait_for(card)
                if card == '.preparing-card':
                    page.wait('document.querySelector(".preparing-percent").textContent !== "1%"',
                              'the preparing percentage to move')
                (tool,) = harness.wait_until(lambda: download_processes(self.session), UI_LIMIT, 'the download to run')

                # Busy: the top bar's buttons are there but do nothing.
                for button in (SETTINGS_BUTTON, ABOUT_BUTTON):
                    try:
                        page.click(button)
                    except harness.WebDriverError:
                        pass
                    self.assertTrue(page.run('return document.querySelector(arguments[0]).disabled', button))
                self.assertTrue(page.exists(card))
                self.assertFalse(page.exists('.panel-view'))

                page.click(card + ' .danger-button')
                page.wait_for('.url-form')
                self.assertEqual(page.value('#video-url'), VIDEO_URL)
                self.assertFalse(page.exists('.error-card') or page.exists('.field-hint'))
                self.assertEqual(page.text('.headline h1'), DEFAULT_HEADLINE)
                self.assertTrue(page.exists('.headline .intro'))
                harness.wait_until(lambda: not harness.is_running(tool), harness.PROCESS_EXIT_LIMIT,
                                   'the download\'s yt-dlp to end')
                self.assertEqual(os.listdir(self.folder.downloads), [])
                # Each download's preparing card starts over, also right after a cancelled one.
                preparing = [s for s in page.recorded() if s['card'] == 'preparing-card']
                self.assertEqual(preparing[0]['percent'], '1%')

    def test_failures_show_the_error_card(self):
        private = "ERROR: [youtube] abc123DEF45: Private video. Sign in if you've been granted access\n"
        forbidden = 'ERROR: unable to download video data: HTTP Error 403: Forbidden\n'
        cases = [
            # name, link, scenario, whether the download button is pressed, message, details
            ('metadata refused', VIDEO_URL,
             {'metadata': [{'stderr': private}, {'exit': 1}]}, False,
             'الفيديو خاص أو مقيّد ولا يمكن تنزيله.', private),
            ('download broken off', VIDEO_URL,
             {'metadata': metadata(), 'download': [
                 {'stdout': progress_line(' 20.0%', '   1.00MiB', '   5.00MiB', '   1.00MiB/s', '00:04', 'avc1')},
                 {'sleep': 0.3}, {'stderr': forbidden}, {'exit': 1}]}, True,
             'فشل الاتصال أثناء تنزيل الفيديو.', forbidden),
            ('link without a video id', 'https://www.youtube.com/watch?v=', {}, False,
             'تعذر العثور على معرّف فيديو صالح في الرابط.', None),
        ]
        page = self.page
        for name, link, scenario, download, message, details in cases:
            with self.subTest(name):
                self.start_over()
                self.use(scenario)
                page.submit_link(link)
                if download:
                    page.wait_for('.video-card')
                    page.click('.video-card .primary-button')
                    page.wait_for('.progress-card', DOWNLOAD_LIMIT)
                page.wait_for('.error-card', DOWNLOAD_LIMIT)
                card = page.run(
                    'const card = document.querySelector(".error-card"), h1 = document.querySelector(".headline h1");'
                    'return {role: card.getAttribute("role"), icon: card.querySelector(".error-icon").textContent,'
                    '  message: card.querySelector("h2").textContent,'
                    '  hint: card.querySelector(".error-hint").textContent,'
                    '  headline: h1.textContent, single: h1.classList.contains("single-line-headline"),'
                    '  details: !!card.querySelector(".error-details"),'
                    '  retry: card.querySelector(".primary-button").textContent,'
                    '  settingsDisabled: document.querySelector(arguments[0]).disabled}', SETTINGS_BUTTON)
                self.assertEqual(card, {
                    'role': 'alert', 'icon': '!', 'message': message, 'hint': 'تحقق من الرابط والاتصال ثم حاول مجددًا.',
                    'headline': DEFAULT_HEADLINE, 'single': True, 'details': details is not None,
                    'retry': 'المحاولة مجددًا', 'settingsDisabled': False})

                if details is not None:
                    self.assertEqual(page.text('.error-details .disclosure-toggle'), 'التفاصيل التقنية')
                    self.assertEqual(page.attribute('.error-details .disclosure-toggle', 'aria-expanded'), 'false')
                    self.assertFalse(page.rendered('.error-details pre'))
                    page.click('.error-details .disclosure-toggle')
                    self.assertTrue(page.rendered('.error-details pre'))
                    self.assertEqual(page.attribute('.error-details pre', 'dir'), 'ltr')
                    self.assertIn(details, page.text('.error-details pre'))
                    self.assertEqual(page.text('.error-details .copy-button'), 'نسخ التفاصيل')
                    page.click('.error-details .copy-button')
                    if clipboard_available():
                        shown = page.text('.error-details pre')
                        wait_for_value(read_clipboard, shown, 'the details on the clipboard')

                page.click('.error-card .primary-button')
                page.wait_for('.url-form')
                self.assertEqual(page.value('#video-url'), link)
                self.assertFalse(page.exists('.error-card'))


class SettingsAcrossRestartTest(unittest.TestCase):

    def test_folder_quality_and_auto_open_survive_a_restart(self):
        folder = FlowFolder({'metadata': metadata(), 'download': FINISH})
        chosen = os.path.join(folder.root, 'saved-videos')
        os.mkdir(chosen)
        app = RunningApp(folder)
        try:
            page = app.page
            page.accept_notice()
            page.click(SETTINGS_BUTTON)
            page.wait_for('.panel-view')
            page.wait('document.querySelector(".engine-version").textContent === "yt-dlp 2099.01.01"',
                      'the engine version')
            self.assertEqual(page.text('.path-picker .path-text'), folder.downloads)
            self.assertEqual(page.run('return document.querySelector("#quality input:checked").value'), '720')
            self.assertFalse(page.run('return document.querySelector(".toggle-row input").checked'))

            # Closing the picker keeps the folder; picking one replaces it.
            page.click('.path-picker')
            answer_folder_picker(None)
            self.assertEqual(page.text('.path-picker .path-text'), folder.downloads)
            page.click('.path-picker')
            answer_folder_picker(chosen)
            page.wait(f'document.querySelector(".path-picker .path-text").textContent === {json.dumps(chosen)}',
                      'the chosen folder to show')
            page.click('#quality input[value="360"]')
            page.wait('document.querySelector("#quality input:checked").value === "360"', 'quality 360')
            page.click('.toggle-row')
            page.wait('document.querySelector(".toggle-row input").checked', 'auto-open to be on')
            # Stored once the page has redrawn.
            wait_for_value(page.storage, stored_settings(chosen, '360', True), 'the settings to be stored')

            app.restart()
            page = app.page
            page.wait_for('.main-view .url-form')
            self.assertFalse(page.exists('.consent-backdrop'))
            page.click(SETTINGS_BUTTON)
            page.wait_for('.panel-view')
            self.assertEqual(page.text('.path-picker .path-text'), chosen)
            self.assertEqual(page.run('return document.querySelector("#quality input:checked").value'), '360')
            self.assertTrue(page.run('return document.querySelector(".toggle-row input").checked'))
            page.click(ABOUT_BUTTON)
            page.wait_for('.about-view')
            self.assertEqual(page.texts('.about-meta p')[-1], 'TOVRA v1.0.0')
            page.click('.about-view .back-button')
            page.wait_for('.main-view')

            # The next download goes by them: 360 lines, into the chosen folder, which then opens.
            page.open_preview()
            self.assertEqual(page.run('return document.querySelector(".video-card .meta-row p:last-child .shown").dataset.shown'),
                             '360p')
            page.click('.video-card .primary-button')
            page.wait_for('.success-card', DOWNLOAD_LIMIT)
            args = folder.download_runs()[-1]
            self.assertEqual(os.path.dirname(option_after(args, '--output')), chosen)
            self.assertEqual(option_after(args, '--format-sort'), 'res:360,vcodec:h264,acodec:aac')
            wait_for_value(folder.opened, [chosen], 'the folder to open by itself')
            self.assertTrue(page.exists('.success-card'))
            self.assertEqual(page.storage(), stored_settings(chosen, '360', True))
        finally:
            app.close()


SHELL_BOX = ('const shell = document.querySelector(".app-shell"), box = shell.getBoundingClientRect(),'
             '      style = getComputedStyle(shell);'
             'return {x: box.x, width: box.width, height: box.height, radius: style.borderTopLeftRadius,'
             '        shadow: style.boxShadow, viewport: [innerWidth, innerHeight]}')


class LayoutTest(unittest.TestCase):
    """The three layouts of the window, checked and kept as screenshots (build/screenshots) for a
    person to look at: Arabic joined and right to left, Latin and figures left to right inside it."""

    def test_layouts_at_three_window_sizes(self):
        private = "ERROR: [youtube] abc123DEF45: Private video. Sign in if you've been granted access\n"
        video = metadata(title='رحلة إلى AlUla — Part 2 | 4K', channel='قناة TOVRA', duration=7325,
                         filesize_approx=1610612736, thumbnail='https://i.ytimg.com/vi/abc123DEF45/hqdefault.jpg')
        waiting = {'write_file': {'path': '{output:f137.mp4.part}', 'content': 'partial'}}
        app = RunningApp(FlowFolder({'metadata': video}))
        try:
            page = app.page
            session = app.session

            def resize(width, height):
                session.set_window_rect(width=width, height=height)
                wait_for_value(lambda: page.run('return [innerWidth, innerHeight]'), [width, height],
                               f'the page to be {width}x{height}')

            def shoot(name):
                width, height = page.run('return [innerWidth, innerHeight]')
                page.screenshot(f'{width}x{height}-{name}')

            def download_until(card, steps):
                app.folder.set_scenario({'metadata': video, 'download': steps})
                page.open_preview()
                page.click('.video-card .primary-button')
                page.wait_for(card, DOWNLOAD_LIMIT)

            # 470x850, the window's own size: the card is the whole window.
            page.wait_for('.consent-card')
            shell = page.run(SHELL_BOX)
            self.assertEqual((shell['viewport'], shell['x'], shell['width'], shell['radius'], shell['shadow']),
                             ([470, 850], 0, 470, '0px', 'none'))
            self.assertGreaterEqual(shell['height'], 850)
            shoot('notice')
            page.accept_notice()
            page.wait(f'localStorage.getItem("tovra:downloadDir") === {json.dumps(json.dumps(app.folder.downloads))}',
                      'the start-up status')
            shoot('idle')
            page.open_preview()
            shoot('preview')
            page.click('.video-card .secondary-button')
            download_until('.preparing-card', [waiting, {'sleep': 120}])
            shoot('preparing')
            page.click('.preparing-card .danger-button')
            page.wait_for('.url-form')
            download_until('.progress-card', [
                waiting,
                {'stdout': progress_line(' 45.6%', '  10.00MiB', '  21.93MiB', '   2.50MiB/s', '00:05', 'avc1')},
                {'sleep': 120}])
            shoot('progress')
            page.click('.progress-card .danger-button')
            page.wait_for('.url-form')
            download_until('.success-card', FINISH)
            shoot('success')
            page.click('.success-card .text-button')
            app.folder.set_scenario({'metadata': [{'stderr': private}, {'exit': 1}]})
            page.submit_link()
            page.wait_for('.error-card')
            page.click('.error-details .disclosure-toggle')
            shoot('error')
            page.click('.error-card .primary-button')
            page.click(SETTINGS_BUTTON)
            page.wait('document.querySelector(".engine-version").textContent === "yt-dlp 2099.01.01"',
                      'the engine version')
            page.click('.privacy-card .disclosure-toggle')
            shoot('settings')
            page.click(ABOUT_BUTTON)
            page.wait_for('.about-view')
            shoot('about')
            page.click('.about-view .back-button')
            app.folder.set_scenario({'metadata': video})

            # Wider than 500: the card comes back, centred on the dark canvas, with its corners.
            resize(700, 900)
            shell = page.run(SHELL_BOX)
            self.assertEqual((shell['width'], shell['x'], shell['radius']), (430, 135, '34px'))
            self.assertNotEqual(shell['shadow'], 'none')
            shoot('idle')
            download_until('.progress-card', [
                waiting,
                {'stdout': progress_line(' 45.6%', '  10.00MiB', '  21.93MiB', '   2.50MiB/s', '00:05', 'avc1')},
                {'sleep': 120}])
            shoot('progress')
            page.click('.progress-card .danger-button')
            page.wait_for('.url-form')

            # 700 high or less: the tighter main view with the smaller logo.
            resize(470, 700)
            logo = page.run('const logo = document.querySelector(".app-logo"), box = logo.getBoundingClientRect();'
                            'return [box.width, box.height, getComputedStyle(logo).borderTopLeftRadius]')
            self.assertEqual(logo, [92, 92, '19px'])
            shoot('idle')
            page.open_preview()
            shoot('preview')
        finally:
            app.close()


if __name__ == '__main__':
    unittest.main()
