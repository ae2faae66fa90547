"""Helpers for driving the page through a whole flow in the real window.

- FlowFolder: harness.AppFolder plus a Downloads folder of its own (what the backend proposes)
  and a stand-in for the desktop's opener (xdg-open) that only records what it was asked to open.
- Page: the page as a user reaches it through WebDriver elements (clicks and keys go through the
  web view's own input handling), plus reads of its DOM and local storage.
- The recorder: a MutationObserver that keeps every distinct state the main view went through,
  so short-lived states (the fetching form, each progress figure) are checked afterwards instead
  of being raced by polling.
- Keyboard: X keyboard events through XTEST, for the GTK folder picker, which WebDriver cannot reach.
- Clipboard: the X clipboard as another program sees it, through GTK (system python3-gi).
"""

import base64
import ctypes
import json
import os
import re
import shutil
import subprocess

import harness

BUILD_DIR = os.environ.get('TOVRA_BUILD_DIR') or os.path.dirname(harness.AUTOMATION_BINARY)
SCREENSHOT_DIR = os.path.join(BUILD_DIR, 'screenshots')

# A WebDriver round trip plus a redraw; far above what any of these waits normally takes.
UI_LIMIT = 30.0

VIDEO_ID = 'abc123DEF45'
VIDEO_URL = f'https://www.youtube.com/watch?v={VIDEO_ID}'

SETTINGS_BUTTON = '.topbar .icon-button[aria-label="الإعدادات"]'
ABOUT_BUTTON = '.topbar .icon-button[aria-label="حول التطبيق"]'
FOLDER_PICKER_TITLE = 'اختر مجلد حفظ فيديوهات TOVRA'


def progress_line(percent, downloaded, total, speed, eta, vcodec, acodec='none'):
    """A progress line in the shape the download job asks yt-dlp for."""
    return f'TOVRA_PROGRESS|{percent}|{downloaded}|{total}|{speed}|{eta}|{vcodec}|{acodec}\n'


def metadata(**fields):
    """yt-dlp's single JSON description of a video, as the fake prints it."""
    info = {'id': VIDEO_ID, 'title': 'Fake video', 'channel': 'Fake channel', 'duration': 62,
            'filesize_approx': 1048576, 'thumbnail': None, 'webpage_url': VIDEO_URL}
    info.update(fields)
    # The page shows only the sizes of a choice's own streams: without a listing of its own, the
    # video has a 720 picture and a sound that add up to yt-dlp's overall estimate.
    if 'formats' not in info and isinstance(info.get('filesize_approx'), int):
        sound = info['filesize_approx'] // 8
        info['formats'] = [
            {'format_id': '140', 'vcodec': 'none', 'acodec': 'mp4a.40.2', 'filesize': sound},
            {'format_id': '136', 'vcodec': 'avc1.4d401f', 'acodec': 'none', 'width': 1280, 'height': 720,
             'filesize': info['filesize_approx'] - sound},
        ]
    return [{'stdout': json.dumps(info) + '\n'}]


# The end of every successful fake download: the merge, the final file and its path, and the
# cover yt-dlp embedded, as it prints them.
FINISH = [
    {'remove_file': '{output:f137.mp4.part}'},
    {'stdout': '[Merger] Merging formats into "{output:mp4}"\n'},
    {'write_file': {'path': '{output:mp4}', 'content': 'mp4'}},
    {'stdout': 'TOVRA_FILE|{output:mp4}\n'},
    {'stdout': 'TOVRA_COVER|{output:jpg}\n'},
]


class FlowFolder(harness.AppFolder):

    OPENER = '''#!/bin/sh
# Records what the application asked the desktop to open, instead of opening it.
printf '%s\\n' "$1" >> "$(dirname "$0")/opened.log"
'''

    def __init__(self, scenario=None, binary=None):
        super().__init__(scenario, binary)
        try:
            self._add_desktop()
        except BaseException:
            self.remove()
            raise

    def _add_desktop(self):
        self.config_home = os.path.join(self.root, 'config')
        os.makedirs(self.config_home, exist_ok=True)
        # GLib takes the Downloads folder from here; the real user's stays out of the tests.
        with open(os.path.join(self.config_home, 'user-dirs.dirs'), 'w', encoding='utf-8') as f:
            f.write(f'XDG_DOWNLOAD_DIR="{self.downloads}"\n')
        self.bin_dir = os.path.join(self.root, 'bin')
        os.mkdir(self.bin_dir)
        opener = os.path.join(self.bin_dir, 'xdg-open')
        with open(opener, 'w', encoding='utf-8') as f:
            f.write(self.OPENER)
        os.chmod(opener, 0o755)

    def environment(self):
        return dict(super().environment(), XDG_CONFIG_HOME=self.config_home,
                    PATH=self.bin_dir + os.pathsep + os.environ.get('PATH', '/usr/bin:/bin'))

    def opened(self):
        try:
            with open(os.path.join(self.bin_dir, 'opened.log'), encoding='utf-8') as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def tool_runs(self):
        """The argument list of every yt-dlp run so far."""
        try:
            with open(os.path.join(self.app_dir, 'fake-yt-dlp.argv.log'), encoding='utf-8') as f:
                return [json.loads(line) for line in f]
        except FileNotFoundError:
            return []

    def download_runs(self):
        return [args for args in self.tool_runs()
                if not {'--version', '-U', '--dump-single-json'} & set(args)]


def option_after(args, name):
    return args[args.index(name) + 1]


def download_processes(session):
    """Running yt-dlp downloads the application started (the fake runs as a python script); a
    version query of a page that has just loaded does not count."""
    tool = os.path.join(session.folder.app_dir, 'yt-dlp')
    return [pid for pid in session.track() - {session.pid}
            if harness.is_running(pid) and tool in harness.command_line(pid)
            and '--output' in harness.command_line(pid).split()]


# --- the page ----------------------------------------------------------------------------

RECORDER = r'''
const root = document.getElementById('root');
const q = (selector) => document.querySelector(selector);
const text = (selector) => { const e = q(selector); return e ? e.textContent : null; };
const cards = ['consent-card', 'url-form', 'video-card', 'preparing-card', 'progress-card',
               'success-card', 'error-card', 'panel-view'];
const describe = () => {
  const card = cards.find((name) => q('.' + name)) || null;
  const state = {
    card,
    headline: text('.headline h1'),
    settingsDisabled: q('.topbar .icon-button[aria-label="الإعدادات"]').disabled,
    aboutDisabled: q('.topbar .icon-button[aria-label="حول التطبيق"]').disabled,
  };
  if (card === 'url-form') {
    state.fieldDisabled = q('#video-url').disabled;
    state.pasteDisabled = q('.paste-button').disabled;
    state.submitDisabled = q('.url-form button[type=submit]').disabled;
    state.submitText = q('.url-form button[type=submit]').textContent;
    state.spinner = !!q('.url-form .spinner');
  } else if (card === 'preparing-card') {
    state.percent = text('.preparing-percent');
    state.valueNow = q('.preparing-track').getAttribute('aria-valuenow');
    state.fillWidth = q('.preparing-track .track-fill').style.width;
    state.paragraph = text('.preparing-card p [aria-hidden]');
    state.heardParagraph = text('.preparing-card p .for-the-ear');
  } else if (card === 'progress-card') {
    state.label = text('.progress-text h2');
    state.message = text('.progress-text p');
    state.percent = text('.progress-percent');
    state.valueNow = q('.progress-track').getAttribute('aria-valuenow');
    state.fillWidth = q('.progress-track .track-fill').style.width;
    state.stats = [...document.querySelectorAll('.stats-grid > div')].map(
        (cell) => [cell.querySelector('dt').textContent, cell.querySelector('dd .shown').dataset.shown]);
    state.heardStats = [...document.querySelectorAll('.stats-grid dd .for-the-ear')].map((e) => e.textContent);
  }
  return state;
};
let last = '';
const record = () => {
  const state = JSON.stringify(describe());
  if (state !== last) {
    last = state;
    window.flowStates.push(JSON.parse(state));
  }
};
window.flowStates = [];
if (window.flowRecorder) window.flowRecorder.disconnect();
window.flowRecorder = new MutationObserver(record);
window.flowRecorder.observe(root, {subtree: true, childList: true, characterData: true, attributes: true});
record();
'''


KEEP_DRAWING = '''
const pixel = document.createElement('div');
pixel.id = 'screenshot-frame-source';
pixel.style.cssText = 'position: fixed; left: 0; top: 0; width: 1px; height: 1px; pointer-events: none';
document.body.append(pixel);
pixel.animate([{opacity: 0}, {opacity: 1}], {duration: 100, iterations: Infinity});
'''
STOP_DRAWING = 'document.getElementById("screenshot-frame-source")?.remove()'


class Page:
    def __init__(self, session):
        self.session = session
        self.folder = session.folder

    def switch_off_automatic_update(self):
        """Stores the automatic update as off and reloads the page, which then reads it. The page
        writes its settings again once the backend's status arrives, so the switch is stored only
        after that, or the page's own write would put it back on."""
        self.wait('JSON.parse(localStorage.getItem("tovra:downloadDir") || \'""\') !== ""',
                  'the page to store the backend\'s folder')
        self.run('localStorage.setItem("tovra:autoUpdate", "false")')
        self.session.navigate('tovra://app/')
        self.wait_for('.app-shell')
        if self.run('return localStorage.getItem("tovra:autoUpdate")') != 'false':
            raise AssertionError('the automatic update did not stay off')

    # WebDriver elements: what a user can see and reach.

    def element(self, selector):
        found = self.session.driver.request('POST', self.session.path('/element'),
                                            {'using': 'css selector', 'value': selector})
        return next(iter(found.values()))

    def click(self, selector):
        self.session.driver.request('POST', self.session.path(f'/element/{self.element(selector)}/click'), {})

    def type(self, selector, text):
        self.session.driver.request('POST', self.session.path(f'/element/{self.element(selector)}/value'),
                                    {'text': text})

    def clear(self, selector):
        self.session.driver.request('POST', self.session.path(f'/element/{self.element(selector)}/clear'), {})

    def rendered(self, selector):
        """Whether the element is drawn; the content of a closed section keeps its boxes but is skipped."""
        return self.run('return document.querySelector(arguments[0]).checkVisibility()', selector)

    def wait_for_animations(self):
        """Until no finite animation or transition runs: a card fading in is drawn, and measured,
        with its colours only part of the way."""
        self.wait('document.getAnimations().every((a) => a.playState !== "running"'
                  ' || a.effect.getComputedTiming().iterations === Infinity)', 'the animations to settle')

    def screenshot(self, name):
        """The page as drawn, once it is still: no pointer over a control, images decoded (a resize
        redecodes them) and no finite animation or transition running."""
        height = self.run('return innerHeight')
        # The bottom left corner holds no control in any view or layout. Two steps: element clicks
        # move the pointer without this input source knowing, and a move to where the source
        # believes it already is would not reach the page.
        self.session.driver.request('POST', self.session.path('/actions'), {'actions': [{
            'type': 'pointer', 'id': 'mouse', 'parameters': {'pointerType': 'mouse'},
            'actions': [{'type': 'pointerMove', 'origin': 'viewport', 'x': 5, 'y': height - 15},
                        {'type': 'pointerMove', 'origin': 'viewport', 'x': 5, 'y': height - 5}]}]})
        # The move reaches the page a little later; its hover styles then start their transitions.
        self.wait('!document.querySelector("button:hover, label:hover, select:hover, summary:hover, input:hover")',
                  'the pointer to leave the controls')
        self.session.run_async(
            'const done = arguments[0];'
            'Promise.all([...document.images].map((image) => image.decode().catch(() => undefined)))'
            '  .then(() => done(true));')
        self.wait_for_animations()
        # Two frames, so that one has been painted in full since the last change (a snapshot taken
        # right after a resize shows the old frame and no logo). The timer only guards against a
        # web view that produces no frames at all.
        self.session.run_async(
            'const done = arguments[0], timer = setTimeout(() => done(false), 2000);'
            'requestAnimationFrame(() => requestAnimationFrame(() => { clearTimeout(timer); done(true); }));')
        os.makedirs(SCREENSHOT_DIR, exist_ok=True)
        path = os.path.join(SCREENSHOT_DIR, name + '.png')
        # WebKit takes the screenshot from the next frame it draws, and a page drawn without
        # compositing draws none while nothing on it changes; a transparent pixel that keeps
        # changing makes sure one comes.
        self.run(KEEP_DRAWING)
        try:
            data = base64.b64decode(self.session.driver.request('GET', self.session.path('/screenshot')))
        finally:
            self.run(STOP_DRAWING)
        with open(path, 'wb') as f:
            f.write(data)
        return path

    def store(self, key, value):
        """Puts a stored setting in place behind the page's back, for the next load to read. The
        page writes its own settings once it has been painted, and on a busy machine that can be
        well after it was drawn: the value goes in after those, or the page would write over it.
        That work waits for the next frame and then a task, as this does, and was queued first."""
        self.session.run_async('const done = arguments[0]; requestAnimationFrame(() => setTimeout(() => done(true)));')
        self.run('localStorage.setItem(arguments[0], arguments[1])', key, value)

    # Reads of the document.

    def run(self, script, *args):
        return self.session.run(script, *args)

    def exists(self, selector):
        return self.run('return !!document.querySelector(arguments[0])', selector)

    def text(self, selector):
        return self.run('const e = document.querySelector(arguments[0]); return e ? e.textContent : null', selector)

    def texts(self, selector):
        return self.run('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)', selector)

    def value(self, selector):
        return self.run('return document.querySelector(arguments[0]).value', selector)

    def attribute(self, selector, name):
        return self.run('return document.querySelector(arguments[0]).getAttribute(arguments[1])', selector, name)

    def wait_for(self, selector, limit=UI_LIMIT):
        harness.wait_until(lambda: self.exists(selector), limit, f'{selector} to show')

    def wait_gone(self, selector, limit=UI_LIMIT):
        harness.wait_until(lambda: not self.exists(selector), limit, f'{selector} to go')

    def wait(self, expression, what, limit=UI_LIMIT):
        return harness.wait_until(lambda: self.run('return ' + expression), limit, what)

    def storage(self):
        """Every local storage entry of the application, by key."""
        return self.run('return Object.fromEntries(Object.keys(localStorage).filter((k) => k.startsWith("tovra:"))'
                        '  .map((k) => [k, localStorage.getItem(k)]))')

    # The recorder.

    def record(self):
        self.run(RECORDER)

    def recorded(self):
        return self.run('return window.flowStates')

    # Steps every flow takes.

    def accept_notice(self):
        self.wait_for('.consent-card')
        self.click('.consent-card .primary-button')
        self.wait_gone('.consent-backdrop')

    def wait_until_started(self):
        """The start-up status call has answered once the engine version is known."""
        self.click(SETTINGS_BUTTON)
        self.wait('document.querySelector(".engine-version").textContent !== "yt-dlp يتم التحقق…"',
                  'the start-up status')
        self.click(SETTINGS_BUTTON)
        self.wait_for('.main-view')

    def submit_link(self, link=VIDEO_URL):
        self.clear('#video-url')
        self.type('#video-url', link)
        self.click('.url-form .primary-button')

    def open_preview(self, link=VIDEO_URL):
        self.submit_link(link)
        self.wait_for('.video-card')


def wait_for_value(read, expected, what, limit=UI_LIMIT):
    """Polls read() until it gives expected; on giving up, the message shows the last value."""
    last = []

    def matches():
        last[:] = [read()]
        return last[0] == expected

    try:
        harness.wait_until(matches, limit, what)
    except AssertionError:
        raise AssertionError(f'gave up waiting for {what}: last {last[0]!r}, wanted {expected!r}') from None


def find_in_order(states, *conditions):
    """Index of each condition's first match, each after the previous one's; None where a
    condition never matched in that order."""
    found, start = [], 0
    for condition in conditions:
        index = next((i for i in range(start, len(states)) if condition(states[i])), None)
        found.append(index)
        if index is None:
            break
        start = index + 1
    return found + [None] * (len(conditions) - len(found))


# --- X input and clipboard ---------------------------------------------------------------

def x_windows_titled(title):
    """Viewable top-level X windows with that title."""
    display = harness.ModuleEnvironment.display.display
    tree = subprocess.run(['xwininfo', '-display', display, '-root', '-children'], capture_output=True, text=True,
                          check=True).stdout
    ids = re.findall(r'^\s*(0x[0-9a-f]+) "' + re.escape(title) + '"', tree, re.MULTILINE)
    return [int(window, 16) for window in ids
            if 'IsViewable' in subprocess.run(['xwininfo', '-display', display, '-id', window],
                                              capture_output=True, text=True).stdout]


class XIEventMask(ctypes.Structure):
    _fields_ = [('deviceid', ctypes.c_int), ('mask_len', ctypes.c_int), ('mask', ctypes.POINTER(ctypes.c_ubyte))]


class XIGrabModifiers(ctypes.Structure):
    _fields_ = [('modifiers', ctypes.c_int), ('status', ctypes.c_int)]


class Keyboard:
    """Key presses as if typed, through the XTEST extension."""

    NAMES = {'/': 'slash', '-': 'minus', '_': 'underscore', '.': 'period', ' ': 'space'}
    REVERT_TO_PARENT, CURRENT_TIME = 2, 0
    XI_ALL_MASTER_DEVICES, XI_GRAB_MODE_ASYNC = 1, 1
    xi = None

    def __init__(self):
        self.x11 = ctypes.CDLL('libX11.so.6')
        self.xtest = ctypes.CDLL('libXtst.so.6')
        x11, display_p = self.x11, ctypes.c_void_p
        x11.XOpenDisplay.restype = display_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XStringToKeysym.restype = ctypes.c_ulong
        x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        x11.XKeysymToKeycode.argtypes = [display_p, ctypes.c_ulong]
        x11.XKeycodeToKeysym.restype = ctypes.c_ulong
        x11.XKeycodeToKeysym.argtypes = [display_p, ctypes.c_ubyte, ctypes.c_int]
        x11.XSetInputFocus.argtypes = [display_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        x11.XSync.argtypes = [display_p, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [display_p]
        self.xtest.XTestFakeKeyEvent.argtypes = [display_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = x11.XOpenDisplay(harness.ModuleEnvironment.display.display.encode())
        if not self.display:
            raise RuntimeError('cannot open the X display')

    def close(self):
        self.x11.XCloseDisplay(self.display)

    def focus(self, window):
        # No window manager runs under Xvfb, so nothing else gives the dialog the focus.
        self.x11.XSetInputFocus(self.display, window, self.REVERT_TO_PARENT, self.CURRENT_TIME)
        self.x11.XSync(self.display, 0)

    def _code(self, name):
        return self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name.encode()))

    def press(self, name):
        keysym = self.x11.XStringToKeysym(name.encode())
        code = self.x11.XKeysymToKeycode(self.display, keysym)
        if not code:
            raise ValueError(f'no key for {name!r}')
        shifted = self.x11.XKeycodeToKeysym(self.display, code, 0) != keysym
        shift = self._code('Shift_L')
        if shifted:
            self.xtest.XTestFakeKeyEvent(self.display, shift, True, 0)
        self.xtest.XTestFakeKeyEvent(self.display, code, True, 0)
        self.xtest.XTestFakeKeyEvent(self.display, code, False, 0)
        if shifted:
            self.xtest.XTestFakeKeyEvent(self.display, shift, False, 0)
        self.x11.XSync(self.display, 0)

    def grabbed_elsewhere(self, name):
        """Whether another client, such as a screen reader, holds a passive grab of the key
        without modifiers on the root window or the window with the input focus: a key pressed
        then goes to that client, and one that lets it pass may still keep it from the window."""
        if self.xi is None:
            self.xi = ctypes.CDLL('libXi.so.6')
            self.xi.XIGrabKeycode.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_ulong, ctypes.c_int,
                                              ctypes.c_int, ctypes.c_int, ctypes.POINTER(XIEventMask), ctypes.c_int,
                                              ctypes.POINTER(XIGrabModifiers)]
            self.xi.XIUngrabKeycode.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_ulong,
                                                ctypes.c_int, ctypes.POINTER(XIGrabModifiers)]
            self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
            self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
            self.x11.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong),
                                                ctypes.POINTER(ctypes.c_int)]
        code = self._code(name)
        focus, revert = ctypes.c_ulong(), ctypes.c_int()
        self.x11.XGetInputFocus(self.display, ctypes.byref(focus), ctypes.byref(revert))
        windows = {self.x11.XDefaultRootWindow(self.display)} | ({focus.value} if focus.value > 1 else set())
        mask_bits = (ctypes.c_ubyte * 4)()
        mask = XIEventMask(self.XI_ALL_MASTER_DEVICES, len(mask_bits), mask_bits)
        grabbed = False
        for window in windows:
            modifiers = XIGrabModifiers(0, 0)
            failed = self.xi.XIGrabKeycode(self.display, self.XI_ALL_MASTER_DEVICES, code, window, self.XI_GRAB_MODE_ASYNC,
                                           self.XI_GRAB_MODE_ASYNC, False, ctypes.byref(mask), 1, ctypes.byref(modifiers))
            if failed:
                grabbed = True
            else:
                self.xi.XIUngrabKeycode(self.display, self.XI_ALL_MASTER_DEVICES, code, window, 1, ctypes.byref(modifiers))
        self.x11.XSync(self.display, 0)
        return grabbed

    def press_holding(self, held, name):
        """Presses `name` while `held` is down: a screen reader's own key with another."""
        code = self._code(held)
        self.xtest.XTestFakeKeyEvent(self.display, code, True, 0)
        self.press(name)
        self.xtest.XTestFakeKeyEvent(self.display, code, False, 0)
        self.x11.XSync(self.display, 0)

    def type(self, text):
        for character in text:
            self.press(self.NAMES.get(character, character))


def answer_folder_picker(folder_path, focused=None):
    """Waits for the folder picker, then picks folder_path the way a user types it in (a
    trailing "/" enters the folder, Return picks it), or closes it with Escape for None.
    `focused`, when given, is called once the picker has the X focus, before the first key: a
    screen reader that has not yet followed the focus takes the keys for its own commands."""
    window = harness.wait_until(lambda: x_windows_titled(FOLDER_PICKER_TITLE), UI_LIMIT, 'the folder picker')[0]
    keyboard = Keyboard()
    try:
        keyboard.focus(window)
        if focused is not None:
            focused()
        if folder_path is None:
            keyboard.press('Escape')
        else:
            keyboard.type(folder_path.rstrip('/') + '/')
            keyboard.press('Return')
    finally:
        keyboard.close()
    harness.wait_until(lambda: not x_windows_titled(FOLDER_PICKER_TITLE), UI_LIMIT, 'the folder picker to close')


SYSTEM_PYTHON = '/usr/bin/python3'
CLIPBOARD_READER = '''
import gi
gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk
text = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text()
print("" if text is None else text, end="")
'''
CLIPBOARD_OWNER = '''
import sys
import gi
gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk
Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_text(sys.argv[1], -1)
print("ready", flush=True)
# Serves the text until the test ends it, and never outlives it for long.
GLib.timeout_add_seconds(60, Gtk.main_quit)
Gtk.main()
'''


def clipboard_available():
    if not os.access(SYSTEM_PYTHON, os.X_OK):
        return False
    probe = subprocess.run(
        [SYSTEM_PYTHON, '-c', 'import gi; gi.require_version("Gdk", "3.0"); gi.require_version("Gtk", "3.0")'],
        capture_output=True)
    return probe.returncode == 0


def _clipboard_env():
    env = {key: value for key, value in os.environ.items()
           if key not in ('WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS')}
    env.update(DISPLAY=harness.ModuleEnvironment.display.display, NO_AT_BRIDGE='1')
    return env


def read_clipboard():
    return subprocess.run([SYSTEM_PYTHON, '-c', CLIPBOARD_READER], env=_clipboard_env(), capture_output=True,
                          text=True, check=True, timeout=UI_LIMIT).stdout


class ClipboardText:
    """Another program holding text on the clipboard, for as long as the with block runs."""

    def __init__(self, text):
        self.text = text

    def __enter__(self):
        self.process = subprocess.Popen([SYSTEM_PYTHON, '-c', CLIPBOARD_OWNER, self.text], env=_clipboard_env(),
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if self.process.stdout.readline().strip() != 'ready':
            self.process.kill()
            self.process.wait()
            raise RuntimeError('the clipboard owner did not start')
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait()
        self.process.stdout.close()


def install_stream_tools(folder, stream_url):
    """Turns a FlowFolder into one that runs the real yt-dlp against a local stream."""
    wrapper = os.path.join(os.path.dirname(__file__), '..', '..', 'stream', 'yt-dlp-wrapper')
    shutil.copy2(wrapper, os.path.join(folder.app_dir, 'yt-dlp'))
    with open(os.path.join(folder.app_dir, 'stream-url'), 'w', encoding='utf-8') as f:
        f.write(stream_url + '\n')
