#!/usr/bin/env python3
"""Screenshots of every state of the page at the three window layouts, for comparing two builds
by eye and pixel by pixel (compare_screenshots.py).

    TOVRA_AUTOMATION_BINARY=build/tovra-automation TOVRA_FAKE_YT_DLP=tests/tools/fake-yt-dlp \\
        python3 shoot_every_state.py OUTPUT_FOLDER [--dark] [--zoom]

Writes OUTPUT_FOLDER/<width>x<height>-<state>.png for the states notice, idle, fetching, preview,
preparing, progress, success, error, settings and about, at 470x850 (the window's own size),
700x900 and 470x700. --dark sets the desktop's dark preference; --zoom draws the page at 200%
(the root's CSS zoom) in a 700x900 window instead. Endless animations (spinner, ring, pulse) are paused at their start for the
shot and the preparing card is shot once its simulated percentage has reached its ceiling, so that
two runs of the same build give the same pixels.
"""

import argparse
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from flow_support import (ABOUT_BUTTON, FINISH, SETTINGS_BUTTON, UI_LIMIT, FlowFolder, Page, metadata,  # noqa: E402
                          progress_line, wait_for_value)
from a11y_support import prefer_dark  # noqa: E402

SIZES = [(470, 850), (700, 900), (470, 700)]
DOWNLOAD_LIMIT = 60.0
PREPARING_CEILING = '10%'

PRIVATE = "ERROR: [youtube] abc123DEF45: Private video. Sign in if you've been granted access\n"
VIDEO = metadata(title='رحلة إلى AlUla — Part 2 | 4K', channel='قناة TOVRA', duration=7325,
                 filesize_approx=1610612736, thumbnail='https://i.ytimg.com/vi/abc123DEF45/hqdefault.jpg')
WAITING = {'write_file': {'path': '{output:f137.mp4.part}', 'content': 'partial'}}
PROGRESS = [WAITING, {'stdout': progress_line(' 45.6%', '  10.00MiB', '  21.93MiB', '   2.50MiB/s', '00:05', 'avc1')},
            {'sleep': 120}]

PAUSE_ENDLESS = ('window.pausedForShot = document.getAnimations().filter('
                 '  (a) => a.effect.getComputedTiming().iterations === Infinity);'
                 'for (const a of window.pausedForShot) { a.pause(); a.currentTime = 0; }')
RESUME_ENDLESS = 'for (const a of window.pausedForShot || []) a.play(); window.pausedForShot = [];'


class Shooter:
    def __init__(self, output, dark=False, zoom=None):
        self.output = output
        self.zoom = zoom
        self.folder = FlowFolder({'metadata': VIDEO})
        if dark:
            prefer_dark(self.folder)
        self.session = harness.start_session(self.folder)
        self.page = Page(self.session)

    def close(self):
        try:
            self.session.close()
        finally:
            self.folder.remove()

    def resize(self, width, height):
        self.session.set_window_rect(width=width, height=height)
        wait_for_value(lambda: self.page.run('return [innerWidth, innerHeight]'), [width, height],
                       f'the page to be {width}x{height}')

    def shoot(self, state):
        width, height = self.page.run('return [innerWidth, innerHeight]')
        if self.zoom:
            self.page.run('document.documentElement.style.zoom = arguments[0]', self.zoom)
        self.page.run(PAUSE_ENDLESS)
        try:
            path = self.page.screenshot(f'{width}x{height}-{state}')
        finally:
            self.page.run(RESUME_ENDLESS)
            self.page.run('document.documentElement.style.zoom = ""')
        os.replace(path, os.path.join(self.output, os.path.basename(path)))

    def download_until(self, card, steps):
        self.folder.set_scenario({'metadata': VIDEO, 'download': steps})
        self.page.open_preview()
        self.page.click('.video-card .primary-button')
        self.page.wait_for(card, DOWNLOAD_LIMIT)

    def every_state(self, first):
        page = self.page
        if first:
            page.wait_for('.consent-card')
            self.shoot('notice')
            page.accept_notice()
            stored = json.dumps(json.dumps(self.folder.downloads))
            page.wait(f'localStorage.getItem("tovra:downloadDir") === {stored}', 'the start-up status')
        else:
            # The notice again, over the same page, for this layout.
            page.run('localStorage.removeItem("tovra:consent")')
            self.session.navigate('tovra://app/')
            page.wait_for('.consent-card')
            self.shoot('notice')
            page.accept_notice()
        self.shoot('idle')

        # Fetching: the lookup hangs until the page is reloaded.
        self.folder.set_scenario({'metadata': [{'sleep': 120}]})
        page.submit_link()
        page.wait_for('.url-form .spinner')
        self.shoot('fetching')
        self.session.navigate('tovra://app/')
        page.wait_for('.main-view .url-form')
        self.folder.set_scenario({'metadata': VIDEO})

        page.open_preview()
        self.shoot('preview')
        page.click('.video-card .secondary-button')
        self.download_until('.preparing-card', [WAITING, {'sleep': 120}])
        page.wait(f'document.querySelector(".preparing-percent").textContent === "{PREPARING_CEILING}"',
                  'the preparing percentage to reach its ceiling', limit=DOWNLOAD_LIMIT)
        self.shoot('preparing')
        page.click('.preparing-card .danger-button')
        page.wait_for('.url-form')
        self.download_until('.progress-card', PROGRESS)
        self.shoot('progress')
        page.click('.progress-card .danger-button')
        page.wait_for('.url-form')
        self.download_until('.success-card', FINISH)
        self.shoot('success')
        page.click('.success-card .text-button')
        self.folder.set_scenario({'metadata': [{'stderr': PRIVATE}, {'exit': 1}]})
        page.submit_link()
        page.wait_for('.error-card')
        page.click('.error-details .disclosure-toggle')
        self.shoot('error')
        page.click('.error-card .primary-button')
        page.click(SETTINGS_BUTTON)
        page.wait('document.querySelector(".engine-version").textContent === "yt-dlp 2099.01.01"',
                  'the engine version')
        page.click('.privacy-card .disclosure-toggle')
        self.shoot('settings')
        page.click(ABOUT_BUTTON)
        page.wait_for('.about-view')
        self.shoot('about')
        page.click('.about-view .back-button')
        page.wait_for('.main-view', UI_LIMIT)
        self.folder.set_scenario({'metadata': VIDEO})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('output')
    parser.add_argument('--dark', action='store_true')
    parser.add_argument('--zoom', action='store_true')
    options = parser.parse_args()
    output = os.path.abspath(options.output)
    os.makedirs(output, exist_ok=True)
    harness.start_module()
    try:
        shooter = Shooter(output, options.dark, '2' if options.zoom else None)
        try:
            for index, (width, height) in enumerate([(700, 900)] if options.zoom else SIZES):
                if index > 0 or options.zoom:
                    shooter.resize(width, height)
                shooter.every_state(first=index == 0)
        finally:
            shooter.close()
    finally:
        harness.stop_module()
    print(f'{len(os.listdir(output))} screenshots in {output}')


if __name__ == '__main__':
    main()
