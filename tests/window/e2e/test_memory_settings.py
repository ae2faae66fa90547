"""The variables that make WebKit lighter at rest: the window sets them for itself and WebKit's
web and network processes inherit them; a value the user set, an empty one too, is kept; and the
programs the window opens for the user (here the desktop's opener, through the profile link)
get neither the window's own values nor lose the user's."""

import os
import unittest

import harness
from flow_support import FlowFolder

OWN = {'WEBKIT_DISABLE_DMABUF_RENDERER': '1', 'GDK_GL': 'disable'}
# Each value is the opposite of the window's own, or empty, which a careless check for "set"
# would take for unset.
USERS = {'WEBKIT_DISABLE_DMABUF_RENDERER': '0', 'GDK_GL': ''}

ENV_OPENER = '''#!/bin/sh
# Records the environment the opener was started with, instead of opening anything.
env -0 > "$(dirname "$0")/opened.env.new" && mv "$(dirname "$0")/opened.env.new" "$(dirname "$0")/opened.env"
'''


def setUpModule():
    # The cases below decide what the user set; the developer's own shell has no say.
    for name in OWN:
        os.environ.pop(name, None)
    harness.start_module()


def tearDownModule():
    harness.stop_module()


def environment_of(pid):
    with open(f'/proc/{pid}/environ', 'rb') as f:
        entries = f.read().split(b'\0')
    return dict(entry.decode(errors='replace').split('=', 1) for entry in entries if b'=' in entry)


def webkit_processes(session):
    """{'WebKitWebProcess': pid, 'WebKitNetworkProcess': pid} once both have started."""
    def found():
        named = {}
        for pid in harness.descendants(session.pid):
            try:
                named[os.path.basename(os.readlink(f'/proc/{pid}/exe'))] = pid
            except OSError:
                pass
        wanted = {name: named.get(name) for name in ('WebKitWebProcess', 'WebKitNetworkProcess')}
        return wanted if all(wanted.values()) else None
    return harness.wait_until(found, 30, 'the web and network processes')


class UserValues(FlowFolder):
    def __init__(self, values):
        self.values = values
        super().__init__()

    def environment(self):
        return dict(super().environment(), **self.values)


class MemorySettingsTest(unittest.TestCase):

    def test_the_settings_reach_webkits_processes_and_not_the_programs_opened_for_the_user(self):
        cases = [
            ('nothing set by the user', {}, OWN, {}),
            ('every variable set by the user', USERS, USERS, USERS),
            ('one set by the user', {'GDK_GL': ''}, dict(OWN, GDK_GL=''), {'GDK_GL': ''}),
        ]
        for name, user, in_webkit, in_opened in cases:
            with self.subTest(name):
                folder = UserValues(user)
                self.addCleanup(folder.remove)
                opener = os.path.join(folder.bin_dir, 'xdg-open')
                with open(opener, 'w', encoding='utf-8') as f:
                    f.write(ENV_OPENER)
                session = harness.start_session(folder)
                try:
                    for process, pid in webkit_processes(session).items():
                        seen = environment_of(pid)
                        self.assertEqual({key: seen.get(key) for key in OWN},
                                         {key: in_webkit.get(key) for key in OWN}, process)
                    self.assertEqual(session.invoke('open_x_profile', {})[0], 'resolved')
                    recorded = os.path.join(folder.bin_dir, 'opened.env')
                    harness.wait_until(lambda: os.path.exists(recorded), 30, 'the opener to start')
                    with open(recorded, 'rb') as f:
                        entries = f.read().split(b'\0')
                    seen = dict(entry.decode().split('=', 1) for entry in entries if b'=' in entry)
                    self.assertEqual({key: seen[key] for key in OWN if key in seen}, in_opened)
                finally:
                    session.close()


if __name__ == '__main__':
    unittest.main()
