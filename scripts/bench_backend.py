#!/usr/bin/env python3
"""Backend benchmarks against the real yt-dlp on a local stream, side by side in one run.

- get_video_info through tovra-headless against the bare metadata run (target ratio <= 1.05)
- a 720p download through tovra-headless, with the format ids its preview chose, against bare
  yt-dlp given the same ids in the same command (target ratio <= 1.03)
- a 720p download with the video's details, chapters, cover and one subtitle track inside the
  file, against the bare command with the same options (target ratio <= 1.05); yt-dlp reads
  the video's description from a file whose cover and subtitles are served on 127.0.0.1
- cancel_download to the "cancelled" answer (target < 200 ms)

Both sides of a ratio use the same yt-dlp wrapper that swaps the YouTube link for the local
stream, so the ratio is the application's own overhead. Runs alternate to cancel drift.
"""

import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
STREAM = os.path.join(ROOT, "tests", "stream")
PAGE_ID = "aBc-12_xYz9"
LINK = "https://www.youtube.com/watch?v=" + PAGE_ID
PYTHON = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else "python3"
ROUNDS = int(os.environ.get("TOVRA_BENCH_ROUNDS", "7"))


def start_server(media, rate=0):
    args = [PYTHON, os.path.join(STREAM, "serve.py"), media, "--lifetime", "900", "--parent-pid", str(os.getpid())]
    if rate:
        args += ["--rate", str(rate)]
    server = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
    port = int(server.stdout.readline())
    return server, f"http://127.0.0.1:{port}/{PAGE_ID}.html"


def app_folder(headless, page_url):
    folder = tempfile.mkdtemp(prefix="tovra-bench-")
    shutil.copy(headless, os.path.join(folder, "tovra-headless"))
    shutil.copy(os.path.join(STREAM, "yt-dlp-wrapper"), os.path.join(folder, "yt-dlp"))
    os.chmod(os.path.join(folder, "yt-dlp"), 0o755)
    os.symlink("/usr/bin/ffmpeg", os.path.join(folder, "ffmpeg"))
    os.symlink("/usr/bin/ffprobe", os.path.join(folder, "ffprobe"))
    with open(os.path.join(folder, "stream-url"), "w") as f:
        f.write(page_url + "\n")
    return folder


def timed(args, stdin=None):
    start = time.perf_counter()
    done = subprocess.run(args, input=stdin, capture_output=True, text=True)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"failed: {args[0]}: {done.stderr[-500:]}")
    return elapsed, done.stdout


def headless_answer(folder, cmd, args, complete=lambda answer: True):
    """The call's time and answer; `complete` says whether its answer is the whole of what was asked."""
    request = json.dumps({"id": 1, "cmd": cmd, "args": args}) + "\n"
    elapsed, out = timed([os.path.join(folder, "tovra-headless")], request)
    answers = [json.loads(line) for line in out.splitlines() if '"id"' in line]
    if not answers or "ok" not in answers[-1] or not complete(answers[-1]["ok"]):
        sys.exit(f"{cmd} failed: {out[-500:]}")
    return elapsed, answers[-1]["ok"]


def headless_call(folder, cmd, args, complete=lambda answer: True):
    return headless_answer(folder, cmd, args, complete)[0]


def side_by_side(ours, bare):
    ours_times, bare_times = [], []
    ours(), bare()  # warm the caches once
    for _ in range(ROUNDS):
        ours_times.append(ours())
        bare_times.append(bare())
    return statistics.median(ours_times), statistics.median(bare_times)


# The extras' arguments for the details and one own subtitle track (extras_arguments()).
EXTRAS = ["--embed-metadata", "--embed-chapters", "--embed-thumbnail", "--convert-thumbnails", "jpg",
          "--print", "after_move:TOVRA_COVER|%(thumbnails.-1.filepath)s",
          "--ignore-errors", "--compat-options", "no-keep-subs", "--write-subs", "--sub-langs", "ar",
          "--sub-format", "vtt/srt/best", "--embed-subs",
          "--print", "after_move:TOVRA_SUBTITLES|%(requested_subtitles)j"]


def video_description(base):
    """What yt-dlp would have made of the watch page, with everything at the local server."""
    def stream(format_id, path, **fields):
        return dict(format_id=format_id, url=base + path, protocol="http", **fields)
    return {
        "id": PAGE_ID, "title": "رحلة إلى العلا", "ext": "mp4", "extractor": "youtube", "extractor_key": "Youtube",
        "webpage_url": LINK, "original_url": LINK, "channel": "قناة", "uploader": "قناة",
        "upload_date": "20240131", "description": "وصف\nسطر ثان", "duration": 8.0,
        "chapters": [{"start_time": 0, "end_time": 4, "title": "البداية"},
                     {"start_time": 4, "end_time": 8, "title": "النهاية"}],
        "thumbnails": [{"id": "0", "url": base + "/cover.webp"}], "thumbnail": base + "/cover.webp",
        "subtitles": {"ar": [{"ext": "vtt", "url": base + "/subtitles-ar.vtt", "name": "Arabic"}]},
        "formats": [stream("136", "/video-720.mp4", ext="mp4", vcodec="avc1.64001f", acodec="none", width=1280,
                           height=720),
                    stream("140", "/audio.m4a", ext="m4a", vcodec="none", acodec="mp4a.40.2", abr=128)],
    }


def download_arguments(folder, output_dir, format_ids, extras=()):
    # The host's own list for a 720 line video (backend/engine/download_arguments.cpp), with the
    # streams its preview chose ahead of the fallback.
    template = (
        "download:TOVRA_PROGRESS|%(progress._percent_str)s|%(progress._downloaded_bytes_str)s|"
        "%(progress._total_bytes_str)s|%(progress._speed_str)s|%(progress._eta_str)s|%(info.vcodec)s|%(info.acodec)s"
    )
    return ["--ignore-config", "--no-playlist", "--newline", "--progress", "--no-color", "--no-overwrites",
            "--progress-template", template,
            "--print", "after_move:TOVRA_FILE|%(filepath)s", "--print", "post_process:[Merger] %(id)s",
            "--ffmpeg-location", folder, "--format", "+".join(format_ids) + "/bv+ba/b", "--format-sort", "res:720,vcodec:h264,acodec:aac",
            "--merge-output-format", "mp4", "--recode-video", "mp4", *extras,
            "--output", os.path.join(output_dir, "T [" + PAGE_ID + "].%(ext)s"), LINK]


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def cancel_latency(folder, output_dir):
    host = subprocess.Popen([os.path.join(folder, "tovra-headless")], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            text=True, bufsize=1)
    request = {"url": LINK, "title": "T", "videoId": PAGE_ID, "quality": 720, "outputDir": output_dir}
    host.stdin.write(json.dumps({"id": "d", "cmd": "download_video", "args": {"request": request}}) + "\n")
    for line in host.stdout:
        if json.loads(line).get("payload", {}).get("stage") == "downloading_video":
            break
    start = time.perf_counter()
    host.stdin.write(json.dumps({"id": "c", "cmd": "cancel_download", "args": {}}) + "\n")
    for line in host.stdout:
        answer = json.loads(line)
        if answer.get("id") == "d":
            elapsed = time.perf_counter() - start
            if answer.get("error", {}).get("code") != "cancelled":
                sys.exit(f"cancel did not cancel: {line}")
            break
    host.stdin.close()
    host.wait()
    return elapsed


def main():
    headless = sys.argv[1]
    media = os.path.join(os.path.dirname(headless), "test-media", "stream")
    subprocess.run(["sh", os.path.join(STREAM, "make-media.sh"), media], check=True, capture_output=True)
    server, page_url = start_server(media)
    slow_server, slow_page_url = start_server(media, rate=100000)
    folder = app_folder(headless, page_url)
    slow_folder = app_folder(headless, slow_page_url)
    extras_folder = app_folder(headless, page_url)
    work = tempfile.mkdtemp(prefix="tovra-bench-out-")
    try:
        ytdlp = os.path.join(folder, "yt-dlp")
        ours, bare = side_by_side(
            lambda: headless_call(folder, "get_video_info", {"url": LINK}),
            lambda: timed([ytdlp, "--ignore-config", "--no-playlist", "--skip-download", "--dump-single-json",
                           "--no-warnings", LINK])[0])
        print(f"get_video_info: headless {ours * 1000:.0f} ms, bare yt-dlp {bare * 1000:.0f} ms, "
              f"ratio {ours / bare:.3f} (target <= 1.05)")

        # The ids come from the preview, as the page sends them.
        info = headless_answer(folder, "get_video_info", {"url": LINK})[1]
        format_ids = next(c["formatIds"] for c in info["choices"] if c["quality"] == 720)
        request = {"url": LINK, "title": "T", "videoId": PAGE_ID, "quality": 720, "formatIds": format_ids,
                   "embedMetadata": False}
        ours, bare = side_by_side(
            lambda: headless_call(folder, "download_video",
                                  {"request": dict(request, outputDir=fresh(os.path.join(work, "ours")))}),
            lambda: timed([ytdlp] + download_arguments(folder, fresh(os.path.join(work, "bare")), format_ids))[0])
        print(f"720p download ({'+'.join(format_ids)}): headless {ours * 1000:.0f} ms, bare yt-dlp {bare * 1000:.0f} ms, "
              f"ratio {ours / bare:.3f} (target <= 1.03)")

        # The same download with everything inside the file: its own folder, whose wrapper hands
        # yt-dlp the description instead of the link.
        with open(os.path.join(extras_folder, "stream-info.json"), "w", encoding="utf-8") as f:
            json.dump(video_description(page_url.rsplit("/", 1)[0]), f, ensure_ascii=False)
        extras_request = dict(request, embedMetadata=True, subtitles=[{"lang": "ar", "automatic": False}])
        ours, bare = side_by_side(
            lambda: headless_call(extras_folder, "download_video",
                                  {"request": dict(extras_request, outputDir=fresh(os.path.join(work, "ours")))},
                                  lambda ok: ok["missingSubtitles"] == [] and ok["missingCover"] is False),
            lambda: timed([os.path.join(extras_folder, "yt-dlp")]
                          + download_arguments(extras_folder, fresh(os.path.join(work, "bare")), format_ids, EXTRAS))[0])
        print(f"720p download with details, cover and one subtitle track: headless {ours * 1000:.0f} ms, "
              f"bare yt-dlp {bare * 1000:.0f} ms, ratio {ours / bare:.3f} (target <= 1.05)")

        latencies = [cancel_latency(slow_folder, fresh(os.path.join(work, "cancel"))) for _ in range(5)]
        print(f"cancel_download to cancelled: median {statistics.median(latencies) * 1000:.0f} ms, "
              f"max {max(latencies) * 1000:.0f} ms (target < 200 ms)")
    finally:
        for s in (server, slow_server):
            s.send_signal(signal.SIGTERM)
            s.wait()
        for path in (folder, slow_folder, extras_folder, work):
            shutil.rmtree(path, ignore_errors=True)


if __name__ == "__main__":
    main()
