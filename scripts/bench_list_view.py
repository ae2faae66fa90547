#!/usr/bin/env python3
"""The list view in the real window under Xvfb, with a 1,000-entry listing from the scripted yt-dlp.

- shown: from yt-dlp's answer (the scripted engine stamps the moment it has printed the listing)
  to the list view drawn with every entry and painted (two frames). The bare side is the same
  get_playlist_info called through the page's bridge by a script, its answer only received: what
  the backend and the bridge take on their own. Target: the view within 1 s of the answer.
- scrolling: the entries' box scrolled from top to bottom (at most 400 frames), 120 px a frame, each frame's length from
  requestAnimationFrame; the bare side scrolls a box of 1,000 plain text rows put into the same
  page. Target: no frame over 50 ms.

Rounds alternate between the sides; medians, with the worst in brackets.
`scripts/bench_list_view.py build`; TOVRA_BENCH_ROUNDS sets the rounds, TOVRA_BENCH_LIST_ENTRIES the entries.
"""

import json
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_events import e2e_harness, started_page  # noqa: E402

ROUNDS = int(os.environ.get("TOVRA_BENCH_ROUNDS", "5"))
ENTRIES = int(os.environ.get("TOVRA_BENCH_LIST_ENTRIES", "1000"))
SHOWN_TARGET_MS = 1000
FRAME_TARGET_MS = 50
LIST_LINK = "https://www.youtube.com/playlist?list=PLfake0123456789"

# Resolves with the wall clock once the view holds every entry and two frames have been painted since.
WATCH_SHOWN = """
const [entries, done] = arguments;
const seen = () => document.querySelectorAll('.list-entries input').length === entries;
new MutationObserver((_, observer) => {
  if (!seen()) return;
  observer.disconnect();
  requestAnimationFrame(() => requestAnimationFrame(() => done(Date.now())));
}).observe(document.body, {childList: true, subtree: true});
document.querySelector('.url-form').requestSubmit();
"""

BARE_CALL = """
const [url, done] = arguments;
window.tovraBridge.invoke('get_playlist_info', {url, signInBrowser: null}).then(() => done(Date.now()));
"""

# Scrolls the box to its end, a step a frame; resolves with each frame's length in ms.
SCROLL = """
const [selector, done] = arguments;
const box = document.querySelector(selector);
box.scrollTop = 0;
const lengths = [];
let last = null;
const step = (now) => {
  if (last !== null) lengths.push(now - last);
  last = now;
  // To the end, or for 400 frames, which a list of thousands would outlast.
  if (box.scrollTop + box.clientHeight >= box.scrollHeight - 1 || lengths.length >= 400) return done(lengths);
  box.scrollTop += 120;
  requestAnimationFrame(step);
};
requestAnimationFrame(() => requestAnimationFrame(step));
"""

BARE_BOX = """
const [entries] = arguments;
document.getElementById('bench-bare-box')?.remove();
const box = document.createElement('ul');
box.id = 'bench-bare-box';
box.style.cssText = 'position: fixed; inset: 0 0 40vh 0; overflow-y: auto; margin: 0; background: #fff';
for (let i = 0; i < entries; i += 1) {
  const row = document.createElement('li');
  row.textContent = 'Entry ' + i;
  row.style.cssText = 'height: 44px';
  box.append(row);
}
document.body.append(box);
"""


def answered_at(folder):
    with open(os.path.join(folder.app_dir, "answered"), encoding="utf-8") as f:
        return float(f.read().strip() or "nan")


def summary(values, unit="ms"):
    return f"{statistics.median(values):.0f} {unit} [worst {max(values):.0f}]"


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    harness, flow = e2e_harness(build)
    listing = [{"playlist": {"entries": ENTRIES, "title": "Bench list"}}]
    harness.start_module()
    folder = flow.FlowFolder({"playlist": listing})
    stamp = os.path.join(folder.app_dir, "yt-dlp")
    # A wrapper that runs the scripted engine and then stamps the wall clock of its end: the answer.
    real = os.path.join(folder.app_dir, "fake-yt-dlp.py")
    os.rename(stamp, real)
    with open(stamp, "w", encoding="utf-8") as f:
        f.write("#!/bin/sh\n\"$(dirname \"$0\")/fake-yt-dlp.py\" \"$@\"; status=$?\n"
                "date +%s.%N > \"$(dirname \"$0\")/answered\"\nexit $status\n")
    os.chmod(stamp, 0o755)
    shown, bare_shown, frames, bare_frames = [], [], [], []
    try:
        session = harness.start_session(folder)
        try:
            page = started_page(session, folder)
            for _ in range(ROUNDS):
                session.navigate("tovra://app/")
                page.wait_for(".main-view .url-form")
                page.type("#video-url", LIST_LINK)
                drawn = session.run_async(WATCH_SHOWN, ENTRIES)
                shown.append(drawn - answered_at(folder) * 1000)
                lengths = session.run_async(SCROLL, ".list-entries")
                frames.append(max(lengths))

                done = session.run_async(BARE_CALL, LIST_LINK)
                bare_shown.append(done - answered_at(folder) * 1000)
                session.run(BARE_BOX, ENTRIES)
                bare_frames.append(max(session.run_async(SCROLL, "#bench-bare-box")))
        finally:
            session.close()
    finally:
        folder.remove()
        harness.stop_module()

    verdict = "met" if statistics.median(shown) <= SHOWN_TARGET_MS else "MISSED"
    print(f"list view of {ENTRIES} entries shown after yt-dlp's answer: {summary(shown)}, bare bridge answer "
          f"{summary(bare_shown)} (target <= {SHOWN_TARGET_MS} ms: {verdict}; {ROUNDS} rounds)")
    verdict = "met" if statistics.median(frames) <= FRAME_TARGET_MS else "MISSED"
    print(f"  longest frame while it scrolls: {summary(frames)}, bare box of {ENTRIES} text rows "
          f"{summary(bare_frames)} (target <= {FRAME_TARGET_MS} ms: {verdict})")


if __name__ == "__main__":
    main()
