"""A yt-dlp release of our own for the engine update in the real window.

- SigningKey: a throw-away ed25519 key made with gpg in a home of its own; stop() ends the
  agent gpg started for that home, which would otherwise outlive the tests.
- ReleaseServer: tests/release/serve_release.py serving a folder on 127.0.0.1.
- Release: one release folder on that server, the files as yt-dlp publishes them: the one-folder
  archive for this machine (the asset the update fetches) beside the single file, SHA2-256SUMS
  listing them and the detached signature SHA2-256SUMS.sig.

tovra-automation reads the release location from TOVRA_TEST_RELEASE_URL and the key it trusts
from the armored key file named by TOVRA_TEST_RELEASE_KEY.
"""

import hashlib
import io
import json
import os
import platform
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

import harness

SERVE_RELEASE = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'release', 'serve_release.py')

LISTING = 'SHA2-256SUMS'
SIGNATURE = 'SHA2-256SUMS.sig'
# A bound on a wedged gpg or server start, not a measurement.
START_LIMIT = 60


def machine_executable():
    """The name yt-dlp gives its standalone executable for this machine."""
    names = {'x86_64': 'yt-dlp_linux', 'aarch64': 'yt-dlp_linux_aarch64'}
    machine = platform.machine()
    if machine not in names:
        raise unittest.SkipTest(f'yt-dlp publishes no standalone build for {machine}')
    return names[machine]


def machine_asset():
    """The asset the update fetches: the one-folder build's archive for this machine."""
    return machine_executable() + '.zip'


def one_folder_archive(engine):
    """A zip as yt-dlp's one-folder build is laid out: `engine` as the executable at the top,
    beside an _internal/ folder."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as archive:
        for name, data, mode in ((machine_executable(), engine, 0o755),
                                 ('_internal/base_library.zip', b'\0' * 4096, 0o644)):
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.create_system = 3
            info.external_attr = (0o100000 | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data)
    return out.getvalue()


def engine_script(version):
    """A stand-in engine that only knows its version, as the update asks it."""
    return f'#!/bin/sh\necho {version}\n'.encode()


def sha256(data):
    return hashlib.sha256(data).hexdigest()


class SigningKey:
    def __init__(self, name):
        self.home = tempfile.mkdtemp(prefix='tovra-gpg-')
        try:
            self._gpg('--quick-gen-key', f'{name} <test@tovra.invalid>', 'ed25519', 'sign', 'never')
            listing = self._gpg('--with-colons', '--list-keys').decode()
            self.fingerprint = next(line.split(':')[9] for line in listing.splitlines() if line.startswith('fpr:'))
            self.armored = self._gpg('--armor', '--export', self.fingerprint)
        except BaseException:
            self.stop()
            raise

    def _gpg(self, *args):
        return subprocess.run(['gpg', '--batch', '--quiet', '--homedir', self.home, '--pinentry-mode', 'loopback',
                               '--passphrase', '', *args],
                              check=True, capture_output=True, timeout=START_LIMIT).stdout

    def sign(self, path, signature):
        self._gpg('--yes', '--local-user', self.fingerprint, '--output', signature, '--detach-sign', path)

    def write_public_key(self, path):
        with open(path, 'wb') as f:
            f.write(self.armored)

    def stop(self):
        subprocess.run(['gpgconf', '--homedir', self.home, '--kill', 'all'], capture_output=True)
        shutil.rmtree(self.home, ignore_errors=True)


class ReleaseServer:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix='tovra-release-')
        self.process = subprocess.Popen(
            [sys.executable, SERVE_RELEASE, self.root, '--parent-pid', str(os.getpid())],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, preexec_fn=harness._end_with_parent)
        line = self.process.stdout.readline()
        if not line.strip().isdigit():
            self.stop()
            raise RuntimeError(f'serve_release.py did not report a port (got {line!r})')
        self.port = int(line)

    def url(self, folder):
        return f'http://127.0.0.1:{self.port}/{folder}/'

    def stop(self):
        self.process.terminate()
        self.process.wait()
        self.process.stdout.close()
        shutil.rmtree(self.root, ignore_errors=True)


class Release:
    """A release folder on the server, trusted through `key`; each publish replaces what it held."""

    def __init__(self, server, name, key):
        self.server = server
        self.name = name
        self.folder = os.path.join(server.root, name)
        self.key = key
        self.url = server.url(name)

    def clear(self):
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)

    def put(self, name, data):
        with open(os.path.join(self.folder, name), 'wb') as f:
            f.write(data)

    def behave(self, name, behaviour):
        """How serve_release.py answers for that file (see its header)."""
        self.put(name + '.serve.json', json.dumps(behaviour).encode())

    def publish(self, engine, listed=None, signer=None):
        """The engine `engine` for this machine, as its one-folder archive and as a single file,
        listed among other platforms' files with the hash of the archive of `listed` (the
        engine itself unless given) and signed by `signer` (the trusted key unless given)."""
        self.clear()
        asset = machine_asset()
        self.put(asset, one_folder_archive(engine))
        self.put(machine_executable(), engine)
        lines = [f'{sha256(b"other")}  yt-dlp_linux_armv7l',
                 f'{sha256(engine)}  {machine_executable()}',
                 f'{sha256(one_folder_archive(engine if listed is None else listed))}  {asset}',
                 f'{sha256(b"exe")}  yt-dlp.exe']
        self.put(LISTING, ('\n'.join(lines) + '\n').encode())
        (signer or self.key).sign(os.path.join(self.folder, LISTING), os.path.join(self.folder, SIGNATURE))
