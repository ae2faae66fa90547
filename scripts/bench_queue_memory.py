#!/usr/bin/env python3
"""The whole application's idle memory with QUEUE_ITEMS items waiting in its download queue,
against the same application with an empty queue: the window and WebKit's processes together,
in isolated PSS and PSS (scripts/isolated_memory.py), once settled (scripts/bench_window.py), in
the real window (tovra-automation, driven through WebDriver) under Xvfb. The queue is one kept
from an earlier run, which comes back paused with every item waiting; the page has drawn its
card ("0 من 1000") before the figures are read. A third side opens the card's list of items,
its first hundred rows drawn. Sides alternate within each round; medians of the rounds, with the spread.
Target: the queue's growth over the empty queue at most TARGET_MIB, in isolated PSS where it can be read.

Then what one queue_changed costs the page, the running item's figures moved, from its delivery
(the JSON text read, the snapshot taken, the card drawn again) to the page laid out, with
QUEUE_ITEMS items against a queue of one: EVENTS events a side and round, medians.

`scripts/bench_queue_memory.py build`; TOVRA_BENCH_QUEUE_MEMORY_ROUNDS sets the rounds.
"""

import json
import os
import statistics
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import bench_events  # noqa: E402  (the harness, the started page)
import bench_window  # noqa: E402  (the application's memory once settled)
import isolated_memory  # noqa: E402

ROUNDS = int(os.environ.get("TOVRA_BENCH_QUEUE_MEMORY_ROUNDS", "5"))
QUEUE_ITEMS = 1000
TARGET_MIB = 20.0
SIDES = ("empty", "queued", "queued, list open")
EVENTS = 40
# Events in the backend's form, delivered the way the bridge delivers them, each timed to the
# page laid out after the redraw: a message arrives once the redraw's microtasks have run.
TIME_EVENTS = """
const [count, events, done] = arguments;
const item = (i, percent) => ({id: i + 1, state: i === 0 ? 'running' : 'waiting', filePath: null, error: null,
  reason: null, interrupted: false, seconds: null,
  progress: i === 0 ? {stage: 'downloading_video', percent, downloaded: '1.00MiB', total: '8.00MiB',
                       speed: '1.00MiB/s', eta: '00:07'} : null,
  request: {url: 'https://www.youtube.com/watch?v=q' + String(i).padStart(10, '0'), title: 'محاضرة رقم ' + (i + 1),
            videoId: 'q' + String(i).padStart(10, '0'), quality: 720, audioOnly: false, outputDir: '/tmp/x',
            estimatedBytes: 50000000, fileNumber: i + 1, fileCount: count, unavailableReason: null}});
const text = (percent) => JSON.stringify({paused: false, pauseReason: null, nextId: count + 1,
  items: Array.from({length: count}, (_, i) => item(i, percent)),
  overall: {total: count, waiting: count - 1, running: 1, done: 0, failed: 0, skipped: 0, position: 1,
            bytesDone: 0, bytesLeft: count * 50000000, secondsLeft: 3600, ended: false}});
const texts = Array.from({length: events + 1}, (_, n) => text(n));
const times = [];
// A message, not a timer, which the browser holds back to 4 ms once timers nest.
const after = new MessageChannel();
let n = 0, started = 0;
after.port1.onmessage = () => {
  void document.body.offsetHeight;
  if (n > 0) times.push(performance.now() - started);
  n += 1;
  if (n > events) done(times); else deliver();
};
const deliver = () => {
  started = performance.now();
  window.__tovraDeliver([['queue_changed', JSON.parse(texts[n])]]);
  after.port2.postMessage(0);
};
deliver();
"""


def kept_queue(folder):
    """A queue file of QUEUE_ITEMS waiting items, in the form the backend keeps it."""
    items = [{"id": n, "state": "waiting", "progress": None, "filePath": None, "error": None, "reason": None,
              "interrupted": False, "seconds": None,
              "request": {"url": f"https://www.youtube.com/watch?v=q{n:010d}", "title": f"محاضرة رقم {n} من السلسلة",
                          "videoId": f"q{n:010d}", "quality": 720, "audioOnly": False, "outputDir": folder.downloads,
                          "estimatedBytes": 50_000_000, "signInBrowser": None, "formatIds": ["136", "140"],
                          "embedMetadata": True, "subtitles": [], "fileNumber": n, "fileCount": QUEUE_ITEMS,
                          "unavailableReason": None}}
             for n in range(1, QUEUE_ITEMS + 1)]
    return {"paused": True, "pauseReason": None, "nextId": QUEUE_ITEMS + 1, "items": items}


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    harness, flow = bench_events.e2e_harness(build)

    def one(side):
        folder = flow.FlowFolder()
        try:
            if side != "empty":
                os.makedirs(os.path.join(folder.data_home, "tovra"))
                with open(os.path.join(folder.data_home, "tovra", "queue.json"), "w", encoding="utf-8") as f:
                    json.dump(kept_queue(folder), f)
            session = harness.start_session(folder)
            try:
                page = bench_events.started_page(session, folder)
                if side != "empty":
                    page.wait(f'document.querySelector(".queue-overall > span")?.textContent === "0 من {QUEUE_ITEMS}"',
                              "the queue card")
                if side == "queued, list open":
                    page.click(".queue-list .disclosure-toggle")
                    page.wait("document.querySelectorAll(\".queue-item\").length === 100", "the first rows")
                memory = bench_window.settled_memory(session.pid)
                if side != "queued, list open":
                    event_times[side].extend(session.run_async(TIME_EVENTS, 1 if side == "empty" else QUEUE_ITEMS,
                                                               EVENTS))
                return memory
            finally:
                session.close()
        finally:
            folder.remove()

    event_times = {"empty": [], "queued": []}
    harness.start_module()
    try:
        results = {side: [] for side in SIDES}
        for n in range(ROUNDS):
            for side in SIDES if n % 2 == 0 else reversed(SIDES):
                results[side].append(one(side))
    finally:
        harness.stop_module()

    kind = "isolated" if all(m["isolated"] for side in SIDES for m in results[side]) else "pss"
    label = "isolated PSS" if kind == "isolated" else "PSS"
    totals = {side: [m[kind]["total"] / 1024 for m in results[side]] for side in SIDES}
    print(f"idle memory with {QUEUE_ITEMS} queued items against an empty queue, the whole application (window, "
          f"WebKit's web and network processes), {label}, median of {ROUNDS} alternating rounds (spread min-max):")
    if kind == "pss":
        print(f"  {isolated_memory.unavailable_reason()}")
    for side in SIDES:
        parts = ", ".join(f"{role} {statistics.median(m[kind][role] for m in results[side]) / 1024:.1f}"
                          for role in ("app", "web", "network"))
        print(f"  {side}: {statistics.median(totals[side]):.1f} MiB ({min(totals[side]):.1f}-{max(totals[side]):.1f}); "
              f"{parts}")
    for side in SIDES[1:]:
        growth = [queued - empty for queued, empty in zip(totals[side], totals["empty"])]
        verdict = "met" if statistics.median(growth) <= TARGET_MIB else "MISSED"
        print(f"  growth, {side}: {statistics.median(growth):.1f} MiB ({min(growth):.1f}-{max(growth):.1f})"
              + (f" (target <= {TARGET_MIB:.0f} MiB: {verdict})" if side == "queued" else ""))
    one, many = (statistics.median(event_times[side]) for side in ("empty", "queued"))
    print(f"one queue_changed with the running item's figures, from its delivery to the page laid out, median of "
          f"{len(event_times['queued'])}: {QUEUE_ITEMS} items {many:.1f} ms, against a queue of one {one:.1f} ms")


if __name__ == "__main__":
    main()
