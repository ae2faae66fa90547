"""The release's Orca (Debian 12's 43, Debian 13's 48) beside the real window on the test's private
bus: what it says is the oracle of the screen reader test, read from the "SPEECH OUTPUT" lines of
its debug file.

- ScreenReader: Orca started through orca_runner.py (no speech server, the file flushed after
  every line), with a home and preferences of its own, in the C locale or in an Arabic one; the
  window is given the X focus once, so that Orca follows it. It ends with the test. Orca's own
  words ("button", "frame") change with the locale, or stay English where it has no translation,
  so what the tests wait for are the page's words.
- spoken(): every utterance so far, in order. mark() and wait_for_speech() tie what was said to
  the change of state that came before it.
"""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

import harness
from flow_support import BUILD_DIR, SYSTEM_PYTHON, UI_LIMIT

RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'orca_runner.py')
# Orca starts in a few seconds; a bound on a hang, not a measurement.
START_LIMIT = 60.0
START_ATTEMPTS = 3
# The locale Arabic users run Orca in, compiled from the locales package's sources into the
# reader's own folder: a machine need not have generated it.
ARABIC_LOCALE = 'ar_SA.UTF-8'
WINDOW_TITLE = 'TOVRA | توفرا'
# "HH:MM:SS.ffffff - SPEECH OUTPUT: 'text'" followed by the voice (Orca 48 writes "None" where it
# has none); a line break inside the text goes on on the next line, indented.
UTTERANCE = re.compile(r"^\d\d:\d\d:\d\d\.\d+ - SPEECH OUTPUT: '(.*?)'(?: voice=\w+)? ?(?:\{.*\}|None)?$", re.DOTALL)
RECORD_START = re.compile(r'^\d\d:\d\d:\d\d\.\d+ - ')


def orca_available():
    return os.path.exists('/usr/bin/orca') and shutil.which('xdotool') is not None


def orca_major_version():
    answer = subprocess.run(['/usr/bin/orca', '--version'], capture_output=True, text=True, timeout=UI_LIMIT).stdout
    found = re.search(r'(\d+)\.\d+', answer)
    return int(found.group(1)) if found else 0


def arabic_locale_available():
    return shutil.which('localedef') is not None and os.path.exists('/usr/share/i18n/locales/ar_SA')


class ScreenReader:

    def __init__(self, bus, locale=None):
        # Orca 43 reads WebKitGTK through a script of its own with no browse mode; Orca 48 reads
        # it as the web, in a browse mode whose arrow keys move its own cursor, not the page's
        # focus, until its focus mode is turned on (Orca's key and A).
        self.has_browse_mode = orca_major_version() > 43
        self.root = tempfile.mkdtemp(prefix='tovra-orca-')
        self.log = os.path.join(self.root, 'orca-debug.log')
        self.environment = dict(bus.environment, HOME=self.root, XDG_CONFIG_HOME=os.path.join(self.root, 'config'),
                                XDG_DATA_HOME=os.path.join(self.root, 'data'),
                                XDG_CACHE_HOME=os.path.join(self.root, 'cache'), XDG_RUNTIME_DIR=self.root)
        os.chmod(self.root, 0o700)
        if locale is not None:
            self.environment.update(self._compiled_locale(locale))
        self.errors = open(os.path.join(self.root, 'orca-stderr.log'), 'w', encoding='utf-8')
        self.process = None
        try:
            # The accessibility bus is started on demand by the first program that asks the session
            # bus for it; a program asking while it starts may be turned away, and Orca then ends.
            for attempt in range(START_ATTEMPTS):
                self.process = subprocess.Popen(
                    [SYSTEM_PYTHON, RUNNER, '--user-prefs', os.path.join(self.root, 'prefs'), '--disable', 'braille',
                     '--disable', 'main-window', '--disable', 'splash-window', '--debug-file', self.log],
                    env=self.environment, stdout=self.errors, stderr=subprocess.STDOUT,
                    preexec_fn=harness._end_with_parent)
                harness.wait_until(lambda: self.process.poll() is not None or 'Screen reader on.' in self.spoken(),
                                   START_LIMIT, 'Orca to start')
                if self.process.poll() is None:
                    break
                if attempt == START_ATTEMPTS - 1:
                    raise RuntimeError(f'Orca ended at its start: {self.stderr()}')
                time.sleep(1)
        except BaseException:
            self.stop()
            raise

    def _compiled_locale(self, locale):
        folder = os.path.join(self.root, 'locales')
        os.makedirs(folder)
        source = locale.split('.')[0]
        subprocess.run(['localedef', '-i', source, '-f', 'UTF-8', os.path.join(folder, locale)], check=True,
                       capture_output=True, timeout=UI_LIMIT)
        return {'LOCPATH': folder, 'LANG': locale, 'LC_ALL': locale, 'LANGUAGE': source.split('_')[0]}

    def stderr(self):
        self.errors.flush()
        with open(self.errors.name, encoding='utf-8', errors='replace') as f:
            return f.read()[-2000:]

    def spoken(self):
        """Every utterance so far, in order."""
        try:
            with open(self.log, encoding='utf-8', errors='replace') as f:
                lines = f.read().split('\n')
        except FileNotFoundError:
            return []
        records, current = [], None
        for line in lines:
            if RECORD_START.match(line):
                if current is not None:
                    records.append(current)
                current = line
            elif current is not None:
                current += '\n' + line.strip()
        if current is not None:
            records.append(current)
        return [match.group(1) for match in map(UTTERANCE.match, records) if match]

    def follow(self, session):
        """Gives the application's window the X focus, as a window manager would, and waits for
        Orca to have announced the window (it may have found it active as it started)."""
        windows = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(session.pid)],
                                 env=self.environment, capture_output=True, text=True, timeout=UI_LIMIT).stdout.split()
        if not windows:
            raise AssertionError('the application has no visible window')
        for window in windows:
            subprocess.run(['xdotool', 'windowfocus', '--sync', window], env=self.environment,
                           capture_output=True, timeout=UI_LIMIT)
        self.wait_for_speech(0, WINDOW_TITLE, what='Orca to follow the window')

    def toggle_focus_mode(self, keyboard):
        """Orca's key (Insert in its desktop layout) with A, once Orca has answered, in whatever
        words its locale has."""
        mark = self.mark()
        keyboard.press_holding('Insert', 'a')
        harness.wait_until(lambda: len(self.spoken()) > mark, UI_LIMIT, 'Orca to switch its mode')

    def mark(self):
        return len(self.spoken())

    def said_since(self, mark):
        return self.spoken()[mark:]

    def wait_for_speech(self, mark, *words, what, limit=UI_LIMIT):
        """The utterances since `mark`, once each of the words has been said in one of them, in
        the order given (a later word in the same utterance or a later one)."""
        def heard():
            said = self.said_since(mark)
            at = 0
            for word in words:
                at = next((i for i in range(at, len(said)) if word in said[i]), None)
                if at is None:
                    return None
            return said

        try:
            return harness.wait_until(heard, limit, what)
        except AssertionError:
            raise AssertionError(f'{what}: Orca did not say {words!r}; it said {self.said_since(mark)!r}') from None

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            # Orca restores the keyboard and says goodbye on SIGTERM.
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=harness.PROCESS_EXIT_LIMIT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.errors.close()
        # Kept for a look at what Orca made of each event, when a test has failed.
        if os.path.exists(self.log):
            shutil.copy(self.log, os.path.join(BUILD_DIR, 'orca-debug.log'))
        shutil.rmtree(self.root, ignore_errors=True)
