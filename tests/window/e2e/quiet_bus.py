"""A session bus that answers for a while and then goes quiet: a proxy in front of a real
dbus-daemon that forwards each connection's traffic up to a chosen step of the D-Bus
handshake, or up to a number of messages after it, and from then on forwards nothing in either
direction while keeping the connection open."""

import os
import socket
import struct
import threading

# Where each connection stops answering.
BEFORE_AUTH = 'before auth'      # not one byte forwarded
AFTER_AUTH = 'after auth'        # the authentication, then not the Hello
AFTER_HELLO = 'after hello'      # the Hello and its answer, then nothing


def message_length(header):
    """The whole length of a D-Bus message from its first 16 bytes."""
    order = '<' if header[0:1] == b'l' else '>'
    body_length, _serial, fields_length = struct.unpack(order + 'III', header[4:16])
    fields_end = 16 + fields_length
    return fields_end + (-fields_end % 8) + body_length


class QuietBus:
    """Listens at `address`; `messages` counts the client's messages forwarded after the Hello
    (0: the Hello alone) when `step` is None."""

    def __init__(self, folder, bus_address, step=None, messages=0):
        self.step = step
        self.messages = messages
        self.target = bus_address.split('unix:path=', 1)[1].split(',', 1)[0]
        self.path = os.path.join(folder, 'quiet-bus')
        self.listener = socket.socket(socket.AF_UNIX)
        self.listener.bind(self.path)
        self.listener.listen(64)
        self.address = f'unix:path={self.path}'
        self.open = []
        self.stopped = False
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while not self.stopped:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            self.open.append(client)
            if self.step == BEFORE_AUTH:
                continue
            server = socket.socket(socket.AF_UNIX)
            server.connect(self.target)
            self.open.append(server)
            connection = _Connection(self, client, server)
            threading.Thread(target=connection.from_client, daemon=True).start()
            threading.Thread(target=connection.from_server, daemon=True).start()

    def stop(self):
        self.stopped = True
        for s in [self.listener] + self.open:
            try:
                s.close()
            except OSError:
                pass


class _Connection:
    def __init__(self, bus, client, server):
        self.bus = bus
        self.client = client
        self.server = server
        self.quiet = threading.Event()

    def _allowed_messages(self):
        """How many of the client's messages pass, the Hello included."""
        if self.bus.step == AFTER_AUTH:
            return 0
        if self.bus.step == AFTER_HELLO:
            return 1
        return 1 + self.bus.messages

    def from_client(self):
        pending = b''
        authenticated = False
        passed = 0
        allowed = self._allowed_messages()
        try:
            while True:
                data = self.client.recv(65536)
                if not data:
                    return
                if self.quiet.is_set():
                    continue
                pending += data
                if not authenticated:
                    # The credentials byte and the text lines of the authentication, up to BEGIN.
                    end = pending.find(b'BEGIN\r\n')
                    if end < 0:
                        self.server.sendall(pending)
                        pending = b''
                        continue
                    self.server.sendall(pending[:end + 7])
                    pending = pending[end + 7:]
                    authenticated = True
                while len(pending) >= 16:
                    length = message_length(pending[:16])
                    if len(pending) < length:
                        break
                    if passed >= allowed:
                        self.quiet.set()
                        break
                    self.server.sendall(pending[:length])
                    pending = pending[length:]
                    passed += 1
        except OSError:
            return

    def from_server(self):
        try:
            while True:
                data = self.server.recv(65536)
                if not data:
                    return
                if not self.quiet.is_set():
                    self.client.sendall(data)
        except OSError:
            return
