#!/usr/bin/env python3
"""Writes a zip archive for the engine update tests, hostile ones included.

  make_zip.py OUT ENTRIES.json

ENTRIES is a list of entries, each an object:

  {"name": "yt-dlp_linux", "data": "#!/bin/sh\\n...", "mode": 493}   a regular file (mode: 0644 unless given)
  {"name": "_internal/weight", "zeros": 1048576}                     a regular file of that many zero bytes,
                                                                     streamed, so 700 MB costs no memory
  {"name": "_internal/", "type": "dir"}                              a folder
  {"name": "up", "type": "link", "target": "/etc"}                   a symbolic link
  {"name": "dev", "type": "chr"} / "fifo" / "sock"                   a device, FIFO or socket: zip has no such
                                                                     entries of its own, so, as Info-ZIP does, the
                                                                     type travels in the Unix mode of the entry's
                                                                     external attributes
  {"many": 30000, "prefix": "_internal/f"}                          that many small files

Names are written as given: absolute and climbing names stay so. Everything is deflated.
"""

import json
import stat
import sys
import zipfile

TYPES = {'file': stat.S_IFREG, 'dir': stat.S_IFDIR, 'link': stat.S_IFLNK,
         'chr': stat.S_IFCHR, 'fifo': stat.S_IFIFO, 'sock': stat.S_IFSOCK}


def info(name, kind, mode):
    entry = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
    entry.create_system = 3  # Unix: the external attributes carry the mode
    entry.external_attr = (TYPES[kind] | mode) << 16
    if kind == 'dir':
        entry.external_attr |= 0x10  # MS-DOS directory bit
    entry.compress_type = zipfile.ZIP_DEFLATED
    return entry


def main():
    out, listing = sys.argv[1], sys.argv[2]
    with open(listing, encoding='utf-8') as f:
        entries = json.load(f)
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED, allowZip64=True) as archive:
        for item in entries:
            if 'many' in item:
                for i in range(item['many']):
                    archive.writestr(info(f"{item['prefix']}{i}", 'file', 0o644), b'x')
                continue
            kind = item.get('type', 'file')
            mode = item.get('mode', 0o755 if kind == 'dir' else 0o644)
            entry = info(item['name'], kind, mode)
            if 'zeros' in item:
                block = bytes(1 << 20)
                left = item['zeros']
                with archive.open(entry, 'w', force_zip64=True) as data:
                    while left > 0:
                        data.write(block[:min(left, len(block))])
                        left -= len(block)
            elif kind == 'link':
                archive.writestr(entry, item['target'].encode())
            else:
                archive.writestr(entry, item.get('data', '').encode())


if __name__ == '__main__':
    main()
