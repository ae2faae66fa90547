#!/usr/bin/env python3
"""Download queue benchmarks, side by side against bare baselines in one run.

- queue.json for 1,000 items rewritten (the queue's JSON and its durable replacement, timed
  in-process by tovra-bench-queue-file) against writing the same bytes, fsync, rename and the
  folder's fsync by hand (target: under 5 ms)
- a three-item queue through tovra-headless on the local stream against the same three yt-dlp
  commands run one after the other by hand (target ratio <= 1.03)

    bench_queue.py BUILD

Both sides of the ratio use the same yt-dlp wrapper that swaps the YouTube link for the local
stream, so the ratio is the queue's own overhead. Runs alternate to cancel drift.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import bench_backend as backend

VIDEOS = ["aaaaaaaaaa1", "bbbbbbbbbb2", "cccccccccc3"]


def queue_file(build):
    folder = tempfile.mkdtemp(prefix="tovra-bench-queue-file-")
    try:
        done = subprocess.run([os.path.join(build, "bench", "tovra-bench-queue-file"), folder], capture_output=True,
                              text=True, check=True)
        size, ours, bare = done.stdout.split()
        print(f"queue.json for 1,000 items ({int(size) // 1024} KiB) rewritten: ours {float(ours):.2f} ms, "
              f"bare write+fsync+rename {float(bare):.2f} ms (target < 5 ms)")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def three_item_queue(folder, data_home, output_dir, format_ids):
    """The whole queue, from the host's start to its end once the last item is done."""
    shutil.rmtree(data_home, ignore_errors=True)
    os.makedirs(data_home)
    requests = [{"url": "https://www.youtube.com/watch?v=" + video, "title": "T", "videoId": video, "quality": 720,
                 "formatIds": format_ids, "embedMetadata": False, "outputDir": output_dir} for video in VIDEOS]
    line = json.dumps({"id": 1, "cmd": "enqueue_downloads", "args": {"requests": requests}}) + "\n"
    environment = dict(os.environ, XDG_DATA_HOME=data_home)
    start = time.perf_counter()
    done = subprocess.run([os.path.join(folder, "tovra-headless")], input=line, capture_output=True, text=True,
                          env=environment)
    elapsed = time.perf_counter() - start
    names = sorted(os.listdir(output_dir))
    if done.returncode != 0 or len(names) != 3:
        sys.exit(f"the queue did not end with three files: {names}: {done.stdout[-500:]}")
    return elapsed


def three_commands(folder, output_dir, format_ids):
    start = time.perf_counter()
    for video in VIDEOS:
        arguments = backend.download_arguments(folder, output_dir, format_ids)
        arguments[-1] = "https://www.youtube.com/watch?v=" + video
        arguments[-2] = os.path.join(output_dir, "T [" + video + "].%(ext)s")
        done = subprocess.run([os.path.join(folder, "yt-dlp")] + arguments, capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"yt-dlp failed: {done.stderr[-500:]}")
    return time.perf_counter() - start


def main():
    build = sys.argv[1]
    queue_file(build)
    headless = os.path.join(build, "tovra-headless")
    media = os.path.join(build, "test-media", "stream")
    subprocess.run(["sh", os.path.join(backend.STREAM, "make-media.sh"), media], check=True, capture_output=True)
    server, page_url = backend.start_server(media)
    folder = backend.app_folder(headless, page_url)
    work = tempfile.mkdtemp(prefix="tovra-bench-queue-")
    try:
        info = backend.headless_answer(folder, "get_video_info", {"url": backend.LINK})[1]
        format_ids = next(c["formatIds"] for c in info["choices"] if c["quality"] == 720)
        ours, bare = backend.side_by_side(
            lambda: three_item_queue(folder, os.path.join(work, "data"), backend.fresh(os.path.join(work, "ours")),
                                     format_ids),
            lambda: three_commands(folder, backend.fresh(os.path.join(work, "bare")), format_ids))
        print(f"three-item queue at 720p: headless {ours * 1000:.0f} ms, three bare yt-dlp runs {bare * 1000:.0f} ms, "
              f"ratio {ours / bare:.3f} (target <= 1.03)")
    finally:
        server.terminate()
        shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
