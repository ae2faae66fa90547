#!/usr/bin/env python3
"""Progress events reaching the page while a download runs, and whether the page stays responsive
meanwhile, in the real window under Xvfb.

The scripted yt-dlp (tests/tools/fake-yt-dlp) prints progress lines as fast as it can in bursts;
the page counts what its bridge listener receives and how many deliveries (batches) carried it,
and a timer on the page records how late it fires (the page's main thread being busy shows as
lateness). Meanwhile WebDriver runs a trivial script over and over; its round trip while events
flow is set against the same round trip on the idle page just before.

`scripts/bench_events.py build`; TOVRA_BENCH_EVENT_LINES sets how many progress lines are printed.
"""

import json
import os
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LINES = int(os.environ.get("TOVRA_BENCH_EVENT_LINES", "20000"))
LINES_PER_BURST = 50
BURST_PAUSE_SECONDS = 0.005
LIMIT_SECONDS = 120.0  # a download that takes longer is broken, not slow
IDLE_ROUND_TRIPS = 20
# Responsive: while events flow, a script round trip takes at most this much longer than on the
# idle page (median), and none takes longer than the limit below.
RESPONSIVE_MEDIAN_EXTRA_MS = 100
RESPONSIVE_WORST_MS = 1000

WATCH = """
const watch = window.benchWatch = {events: 0, batches: 0, first: null, last: null, lags: []};
let inBatch = false;
window.tovraBridge.listen('download-progress', () => {
  const now = performance.now();
  // Each delivery is one script run; the flag clears in the microtask checkpoint after it.
  if (!inBatch) {
    inBatch = true;
    watch.batches += 1;
    queueMicrotask(() => { inBatch = false; });
  }
  watch.events += 1;
  watch.first ??= now;
  watch.last = now;
});
const period = 20;
let expected = performance.now() + period;
watch.timer = setInterval(() => {
  const now = performance.now();
  watch.lags.push(now - expected);
  expected = now + period;
}, period);
"""

READ = """
const watch = window.benchWatch;
clearInterval(watch.timer);
return {events: watch.events, batches: watch.batches, first: watch.first, last: watch.last, lags: watch.lags};
"""


def progress_lines(count):
    lines = []
    for index in range(count):
        percent = 100.0 * (index + 1) / count
        done = 21.93 * (index + 1) / count
        lines.append(f"TOVRA_PROGRESS|{percent:5.1f}%|{done:8.2f}MiB|   21.93MiB|   2.50MiB/s|00:05|avc1.64001F|none\n")
    return lines


def scenario(count, lines_per_burst=LINES_PER_BURST, pause=BURST_PAUSE_SECONDS):
    """The scripted yt-dlp's download: count progress lines, lines_per_burst at a time with pause
    seconds after each burst, then the merge and the file."""
    lines = progress_lines(count)
    steps = [{"write_file": {"path": "{output:f137.mp4.part}", "content": "video"}}]
    for start in range(0, count, lines_per_burst):
        steps.append({"stdout": "".join(lines[start:start + lines_per_burst])})
        steps.append({"sleep": pause})
    steps += [
        {"remove_file": "{output:f137.mp4.part}"},
        {"stdout": '[Merger] Merging formats into "{output:mp4}"\n'},
        {"write_file": {"path": "{output:mp4}", "content": "mp4"}},
        {"stdout": "TOVRA_FILE|{output:mp4}\n"},
    ]
    return steps


def round_trip_ms(session):
    started = time.monotonic()
    session.run("return 1")
    return (time.monotonic() - started) * 1000


def e2e_harness(build):
    """The end-to-end tests' harness and flow helpers, set up for the automation build in build
    (the harness reads its binaries from the environment when it is imported)."""
    automation = os.path.join(build, "tovra-automation")
    if not os.access(automation, os.X_OK):
        sys.exit(f"missing {automation}; build first")
    os.environ.update(TOVRA_AUTOMATION_BINARY=automation,
                      TOVRA_FAKE_YT_DLP=os.path.join(ROOT, "tests", "tools", "fake-yt-dlp"))
    sys.path.insert(0, os.path.join(ROOT, "tests", "window", "e2e"))
    import flow_support
    import harness
    return harness, flow_support


def started_page(session, folder):
    """The page of a first start, once the notice is accepted and the start-up status is in."""
    from flow_support import Page
    page = Page(session)
    page.accept_notice()
    page.wait(f'localStorage.getItem("tovra:downloadDir") === {json.dumps(json.dumps(folder.downloads))}',
              "the start-up status")
    return page


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    harness, flow = e2e_harness(build)

    harness.start_module()
    folder = flow.FlowFolder({"metadata": flow.metadata(), "download": scenario(LINES)})
    try:
        session = harness.start_session(folder)
        try:
            page = started_page(session, folder)
            page.open_preview()
            idle = [round_trip_ms(session) for _ in range(IDLE_ROUND_TRIPS)]
            page.run(WATCH)
            page.click(".video-card .primary-button")
            flowing = []
            deadline = time.monotonic() + LIMIT_SECONDS
            while not page.exists(".success-card"):
                if time.monotonic() > deadline:
                    sys.exit("the download never finished")
                flowing.append(round_trip_ms(session))
            watch = page.run(READ)
        finally:
            session.close()
    finally:
        folder.remove()
        harness.stop_module()

    seconds = max((watch["last"] - watch["first"]) / 1000, 1e-3) if watch["first"] is not None else 0
    rate = watch["events"] / seconds if seconds else 0
    per_batch = watch["events"] / watch["batches"] if watch["batches"] else 0
    idle_median = statistics.median(idle)
    flowing_median = statistics.median(flowing) if flowing else float("nan")
    worst = max(flowing) if flowing else float("nan")
    lags = sorted(watch["lags"]) or [0.0]
    responsive = bool(flowing) and flowing_median <= idle_median + RESPONSIVE_MEDIAN_EXTRA_MS and worst <= RESPONSIVE_WORST_MS
    print(f"progress events to the page: {watch['events']} of {LINES} lines printed in {seconds:.2f} s, "
          f"{rate:.0f} events/s in {watch['batches']} deliveries ({watch['batches'] / seconds if seconds else 0:.0f}/s, "
          f"{per_batch:.1f} events each)")
    print(f"  page while events flow: script round trip median {flowing_median:.0f} ms, worst {worst:.0f} ms "
          f"({len(flowing)} trips; idle page {idle_median:.0f} ms); page timer late by median "
          f"{statistics.median(lags):.0f} ms, worst {lags[-1]:.0f} ms; responsive: {'yes' if responsive else 'NO'} "
          f"(median within {RESPONSIVE_MEDIAN_EXTRA_MS} ms of idle, none over {RESPONSIVE_WORST_MS} ms)")


if __name__ == "__main__":
    main()
