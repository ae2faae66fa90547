"""Drives the real TOVRA window under Xvfb through WebKitWebDriver, with plain HTTP calls.

Each test module starts one Xvfb (start_module/stop_module). Each session has a WebKitWebDriver
of its own, which launches a fresh copy of tovra-automation from its own application folder,
with the fake yt-dlp beside it and private XDG data, cache and config folders. Every process an
application started is tracked, and a session only ends once all of them are gone.

Environment (set by CTest): TOVRA_AUTOMATION_BINARY, TOVRA_BINARY, TOVRA_FAKE_YT_DLP.
"""

import ctypes
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest
import urllib.error
import urllib.request

AUTOMATION_BINARY = os.environ.get('TOVRA_AUTOMATION_BINARY', '')
SHIPPED_BINARY = os.environ.get('TOVRA_BINARY', '')
FAKE_YT_DLP = os.environ.get('TOVRA_FAKE_YT_DLP', '')

# Upper bounds for things that normally take well under a second; reaching one is a failure
# (or a hang) of the application, never a measurement.
PROCESS_EXIT_LIMIT = 30.0
POLL_INTERVAL = 0.05


def wait_until(condition, limit, what):
    deadline = time.monotonic() + limit
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f'gave up waiting for {what}')
        time.sleep(POLL_INTERVAL)


# --- processes ---------------------------------------------------------------------------

def _stat(pid):
    """(state, parent pid) of a process, or None once it is gone."""
    try:
        with open(f'/proc/{pid}/stat', encoding='utf-8', errors='replace') as f:
            text = f.read()
    except (FileNotFoundError, ProcessLookupError):
        return None
    fields = text[text.rindex(')') + 2:].split()
    return fields[0], int(fields[1])


def is_running(pid):
    """A zombie has ended; only its parent has not collected it yet."""
    stat = _stat(pid)
    return stat is not None and stat[0] not in ('Z', 'X')


def pids_of_executable(path):
    found = []
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            if os.readlink(f'/proc/{entry}/exe') == path:
                found.append(int(entry))
        except OSError:
            pass
    return found


def descendants(root):
    parents = {}
    for entry in os.listdir('/proc'):
        if entry.isdigit():
            stat = _stat(int(entry))
            if stat is not None:
                parents[int(entry)] = stat[1]
    found, frontier = set(), {root}
    while frontier:
        children = {pid for pid, parent in parents.items() if parent in frontier and pid not in found}
        found |= children
        frontier = children
    return found


def command_line(pid):
    try:
        with open(f'/proc/{pid}/cmdline', 'rb') as f:
            return f.read().replace(b'\0', b' ').decode(errors='replace').strip()
    except OSError:
        return ''


# --- display and driver ------------------------------------------------------------------

def _end_with_parent():
    """Runs in the child before exec: whatever way the test process ends, this child ends too."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class Xvfb:
    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ['Xvfb', '-displayfd', str(write_end), '-nolisten', 'tcp', '-screen', '0', '1280x1024x24'],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=_end_with_parent)
        os.close(write_end)
        number = b''
        while not number.endswith(b'\n'):
            chunk = os.read(read_end, 16)
            if not chunk:
                raise RuntimeError('Xvfb did not start')
            number += chunk
        os.close(read_end)
        self.display = ':' + number.decode().strip()

    def stop(self):
        self.process.terminate()
        self.process.wait()


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


class WebDriverError(Exception):
    def __init__(self, status, value):
        super().__init__(f'{status}: {value}')
        self.status = status
        self.value = value


class Driver:
    """One WebKitWebDriver. It hands its own environment to the application it starts, so each
    application run gets a driver of its own. With an accessibility bus (a private D-Bus session
    bus the test started) the application publishes its accessibility tree there."""

    def __init__(self, display, environment, bus=None):
        self.port = free_port()
        self.base = f'http://127.0.0.1:{self.port}'
        env = dict(os.environ, DISPLAY=display, **environment)
        env.pop('WAYLAND_DISPLAY', None)
        # No session bus unless the test brings its own: nothing may start one (a stray
        # dbus-daemon would outlive the test), and windows on one bus are one window per user.
        if 'DBUS_SESSION_BUS_ADDRESS' not in environment:
            env.pop('DBUS_SESSION_BUS_ADDRESS', None)
        env['NO_AT_BRIDGE'] = '1'
        env['GSETTINGS_BACKEND'] = 'memory'
        if bus:
            env['DBUS_SESSION_BUS_ADDRESS'] = bus
            del env['NO_AT_BRIDGE']
        self.process = subprocess.Popen(['WebKitWebDriver', f'--port={self.port}'], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        preexec_fn=_end_with_parent)
        wait_until(self._ready, 20, 'WebKitWebDriver to listen')

    def _ready(self):
        try:
            self.request('GET', '/status')
            return True
        except (OSError, WebDriverError):
            return False

    def request(self, method, path, body=None, timeout=120):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={'Content-Type': 'application/json; charset=utf-8'})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return json.load(response)['value']
        except urllib.error.HTTPError as error:
            raise WebDriverError(error.code, json.load(error).get('value')) from None

    def stop(self):
        self.process.terminate()
        self.process.wait()


# --- the application ---------------------------------------------------------------------

class AppFolder:
    """A throw-away installation: tovra-automation with the fake yt-dlp, ffmpeg and ffprobe
    beside it, and XDG data and cache folders of its own."""

    def __init__(self, scenario=None, binary=None):
        self.root = tempfile.mkdtemp(prefix='tovra-e2e-')
        self.app_dir = os.path.join(self.root, 'app')
        os.mkdir(self.app_dir)
        source = binary or AUTOMATION_BINARY
        self.binary = os.path.join(self.app_dir, os.path.basename(source))
        shutil.copy2(source, self.binary)
        shutil.copy2(FAKE_YT_DLP, os.path.join(self.app_dir, 'yt-dlp'))
        for tool in ('ffmpeg', 'ffprobe'):
            found = shutil.which(tool)
            if found:
                os.symlink(found, os.path.join(self.app_dir, tool))
        self.set_scenario(scenario or {})
        self.data_home = os.path.join(self.root, 'data')
        self.cache_home = os.path.join(self.root, 'cache')
        self.config_home = os.path.join(self.root, 'config')
        self.downloads = os.path.join(self.root, 'downloads')
        # Where the session bus's socket would be: a developer's own bus must not unite the
        # test's windows with each other, or with the developer's TOVRA.
        self.runtime_dir = os.path.join(self.root, 'runtime')
        for folder in (self.data_home, self.cache_home, self.config_home, self.downloads, self.runtime_dir):
            os.mkdir(folder, 0o700)

    def set_scenario(self, scenario):
        # Written beside and renamed over: the scripted yt-dlp may be reading it right now (a
        # page's start-up status asks for the version at any time), and must never see it half.
        path = os.path.join(self.app_dir, 'fake-yt-dlp.json')
        with open(path + '.new', 'w', encoding='utf-8') as f:
            json.dump(scenario, f)
        os.replace(path + '.new', path)

    def environment(self):
        return {'XDG_DATA_HOME': self.data_home, 'XDG_CACHE_HOME': self.cache_home,
                'XDG_CONFIG_HOME': self.config_home, 'XDG_RUNTIME_DIR': self.runtime_dir}

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Session:
    """One run of the application, driven through one WebDriver session."""

    def __init__(self, display, folder, bus=None):
        self.folder = folder
        self.driver = Driver(display, folder.environment(), bus)
        try:
            value = self.driver.request('POST', '/session', {'capabilities': {'alwaysMatch': {
                'webkitgtk:browserOptions': {'binary': folder.binary, 'args': []}}}})
        except BaseException:
            self.driver.stop()
            raise
        self.id = value['sessionId']
        self.capabilities = value['capabilities']
        self.pid = wait_until(lambda: pids_of_executable(folder.binary), 20, 'the application process')[0]
        self.tracked = {self.pid}
        self.closed = False
        self.track()

    def track(self):
        """Remembers every process the application has started so far."""
        if is_running(self.pid):
            self.tracked |= descendants(self.pid)
        return self.tracked

    def path(self, suffix=''):
        return f'/session/{self.id}{suffix}'

    def run(self, script, *args):
        return self.driver.request('POST', self.path('/execute/sync'), {'script': script, 'args': list(args)})

    def run_async(self, script, *args):
        """The script ends by calling its last argument with the result."""
        return self.driver.request('POST', self.path('/execute/async'), {'script': script, 'args': list(args)})

    def invoke(self, command, args):
        """A bridge call, as ['resolved', value] or ['rejected', reason]."""
        return self.run_async(
            'const [command, args, done] = arguments;'
            'window.tovraBridge.invoke(command, args).then('
            '  (value) => done(["resolved", value]), (reason) => done(["rejected", reason]));',
            command, args)

    def navigate(self, url):
        self.driver.request('POST', self.path('/url'), {'url': url})

    def url(self):
        return self.driver.request('GET', self.path('/url'))

    def title(self):
        return self.driver.request('GET', self.path('/title'))

    def window_rect(self):
        return self.driver.request('GET', self.path('/window/rect'))

    def set_window_rect(self, **rect):
        return self.driver.request('POST', self.path('/window/rect'), rect)

    def window_handles(self):
        return self.driver.request('GET', self.path('/window/handles'))

    def close(self):
        """Closes the window the way the user does, then waits for every process to end."""
        if self.closed:
            return
        self.closed = True
        self.track()
        try:
            self.driver.request('DELETE', self.path('/window'), timeout=30)
        except (OSError, WebDriverError):
            pass
        try:
            wait_until(lambda: not is_running(self.pid), PROCESS_EXIT_LIMIT, 'the application to exit')
        finally:
            try:
                self.driver.request('DELETE', self.path(), timeout=30)
            except (OSError, WebDriverError):
                pass
            self.driver.stop()
            self.wait_for_tracked_processes()

    def wait_for_tracked_processes(self):
        try:
            wait_until(lambda: not any(is_running(pid) for pid in self.tracked), PROCESS_EXIT_LIMIT,
                       'the application\'s processes to end')
        except AssertionError:
            left = {pid: command_line(pid) for pid in self.tracked if is_running(pid)}
            for pid in left:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            raise AssertionError(f'processes left behind: {left}') from None


class ModuleEnvironment:
    display = None


def start_module():
    if not AUTOMATION_BINARY or not FAKE_YT_DLP:
        raise unittest.SkipTest('TOVRA_AUTOMATION_BINARY and TOVRA_FAKE_YT_DLP are not set')
    ModuleEnvironment.display = Xvfb()


def stop_module():
    if ModuleEnvironment.display:
        ModuleEnvironment.display.stop()


def start_session(folder, bus=None):
    """The application started in `folder`; the folder is removed when it cannot start."""
    try:
        return Session(ModuleEnvironment.display.display, folder, bus)
    except BaseException:
        folder.remove()
        raise


class WindowTestCase(unittest.TestCase):
    """A test class that shares one running application between its tests."""

    scenario = None

    @classmethod
    def make_folder(cls):
        return AppFolder(cls.scenario)

    @classmethod
    def setUpClass(cls):
        cls.folder = cls.make_folder()
        cls.session = start_session(cls.folder)

    @classmethod
    def tearDownClass(cls):
        try:
            cls.session.close()
        finally:
            cls.folder.remove()
