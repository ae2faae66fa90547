#!/usr/bin/env python3
"""The memory of the whole application while it works: the peak, over a 720p download of the
local stream (tests/stream) with the real yt-dlp and FFmpeg, of all its processes together (the
window, WebKit's web and network processes, yt-dlp and FFmpeg), in isolated PSS and PSS
(scripts/isolated_memory.py), sampled as fast as the reads allow from the click to the success
card, in the real window (tovra-automation, driven through WebDriver) under Xvfb; the samples
also count the window's child that is about to become yt-dlp, and the launcher script. The stream is
served at STREAM_RATE so that the download lasts long enough to be sampled many times. Then the
same peak over a queue of QUEUE_ITEMS downloads of the stream at full speed (each its own video
to the queue, all at 360 lines), added through the page's bridge as a list view would add them.

`scripts/bench_working_memory.py build`; TOVRA_BENCH_WORK_ROUNDS sets the rounds.
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import bench_events  # noqa: E402  (the harness, the started page)
import isolated_memory  # noqa: E402

ROUNDS = int(os.environ.get("TOVRA_BENCH_WORK_ROUNDS", "3"))
STREAM = os.path.join(ROOT, "tests", "stream")
LINK = "https://www.youtube.com/watch?v=aBc-12_xYz9"
STREAM_RATE = 200_000
LIMIT_SECONDS = 300.0  # the real tools on a shared machine; a download that takes longer is broken
QUEUE_ITEMS = 100
QUEUE_LIMIT_SECONDS = 1200.0


def executable(pid):
    try:
        return os.path.basename(os.readlink(f"/proc/{pid}/exe"))
    except OSError:
        return ""


def kind_of(pid, root):
    """"app" for the window and any child of it that still runs the window's executable (one
    between fork and exec, say), "webkit" for WebKit's processes, "tools" for the rest."""
    name = executable(pid)
    if pid == root or name == executable(root):
        return "app"
    return {"WebKitWebProcess": "webkit", "WebKitNetworkProcess": "webkit"}.get(name, "tools")


class Sampler(threading.Thread):
    """Samples the application's processes until stopped, keeping the highest total of each kind
    of figure, with the share of yt-dlp and FFmpeg at that moment.

    Reading the window's and WebKit's memory takes about a tenth of a second each (their address
    space is vast), which would miss FFmpeg's merge of a short stream: theirs is read again every
    WEBKIT_REFRESH_SECONDS, the tools' on every sample."""

    WEBKIT_REFRESH_SECONDS = 1.0

    def __init__(self, root, harness):
        super().__init__(daemon=True)
        self.root, self.harness = root, harness
        self.stop = threading.Event()
        self.peak = {"isolated": None, "pss": None, "samples": 0, "tools": set()}
        self.frames, self.pss, self.read_at, self.kinds = {}, {}, {}, {}
        self.readable = True

    def read(self, processes, kinds):
        """({pid: PSS KiB}, {pid: frames} or None), each read again where it is due."""
        now = time.monotonic()
        for pid in processes:
            # A process read as the window's child is read again once it has become yt-dlp.
            if kinds[pid] == "tools" or self.kinds.get(pid) != kinds[pid] or \
                    now - self.read_at.get(pid, -1e9) >= self.WEBKIT_REFRESH_SECONDS:
                found = isolated_memory.readable_frames(pid) if self.readable else set()
                self.readable = self.readable and found is not None
                self.frames[pid] = found
                self.pss[pid], self.read_at[pid] = isolated_memory.pss_kib(pid), now
        self.kinds.update(kinds)
        frames = {pid: self.frames[pid] for pid in processes} if self.readable else None
        return {pid: self.pss[pid] for pid in processes}, frames

    def run(self):
        while not self.stop.is_set():
            processes = {self.root} | self.harness.descendants(self.root)
            kinds = {pid: kind_of(pid, self.root) for pid in processes}
            tools = {pid for pid, kind in kinds.items() if kind == "tools"}
            self.peak["tools"] |= {executable(pid) for pid in tools} - {""}
            pss, frames = self.read(processes, kinds)
            sample = {"pss": (sum(pss.values()), sum(pss[pid] for pid in tools))}
            if frames is not None:
                per_process, total = isolated_memory.combine(frames)
                sample["isolated"] = (total, sum(per_process[pid] for pid in tools))
            for kind, figures in sample.items():
                if self.peak[kind] is None or figures[0] > self.peak[kind][0]:
                    self.peak[kind] = figures
            self.peak["samples"] += 1


def report(peaks, with_rounds):
    """Each figure's median peak over the rounds, with yt-dlp's and FFmpeg's share at that moment."""
    for kind, label in (("isolated", "isolated PSS"), ("pss", "PSS")):
        if any(peak[kind] is None for peak in peaks):
            print(f"  {isolated_memory.unavailable_reason()}")
            continue
        totals = [peak[kind][0] / 1024 for peak in peaks]
        tool_part = [peak[kind][1] / 1024 for peak in peaks]
        rounds = f" (rounds {json.dumps([round(v, 1) for v in totals])})" if with_rounds else ""
        print(f"  {label}: {statistics.median(totals):.1f} MiB{rounds}, "
              f"of which yt-dlp and FFmpeg at that moment {statistics.median(tool_part):.1f} MiB")


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    for tool in ("/usr/bin/yt-dlp", shutil.which("ffmpeg")):
        if not tool or not os.access(tool, os.X_OK):
            sys.exit(f"{tool or 'ffmpeg'} is not installed")
    harness, flow = bench_events.e2e_harness(build)

    media = os.path.join(build, "test-media", "stream")
    subprocess.run(["sh", os.path.join(STREAM, "make-media.sh"), media], check=True, timeout=600,
                   stdout=subprocess.DEVNULL)
    server = subprocess.Popen([sys.executable, os.path.join(STREAM, "serve.py"), media, "--rate", str(STREAM_RATE),
                               "--lifetime", "1800", "--parent-pid", str(os.getpid())], stdout=subprocess.PIPE, text=True)
    port = int(server.stdout.readline())
    fast = subprocess.Popen([sys.executable, os.path.join(STREAM, "serve.py"), media, "--lifetime", "1800",
                             "--parent-pid", str(os.getpid())], stdout=subprocess.PIPE, text=True)
    fast_port = int(fast.stdout.readline())

    def sampled(session, start, ended, limit):
        """The peak over what `start` sets going, until `ended` says so."""
        sampler = Sampler(session.pid, harness)
        start()
        sampler.start()
        try:
            harness.wait_until(ended, limit, "the work to end")
        finally:
            sampler.stop.set()
            sampler.join()
        return sampler.peak

    def queue_round():
        """The peak over a queue of QUEUE_ITEMS downloads, each a video of its own to the queue."""
        folder = flow.FlowFolder()
        try:
            flow.install_stream_tools(folder, f"http://127.0.0.1:{fast_port}/aBc-12_xYz9.html")
            session = harness.start_session(folder)
            try:
                bench_events.started_page(session, folder)
                downloads = os.path.join(folder.root, "queue-downloads")
                os.makedirs(downloads)
                requests = [{"url": f"https://www.youtube.com/watch?v=q{n:010d}", "title": f"Q {n}",
                             "videoId": f"q{n:010d}", "quality": 360, "outputDir": downloads,
                             "embedMetadata": False, "fileNumber": n, "fileCount": QUEUE_ITEMS}
                            for n in range(1, QUEUE_ITEMS + 1)]
                state = {}

                def start():
                    answer = session.invoke("enqueue_downloads", {"requests": requests})
                    if answer[0] != "resolved" or len(answer[1]["added"]) != QUEUE_ITEMS:
                        sys.exit(f"enqueue_downloads: {answer}")

                def ended():
                    answer = session.invoke("get_queue", {})
                    state["overall"] = answer[1]["overall"] if answer[0] == "resolved" else None
                    return bool(state["overall"] and state["overall"]["ended"])

                peak = sampled(session, start, ended, QUEUE_LIMIT_SECONDS)
                if state["overall"].get("done") != QUEUE_ITEMS:
                    sys.exit(f"the queue did not end with every item done: {state['overall']}")
                return peak
            finally:
                session.close()
        finally:
            folder.remove()

    def one_round():
        folder = flow.FlowFolder()
        try:
            flow.install_stream_tools(folder, f"http://127.0.0.1:{port}/aBc-12_xYz9.html")
            session = harness.start_session(folder)
            try:
                page = bench_events.started_page(session, folder)
                page.open_preview(LINK)
                peak = sampled(session, lambda: page.click(".video-card .primary-button"),
                               lambda: page.exists(".success-card, .error-card"), LIMIT_SECONDS)
                if page.exists(".error-card"):
                    sys.exit("the download failed: " + page.text(".error-card h2"))
                return peak
            finally:
                session.close()
        finally:
            folder.remove()

    harness.start_module()
    try:
        peaks = [one_round() for _ in range(ROUNDS)]
        queue_peak = queue_round()
    finally:
        harness.stop_module()
        for each in (server, fast):
            each.terminate()
            each.wait(timeout=30)

    tools = sorted(set().union(*(peak["tools"] for peak in peaks)))
    print(f"memory while working: peak of all processes during a 720p download of the local stream at "
          f"{STREAM_RATE // 1000} kB/s with the real yt-dlp and FFmpeg (processes seen: {', '.join(tools)}), "
          f"median of {ROUNDS} rounds, {statistics.median(peak['samples'] for peak in peaks)} samples a round:")
    report(peaks, with_rounds=True)
    print(f"memory while working: peak of all processes during a queue of {QUEUE_ITEMS} downloads of the local "
          f"stream at 360 lines, full speed, one round, {queue_peak['samples']} samples:")
    report([queue_peak], with_rounds=False)

if __name__ == "__main__":
    main()
