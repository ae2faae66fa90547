#!/usr/bin/env python3
"""Lists and pasted links through tovra-headless, side by side with their bare baselines.

- get_playlist_info of a 1,000-entry listing from the scripted engine against the bare run of
  that engine with the same arguments: the difference is TOVRA's time from yt-dlp's answer to
  its own (target: within 1 s)
- parse_links of 5,000 links (about 210 KiB; a paste may hold at most 5,000 links and 1 MiB) against parse_links of
  an empty paste, which is the host's start and stop alone (target: within 1 s)

Runs alternate to cancel drift; medians of TOVRA_BENCH_ROUNDS rounds (default 7).
"""

import json
import os
import shutil
import sys
import tempfile

from bench_backend import headless_call, side_by_side, timed

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FAKE = os.path.join(ROOT, "tests", "tools", "fake-yt-dlp")
LIST_LINK = "https://www.youtube.com/playlist?list=PLbench0123456789"
ENTRIES = 1000


def main():
    headless = sys.argv[1]
    folder = tempfile.mkdtemp(prefix="tovra-bench-lists-")
    try:
        shutil.copy(headless, os.path.join(folder, "tovra-headless"))
        shutil.copy(FAKE, os.path.join(folder, "yt-dlp"))
        os.chmod(os.path.join(folder, "yt-dlp"), 0o755)
        with open(os.path.join(folder, "fake-yt-dlp.json"), "w") as f:
            json.dump({"playlist": [{"playlist": {"entries": ENTRIES}}]}, f)
        bare_args = [os.path.join(folder, "yt-dlp"), "--ignore-config", "--flat-playlist", "--yes-playlist",
                     "--dump-single-json", "--no-warnings", "--playlist-end", "5001", LIST_LINK]
        ours, bare = side_by_side(
            lambda: headless_call(folder, "get_playlist_info", {"url": LIST_LINK},
                                  lambda ok: len(ok["entries"]) == ENTRIES),
            lambda: timed(bare_args)[0])
        print(f"get_playlist_info, {ENTRIES} entries: headless {ours * 1000:.0f} ms, bare engine {bare * 1000:.0f} ms, "
              f"TOVRA's own {max(ours - bare, 0) * 1000:.0f} ms after the engine's answer (target <= 1000 ms)")

        paste = "\n".join(f"https://www.youtube.com/watch?v=v{i:010d}" for i in range(5000))
        ours, bare = side_by_side(
            lambda: headless_call(folder, "parse_links", {"text": paste}, lambda ok: len(ok["videos"]) == 5000),
            lambda: headless_call(folder, "parse_links", {"text": ""}, lambda ok: ok["videos"] == []))
        print(f"parse_links, 5000 links ({len(paste) >> 10} KiB): headless {ours * 1000:.0f} ms, "
              f"an empty paste {bare * 1000:.0f} ms, difference {(ours - bare) * 1000:.0f} ms (target <= 1000 ms)")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
