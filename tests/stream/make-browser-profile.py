#!/usr/bin/env python3
"""Writes a browser profile into a home folder, as the browser itself would leave it, so that
yt-dlp's --cookies-from-browser can be run against it with HOME pointing there.

  make-browser-profile.py HOME firefox   [--cookie NAME=VALUE] [--host HOST]
  make-browser-profile.py HOME chromium  [--cookie NAME=VALUE] [--host HOST] [--meta-version N]
  make-browser-profile.py HOME firefox-corrupt
  make-browser-profile.py HOME firefox-locked [--parent-pid PID]

firefox: ~/.mozilla/firefox/<profile>/cookies.sqlite with one cookie in moz_cookies.
chromium: ~/.config/chromium/Default/Cookies with one cookie encrypted under Chromium's fixed
"basic" key (the one it uses without a desktop keyring: version prefix "v10", AES-128-CBC with
a key derived from "peanuts"); from meta version 24 on the plain value starts with the SHA-256
of the cookie's host, as Chromium 130 and later write it.
firefox-corrupt: a cookies.sqlite that is not an SQLite database.
firefox-locked: a good profile whose database this process then holds under an exclusive
SQLite lock, as a running Firefox does; it prints "locked" once it holds it and keeps it until
it is killed or --parent-pid is gone.
"""

import argparse
import hashlib
import os
import sqlite3
import sys
import time

# Chromium's timestamps count microseconds from 1601-01-01.
WINDOWS_EPOCH_OFFSET = 11644473600


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    p.add_argument('home')
    p.add_argument('kind', choices=['firefox', 'chromium', 'firefox-corrupt', 'firefox-locked'])
    p.add_argument('--cookie', default='SID=signed-in', metavar='NAME=VALUE')
    p.add_argument('--host', default='127.0.0.1')
    p.add_argument('--meta-version', type=int, default=24)
    p.add_argument('--parent-pid', type=int)
    return p.parse_args(argv)


def firefox_database(home):
    folder = os.path.join(home, '.mozilla', 'firefox', 'tovra.default-release')
    os.makedirs(folder, exist_ok=True)
    return os.path.join(folder, 'cookies.sqlite')


def write_firefox(home, name, value, host):
    path = firefox_database(home)
    db = sqlite3.connect(path)
    db.executescript('''
        PRAGMA user_version = 12;
        CREATE TABLE moz_cookies (
            id INTEGER PRIMARY KEY, originAttributes TEXT NOT NULL DEFAULT '', name TEXT,
            value TEXT, host TEXT, path TEXT, expiry INTEGER, lastAccessed INTEGER,
            creationTime INTEGER, isSecure INTEGER, isHttpOnly INTEGER,
            inBrowserElement INTEGER DEFAULT 0, sameSite INTEGER DEFAULT 0,
            rawSameSite INTEGER DEFAULT 0, schemeMap INTEGER DEFAULT 0,
            CONSTRAINT moz_uniqueid UNIQUE (name, host, path, originAttributes));
    ''')
    now_us = int(time.time() * 1e6)
    db.execute('INSERT INTO moz_cookies (name, value, host, path, expiry, lastAccessed, creationTime, '
               'isSecure, isHttpOnly) VALUES (?, ?, ?, ?, ?, ?, ?, 0, 1)',
               (name, value, host, '/', int(time.time()) + 86400, now_us, now_us))
    db.commit()
    db.close()
    return path


def basic_key_encrypt(plain):
    from Cryptodome.Cipher import AES
    key = hashlib.pbkdf2_hmac('sha1', b'peanuts', b'saltysalt', 1, 16)
    padding = 16 - len(plain) % 16
    return b'v10' + AES.new(key, AES.MODE_CBC, b' ' * 16).encrypt(plain + bytes([padding]) * padding)


def write_chromium(home, name, value, host, meta_version):
    folder = os.path.join(home, '.config', 'chromium', 'Default')
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, 'Cookies')
    plain = value.encode('utf-8')
    if meta_version >= 24:
        plain = hashlib.sha256(host.encode('utf-8')).digest() + plain
    now = int((time.time() + WINDOWS_EPOCH_OFFSET) * 1e6)
    db = sqlite3.connect(path)
    db.executescript('''
        CREATE TABLE meta (key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);
        CREATE TABLE cookies (
            creation_utc INTEGER NOT NULL, host_key TEXT NOT NULL, top_frame_site_key TEXT NOT NULL,
            name TEXT NOT NULL, value TEXT NOT NULL, encrypted_value BLOB NOT NULL,
            path TEXT NOT NULL, expires_utc INTEGER NOT NULL, is_secure INTEGER NOT NULL,
            is_httponly INTEGER NOT NULL, last_access_utc INTEGER NOT NULL,
            has_expires INTEGER NOT NULL, is_persistent INTEGER NOT NULL, priority INTEGER NOT NULL,
            samesite INTEGER NOT NULL, source_scheme INTEGER NOT NULL, source_port INTEGER NOT NULL,
            last_update_utc INTEGER NOT NULL, source_type INTEGER NOT NULL,
            has_cross_site_ancestor INTEGER NOT NULL);
    ''')
    db.execute("INSERT INTO meta VALUES ('version', ?)", (str(meta_version),))
    db.execute('INSERT INTO cookies VALUES (?, ?, \'\', ?, \'\', ?, \'/\', ?, 0, 1, ?, 1, 1, 1, -1, 1, 80, ?, 0, 0)',
               (now, host, name, basic_key_encrypt(plain), now + 86400 * 1000000, now, now))
    db.commit()
    db.close()
    # Chromium keeps its profile list here; yt-dlp needs only the folder to exist.
    with open(os.path.join(home, '.config', 'chromium', 'Local State'), 'w') as f:
        f.write('{}')
    return path


def hold_lock(path, parent_pid):
    db = sqlite3.connect(path, isolation_level=None)
    db.execute('PRAGMA locking_mode = EXCLUSIVE')
    db.execute('BEGIN EXCLUSIVE')
    db.execute('UPDATE moz_cookies SET lastAccessed = lastAccessed + 1')
    print('locked', flush=True)
    while parent_pid is None or os.getppid() == parent_pid:
        time.sleep(0.2)


def main(argv):
    args = parse_args(argv)
    name, sep, value = args.cookie.partition('=')
    if not sep or not name:
        print('--cookie needs NAME=VALUE', file=sys.stderr)
        return 2
    if args.kind == 'firefox':
        write_firefox(args.home, name, value, args.host)
    elif args.kind == 'chromium':
        write_chromium(args.home, name, value, args.host, args.meta_version)
    elif args.kind == 'firefox-corrupt':
        with open(firefox_database(args.home), 'wb') as f:
            f.write(b'not an SQLite database, whatever its name says\n' * 100)
    else:
        hold_lock(write_firefox(args.home, name, value, args.host), args.parent_pid)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
