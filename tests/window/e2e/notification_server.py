"""Desktop notification servers on a test's private session bus, from python3-dbusmock: its
notification_daemon template (org.freedesktop.Notifications, what most desktops run) and a
bare org.gtk.Notifications (what GNOME Shell runs). The test asks each, through the system's
Python with dbus-python, which calls it received, and makes it say that a notice was clicked."""

import json
import os
import subprocess

import harness
from flow_support import SYSTEM_PYTHON

FREEDESKTOP = ('org.freedesktop.Notifications', '/org/freedesktop/Notifications', 'org.freedesktop.Notifications')
GTK = ('org.gtk.Notifications', '/org/gtk/Notifications', 'org.gtk.Notifications')

# Run by the system's Python: argv is the bus, the name, the path, then what to do.
CLIENT = r'''
import json, sys
import dbus
bus = dbus.bus.BusConnection(sys.argv[1])
target = bus.get_object(sys.argv[2], sys.argv[3])
mock = dbus.Interface(target, "org.freedesktop.DBus.Mock")
def plain(value):
    if isinstance(value, (dbus.Array, list)):
        return [plain(each) for each in value]
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(key): plain(each) for key, each in value.items()}
    if isinstance(value, (dbus.String, dbus.ObjectPath, dbus.Signature, str)):
        return str(value)
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (int, dbus.Byte)):
        return int(value)
    if isinstance(value, float):
        return float(value)
    return repr(value)
if sys.argv[4] == "calls":
    print(json.dumps([[str(name), plain(args)] for _, name, args in mock.GetCalls()]))
elif sys.argv[4] == "method":
    mock.AddMethod(sys.argv[5], sys.argv[6], sys.argv[7], "", "")
elif sys.argv[4] == "signal":
    mock.EmitSignal(sys.argv[5], sys.argv[6], sys.argv[7], json.loads(sys.argv[8]))
elif sys.argv[4] == "call":
    bus.call_blocking(sys.argv[5], sys.argv[6], sys.argv[7], sys.argv[8], sys.argv[9], json.loads(sys.argv[10]))
'''


def available():
    if not os.access(SYSTEM_PYTHON, os.X_OK):
        return False
    return subprocess.run([SYSTEM_PYTHON, '-c', 'import dbus, dbusmock'], capture_output=True).returncode == 0


class NotificationServer:
    """One mock server on the bus at `address`, owning its name once this returns."""

    def __init__(self, bus, which):
        self.bus = bus
        self.name, self.path, self.interface = which
        if which == FREEDESKTOP:
            arguments = ['--template', 'notification_daemon']
        else:
            arguments = [self.name, self.path, self.interface]
        self.process = subprocess.Popen(
            [SYSTEM_PYTHON, '-m', 'dbusmock'] + arguments,
            env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus.address), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, preexec_fn=harness._end_with_parent)
        harness.wait_until(lambda: bus.owner_pid(self.name), 30, f'{self.name} on the bus')

    def _client(self, *arguments):
        done = subprocess.run([SYSTEM_PYTHON, '-c', CLIENT, self.bus.address, self.name, self.path] + list(arguments),
                              capture_output=True, text=True, timeout=30)
        if done.returncode != 0:
            raise AssertionError(f'the notification server did not answer: {done.stderr[-800:]}')
        return done.stdout

    def calls(self, method=None):
        """[[method, [arguments]], ...] in the order received; only `method`'s arguments if given."""
        calls = json.loads(self._client('calls'))
        return [args for name, args in calls if name == method] if method else calls

    def add_method(self, name, in_signature):
        """A method that answers nothing and is recorded."""
        self._client('method', self.interface, name, in_signature)

    def emit(self, signal, signature, arguments):
        self._client('signal', self.interface, signal, signature, json.dumps(arguments))

    def call(self, name, path, interface, method, signature, arguments):
        """A call from the server's side of the bus, as the desktop makes it to an application."""
        self._client('call', name, path, interface, method, signature, json.dumps(arguments))

    def stop(self):
        self.process.terminate()
        self.process.wait()
