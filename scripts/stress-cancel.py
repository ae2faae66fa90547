#!/usr/bin/env python3
"""Download -> cancel stress against tovra-headless, with the scripted and the real yt-dlp.

    scripts/stress-cancel.py BUILD_DIR [--fake-rounds N] [--real-rounds N] [--seed S]
                             [--engine PATH] [--rate BYTES_PER_SECOND] [--keep]

Runs BUILD_DIR/tovra-headless (meant to be the AddressSanitizer build) in two throw-away
application folders: one with the scripted fake yt-dlp, one with the real /usr/bin/yt-dlp
(or --engine) and FFmpeg on the local throttled DASH stream. Each round starts one download
into a fresh folder and cancels it at a random moment, 0-300 ms after a progress event: for
the fake mostly "fetching" (the start-up race) or "merging" (yt-dlp's exit), and in a tenth
of its rounds in the same write as the download; for the real engine any stage or the
moment FFmpeg's merge output appears, so that some cancels land during the merge. The real
rounds' folders carry characters (":", "?", a trailing dot or space) and a length that
yt-dlp's own file-name options once applied to the whole path. After every round:

- every answer is well-formed, the cancel answers null;
- a "cancelled" answer leaves no finished file; a finished download's path is absolute and
  lies in the chosen folder;
- a cancel sent after "fetching" and answered before the job's file existed wins: the
  download must not finish (a cancel that arrives once yt-dlp has exited 0 with its file may
  lose, and the job answers with the file). A cancel sent in the same write as the download
  may reach the host before the job has begun and then has nothing to stop: it is counted,
  not judged;
- the chosen folder holds the finished file or nothing, and nothing appears outside it;
- no process started on our behalf outlives the round's answer (found through a marker in
  the environment, which yt-dlp, FFmpeg and any grandchild inherit).

At the end the host must exit 0 with nothing alive and no sanitizer report. Prints the counts
and exits 1 when any fault was seen. The folders of failed rounds are kept for inspection.
"""

import argparse
import json
import os
import queue
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import uuid

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOOLS = os.path.join(ROOT, "tests", "tools")
STREAM = os.path.join(ROOT, "tests", "stream")
PYTHON = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable

FAKE_ID = "abc123DEF45"
STREAM_ID = "aBc-12_xYz9"
TITLE = "Stress"
FINAL_NAME = {FAKE_ID: f"{TITLE} [{FAKE_ID}].mp4", STREAM_ID: f"{TITLE} [{STREAM_ID}].mp4"}

# The fake walks through the files yt-dlp makes (stream parts, finished streams, the merge's
# temporary file, the final file), with short pauses so a cancel can land between any two.
FAKE_DOWNLOAD = [
    {"stdout": "[youtube] abc123DEF45: Downloading webpage\n"},
    {"write_file": {"path": "{output:f134.mp4.part}", "content": "video"}},
    {"stdout": "TOVRA_PROGRESS| 50.0%|   1.00MiB|   2.00MiB|   1.00MiB/s|00:01|avc1.64001F|none\n"},
    {"sleep": 0.02},
    {"write_file": {"path": "{output:f134.mp4}", "content": "video"}},
    {"remove_file": "{output:f134.mp4.part}"},
    {"write_file": {"path": "{output:f140.m4a.part}", "content": "audio"}},
    {"stdout": "TOVRA_PROGRESS|100.0%|   1.00MiB|   1.00MiB|   1.00MiB/s|00:00|none|mp4a.40.2\n"},
    {"sleep": 0.02},
    {"write_file": {"path": "{output:f140.m4a}", "content": "audio"}},
    {"remove_file": "{output:f140.m4a.part}"},
    {"stdout": "[Merger] abc123DEF45\n"},
    {"write_file": {"path": "{output:temp.mp4}", "content": "mp4"}},
    {"sleep": 0.02},
    {"write_file": {"path": "{output:mp4}", "content": "mp4"}},
    {"remove_file": "{output:temp.mp4}"},
    {"remove_file": "{output:f134.mp4}"},
    {"remove_file": "{output:f140.m4a}"},
    {"stdout": "TOVRA_FILE|{output:mp4}\n"},
]

# What a fake round's cancel waits for before its delay: None sends it in the same write as the
# download; "merging" aims at the moments around yt-dlp's exit.
FAKE_ANCHORS = [None] + ["fetching"] * 6 + ["merging"] * 3

# Chosen folders for the real rounds: characters and a length that yt-dlp's own file-name
# options used to apply to the whole path, moving the file elsewhere.
REAL_FOLDERS = ["plain", "a:b", "why?", "dot.", "space ", os.path.join("L" * 100, "M" * 100)]
# MERGE_FILE waits, after "merging", for FFmpeg's temporary output: the merge proper, up to
# yt-dlp's exit.
MERGE_FILE = "the merge's file"
REAL_ANCHORS = ["fetching"] * 2 + ["downloading_video"] * 2 + ["downloading_audio"] * 2 + ["merging"] * 2 + \
    [MERGE_FILE] * 3

FAULTS = [
    ("lost_cancel", "lost cancel (answered null, the download finished anyway)"),
    ("cancelled_with_file", "\"cancelled\" with a finished file"),
    ("leftover", "temporary or stray files left in the chosen folder"),
    ("outside", "files outside the chosen folder"),
    ("bad_path", "answered path missing, relative or outside the chosen folder"),
    ("alive", "processes alive after the answer"),
    ("bad_answer", "unexpected or malformed answers"),
    ("host", "host crash, hang, non-zero exit or sanitizer report"),
]


def random_delay(rng, max_delay_ms):
    """Seconds, anywhere up to the maximum but mostly early: the races sit in the first few
    milliseconds after an event (a fifth of the delays are under 1 % of the maximum)."""
    return max_delay_ms / 1000 * rng.random() ** 3


class Host:
    """One tovra-headless copy, driven line by line. Answers are read on a thread that can
    run a hook the instant a given id's answer arrives (to look at the folder right then)."""

    def __init__(self, executable, tag, stderr_path, data_home, environment):
        self.tag = tag
        env = dict(os.environ, **environment)
        env["TOVRA_STRESS_TAG"] = tag
        # Whatever the host records about its jobs stays in this run's folder.
        env["XDG_DATA_HOME"] = data_home
        env.setdefault("ASAN_OPTIONS", "detect_leaks=1")
        env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1")
        self.stderr_path = stderr_path
        self._stderr = open(stderr_path, "wb")
        self.process = subprocess.Popen([executable], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self._stderr, env=env, cwd=os.path.dirname(executable))
        self.hooks = {}
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.process.stdout:
            try:
                line = json.loads(raw)
            except ValueError:
                line = {"unreadable": raw.decode("utf-8", "replace")}
            seen = None
            if isinstance(line, dict) and "event" not in line:
                hook = self.hooks.pop(json.dumps(line.get("id")), None)
                if hook:
                    seen = hook()
            self.lines.put((time.monotonic(), line, seen))
        self.lines.put((time.monotonic(), None, None))

    def on_answer(self, call_id, hook):
        self.hooks[json.dumps(call_id)] = hook

    def send(self, *requests):
        self.process.stdin.write(b"".join(json.dumps(r).encode() + b"\n" for r in requests))
        self.process.stdin.flush()

    def next_line(self, timeout):
        """(arrival time, line, hook result); line None at end of output; raises queue.Empty."""
        return self.lines.get(timeout=max(timeout, 0))

    def finish(self, timeout=60):
        try:
            self.process.stdin.close()
        except OSError:
            pass
        try:
            status = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = self.process.wait()
            return f"did not exit within {timeout}s after end of input"
        finally:
            self._stderr.close()
        with open(self.stderr_path, "rb") as f:
            report = f.read().decode("utf-8", "replace")
        for marker in ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"):
            if marker in report:
                return f"sanitizer report in {self.stderr_path}"
        if status != 0:
            return f"exit status {status} (stderr in {self.stderr_path})"
        return None


def tagged_processes(tag, besides=()):
    """Live processes carrying our marker; zombies have no environment left and do not count."""
    needle = f"TOVRA_STRESS_TAG={tag}".encode()
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) in besides:
            continue
        try:
            with open(f"/proc/{name}/environ", "rb") as f:
                if needle not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{name}/cmdline", "rb") as f:
                command = f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
            found.append(f"{name}: {command}")
        except OSError:
            continue
    return found


def wait_for_no_processes(tag, besides, grace):
    # SIGKILL to a group is immediate, but the kernel may take a moment to tear the processes down.
    deadline = time.monotonic() + grace
    while True:
        alive = tagged_processes(tag, besides)
        if not alive or time.monotonic() > deadline:
            return alive
        time.sleep(0.05)


def files_under(folder):
    result = []
    for parent, _, names in os.walk(folder):
        result += [os.path.join(parent, name) for name in names]
    return sorted(result)


class Tally:
    def __init__(self, name):
        self.name = name
        self.rounds = 0
        self.outcomes = {}
        self.cancel_sent = {}
        self.at_once = {}
        self.cancel_met = {}
        self.faults = {key: [] for key, _ in FAULTS}

    def count(self, table, key):
        table[key] = table.get(key, 0) + 1

    def fault(self, key, round_no, text):
        self.faults[key].append(f"round {round_no}: {text}")

    def failed(self):
        return any(self.faults.values())

    def print(self):
        print(f"{self.name}: {self.rounds} rounds")
        print("  answers:      " + ", ".join(f"{k} {v}" for k, v in sorted(self.outcomes.items())))
        print("  cancel sent:  " + ", ".join(f"{k} {v}" for k, v in sorted(self.cancel_sent.items())))
        print("  cancel met:   " + ", ".join(f"{k} {v}" for k, v in sorted(self.cancel_met.items())))
        if self.at_once:
            print("  sent at once: " + ", ".join(f"{k} {v}" for k, v in sorted(self.at_once.items())))
        for key, text in FAULTS:
            found = self.faults[key]
            print(f"  {'FAULT' if found else 'ok   '} {len(found):4d}  {text}")
            for example in found[:5]:
                print(f"               {example}")
            if len(found) > 5:
                print(f"               ... and {len(found) - 5} more")


def download_request(call_id, video_id, folder, quality):
    return {"id": call_id, "cmd": "download_video", "args": {"request": {
        "url": f"https://www.youtube.com/watch?v={video_id}", "title": TITLE, "videoId": video_id,
        "quality": quality, "outputDir": folder}}}


def run_round(host, tally, round_no, round_dir, folder, video_id, quality, anchor, delay, timeout):
    """One download and one cancel; returns True when the round showed no fault."""
    download_id, cancel_id = f"d{round_no}", f"c{round_no}"
    cancel = {"id": cancel_id, "cmd": "cancel_download", "args": {}}
    final = os.path.join(folder, FINAL_NAME[video_id])
    host.on_answer(cancel_id, lambda: os.path.lexists(final))
    faults_before = sum(len(v) for v in tally.faults.values())

    request = download_request(download_id, video_id, folder, quality)
    cancel_at = None
    if anchor is None:
        host.send(request, cancel)
        sent_after = "at once"
    else:
        host.send(request)
        sent_after = None
    stages = []
    answers = {}
    deadline = time.monotonic() + timeout
    while len(answers) < (2 if sent_after else 1):
        wait = deadline - time.monotonic()
        if anchor == MERGE_FILE and cancel_at is None and "merging" in stages:
            # FFmpeg's output appears some time after yt-dlp announces the merge.
            if any(name.endswith(".temp.mp4") for name in os.listdir(folder)):
                cancel_at = time.monotonic() + delay
            else:
                wait = min(wait, 0.005)
        if cancel_at is not None and sent_after is None:
            wait = min(wait, cancel_at - time.monotonic())
        try:
            arrived, line, seen = host.next_line(wait)
        except queue.Empty:
            if cancel_at is not None and sent_after is None and time.monotonic() >= cancel_at:
                host.send(cancel)
                sent_after = MERGE_FILE if anchor == MERGE_FILE and stages[-1] == "merging" else stages[-1]
                continue
            if time.monotonic() < deadline:
                continue
            tally.fault("host", round_no, f"no answer within {timeout}s (stages {stages})")
            return False
        if line is None:
            tally.fault("host", round_no, "the host ended its output")
            return False
        if "event" in line:
            stage = line.get("payload", {}).get("stage")
            if line.get("event") != "download-progress" or not isinstance(stage, str):
                tally.fault("bad_answer", round_no, f"unexpected event {line}")
                continue
            if not stages or stages[-1] != stage:
                stages.append(stage)
            if cancel_at is None and anchor == stage:
                cancel_at = arrived + delay
            continue
        if line.get("id") not in (download_id, cancel_id):
            tally.fault("bad_answer", round_no, f"an answer to no call of this round: {str(line)[:300]}")
            continue
        answers[json.dumps(line.get("id"))] = (arrived, line, seen)
        if json.dumps(download_id) in answers and sent_after is None:
            # The job ended before the moment came: the cancel then finds nothing to stop.
            host.send(cancel)
            sent_after = "the answer"
    tally.count(tally.cancel_sent, f"after {sent_after}" if sent_after != "at once" else sent_after)

    download_arrived, download, _ = answers[json.dumps(download_id)]
    cancel_arrived, cancel_answer, file_at_cancel = answers[json.dumps(cancel_id)]
    if cancel_arrived < download_arrived:
        tally.count(tally.cancel_met, "the finished file" if file_at_cancel else "no finished file")
    if cancel_answer != {"id": cancel_id, "ok": None}:
        tally.fault("bad_answer", round_no, f"cancel answered {cancel_answer}")

    present = files_under(folder) if os.path.isdir(folder) else []
    if "ok" in download and isinstance(download["ok"], dict):
        tally.count(tally.outcomes, "finished")
        if sent_after == "at once":
            tally.count(tally.at_once, "finished")
        path = download["ok"].get("filePath")
        if not isinstance(path, str) or not os.path.isabs(path) or not os.path.isfile(path) or \
                os.path.dirname(os.path.realpath(path)) != os.path.realpath(folder):
            tally.fault("bad_path", round_no, f"filePath {path!r} for folder {folder!r}")
        must_win = sent_after not in ("at once", "the answer", "nothing")
        if must_win and cancel_arrived < download_arrived and file_at_cancel is False:
            tally.fault("lost_cancel", round_no, f"cancel sent after {sent_after}, answered before any file, "
                                                 f"download finished")
        stray = [p for p in present if p != path]
        if stray:
            tally.fault("leftover", round_no, ", ".join(os.path.relpath(p, round_dir) for p in stray))
    elif isinstance(download.get("error"), dict) and download["error"].get("code") == "cancelled":
        tally.count(tally.outcomes, "cancelled")
        if sent_after == "at once":
            tally.count(tally.at_once, "cancelled")
        if os.path.lexists(final):
            tally.fault("cancelled_with_file", round_no, f"{os.path.relpath(final, round_dir)} (cancel sent after "
                                                         f"{sent_after})")
        stray = [p for p in present if p != final]
        if stray:
            tally.fault("leftover", round_no, ", ".join(os.path.relpath(p, round_dir) for p in stray))
    else:
        code = download.get("error", {}).get("code") if isinstance(download.get("error"), dict) else None
        tally.count(tally.outcomes, f"error {code}")
        tally.fault("bad_answer", round_no, f"download answered {json.dumps(download, ensure_ascii=False)[:300]}")

    outside = [p for p in files_under(round_dir) if not p.startswith(folder.rstrip("/") + "/")]
    if outside:
        tally.fault("outside", round_no, ", ".join(os.path.relpath(p, round_dir) for p in outside))

    alive = wait_for_no_processes(host.tag, {host.process.pid}, grace=5)
    if alive:
        tally.fault("alive", round_no, "; ".join(alive))
        for entry in alive:  # the next rounds must not be judged by this one's stragglers
            try:
                os.kill(int(entry.split(":")[0]), 9)
            except OSError:
                pass
    return sum(len(v) for v in tally.faults.values()) == faults_before


def run_phase(name, app_dir, work_dir, headless, rounds, plan_round, timeout, keep, environment=None):
    tally = Tally(name)
    tag = uuid.uuid4().hex
    short = name.split()[0]
    host = Host(shutil.copy(headless, os.path.join(app_dir, "tovra-headless")), tag,
                os.path.join(work_dir, f"{short}-host.stderr"), os.path.join(work_dir, f"{short}-data"),
                environment or {})
    print(f"{name}: {rounds} rounds ...", flush=True)
    for round_no in range(1, rounds + 1):
        round_dir = os.path.join(work_dir, f"{short}-{round_no:04d}")
        folder_name, video_id, quality, anchor, delay = plan_round(round_no)
        folder = os.path.join(round_dir, folder_name)
        os.makedirs(folder)
        tally.rounds += 1
        clean = run_round(host, tally, round_no, round_dir, folder, video_id, quality, anchor, delay, timeout)
        if clean and not keep:
            shutil.rmtree(round_dir, ignore_errors=True)
        if host.process.poll() is not None or any("no answer" in f or "ended its output" in f
                                                  for f in tally.faults["host"]):
            break
        if round_no % 50 == 0:
            print(f"  {round_no}/{rounds}", flush=True)
    problem = host.finish()
    if problem:
        tally.fault("host", "end", problem)
    left = wait_for_no_processes(tag, (), grace=5)
    if left:
        tally.fault("alive", "end", "; ".join(left))
    ours = re.compile(r"^(app-(fake|real)|(fake|real)-(host\.stderr|data|\d{4}))$")
    strays = [entry for entry in os.listdir(work_dir) if not ours.match(entry)]
    if strays:
        tally.fault("outside", "end", ", ".join(strays))
    return tally


def fake_phase(args, work_dir, rng):
    app_dir = os.path.join(work_dir, "app-fake")
    os.makedirs(app_dir)
    shutil.copy(os.path.join(TOOLS, "fake-yt-dlp"), os.path.join(app_dir, "yt-dlp"))
    os.chmod(os.path.join(app_dir, "yt-dlp"), 0o755)
    with open(os.path.join(app_dir, "fake-yt-dlp.json"), "w") as f:
        json.dump({"download": FAKE_DOWNLOAD}, f)

    def plan(_):
        anchor = rng.choice(FAKE_ANCHORS)
        return "out", FAKE_ID, 360, anchor, 0 if anchor is None else random_delay(rng, args.max_delay_ms)

    return run_phase("fake yt-dlp", app_dir, work_dir, args.headless, args.fake_rounds, plan, 60, args.keep)


def real_phase(args, work_dir, rng):
    media = os.path.join(args.build, "test-media", "stream")
    os.makedirs(media, exist_ok=True)
    subprocess.run(["sh", os.path.join(STREAM, "make-media.sh"), media], check=True)
    server = subprocess.Popen([PYTHON, os.path.join(STREAM, "serve.py"), media, "--rate", str(args.rate),
                               "--lifetime", "7200", "--parent-pid", str(os.getpid())],
                              stdout=subprocess.PIPE, text=True)
    try:
        port = int(server.stdout.readline())
        app_dir = os.path.join(work_dir, "app-real")
        os.makedirs(app_dir)
        shutil.copy(os.path.join(STREAM, "yt-dlp-wrapper"), os.path.join(app_dir, "yt-dlp"))
        os.chmod(os.path.join(app_dir, "yt-dlp"), 0o755)
        os.symlink("/usr/bin/ffmpeg", os.path.join(app_dir, "ffmpeg"))
        os.symlink("/usr/bin/ffprobe", os.path.join(app_dir, "ffprobe"))
        with open(os.path.join(app_dir, "stream-url"), "w") as f:
            f.write(f"http://127.0.0.1:{port}/{STREAM_ID}.html\n")

        def plan(round_no):
            folder = REAL_FOLDERS[(round_no - 1) % len(REAL_FOLDERS)]
            return folder, STREAM_ID, rng.choice([360, 480]), rng.choice(REAL_ANCHORS), \
                random_delay(rng, args.max_delay_ms)

        return run_phase("real yt-dlp", app_dir, work_dir, args.headless, args.real_rounds, plan, 180, args.keep,
                         {"TOVRA_REAL_YTDLP": args.engine})
    finally:
        server.terminate()
        server.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", help="build folder holding tovra-headless (the sanitizer build)")
    parser.add_argument("--fake-rounds", type=int, default=1000)
    parser.add_argument("--real-rounds", type=int, default=50)
    parser.add_argument("--max-delay-ms", type=float, default=300)
    parser.add_argument("--rate", type=int, default=250000, help="bytes per second of the local stream")
    parser.add_argument("--engine", default="/usr/bin/yt-dlp", help="the real yt-dlp for the real rounds")
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--keep", action="store_true", help="keep every round's folder, not only failed ones")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    args.headless = os.path.join(args.build, "tovra-headless")
    if not os.access(args.headless, os.X_OK):
        sys.exit(f"no tovra-headless in {args.build}")
    seed = args.seed if args.seed is not None else random.randrange(1 << 32)
    rng = random.Random(seed)
    work_dir = tempfile.mkdtemp(prefix="tovra-stress-")
    print(f"seed {seed}, working in {work_dir}", flush=True)

    tallies = []
    if args.fake_rounds > 0:
        tallies.append(fake_phase(args, work_dir, rng))
    if args.real_rounds > 0:
        tallies.append(real_phase(args, work_dir, rng))
    print()
    for tally in tallies:
        tally.print()
    failed = any(t.failed() for t in tallies)
    if not failed and not args.keep:
        shutil.rmtree(work_dir, ignore_errors=True)
    print(f"\n{'FAILED' if failed else 'passed'} (seed {seed}{', kept ' + work_dir if failed or args.keep else ''})")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
