#!/usr/bin/env python3
"""The window against a bare WebKitGTK window, side by side in one run, under Xvfb.

- start-up, for the record: from starting the process to the page's first call reaching the
  shell. TOVRA's page asks for the app status once its first screen has been drawn, which makes
  the shell start yt-dlp; the baseline's page posts a script message from its only script, on
  which its window starts the same program. That program (tovra-bench-stamp, put where yt-dlp
  belongs) records the moment. The start-up target is on the first complete render of the page
  (scripts/bench_page.py): the page holds its first call back until its first frame on
  purpose, so that yt-dlp's start does not compete with the drawing.
- idle memory: the proportional set size (Pss, /proc/PID/smaps_rollup) of the application and
  of the WebKit processes it started, once the page has settled. Target ratio <= 1.15.

Also measured, for the record: the same shell with an empty page embedded instead of the real
one (tovra-bench-shell), which separates the shell's own cost from the page's.

Runs alternate between the sides, each in fresh XDG data and cache folders.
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

ROUNDS = int(os.environ.get("TOVRA_BENCH_ROUNDS", "7"))
RATIO_TARGET = 1.15
# Idle means: the total stayed within SETTLE_KIB over SETTLE_SAMPLES samples taken SAMPLE_SECONDS
# apart, at least MINIMUM_IDLE_SECONDS after the first script.
SAMPLE_SECONDS = 0.5
SETTLE_SAMPLES = 5
SETTLE_KIB = 1024
MINIMUM_IDLE_SECONDS = 3.0
LIMIT_SECONDS = 60.0  # a side that takes longer is broken, not slow


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", "1280x1024x24"],
                            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            sys.exit("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()


def children_of(root):
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    text = f.read()
                parents[int(entry)] = int(text[text.rindex(")") + 2:].split()[1])
            except (OSError, ValueError):
                pass
    found, frontier = set(), {root}
    while frontier:
        frontier = {pid for pid, parent in parents.items() if parent in frontier and pid not in found}
        found |= frontier
    return found


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def running(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
        return text[text.rindex(")") + 2] not in "ZX"
    except OSError:
        return False


def measure(command, env, stamp_file):
    """(seconds to the first script, KiB of Pss once idle) for one run."""
    if os.path.exists(stamp_file):
        os.remove(stamp_file)
    started = time.monotonic_ns()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + LIMIT_SECONDS
    while not (os.path.exists(stamp_file) and os.path.getsize(stamp_file) > 0):
        if process.poll() is not None or time.monotonic() > deadline:
            process.kill()
            sys.exit(f"{command[0]} never ran its page's first script")
        time.sleep(0.002)
    with open(stamp_file) as f:
        first_script = int(f.readline())
    time.sleep(MINIMUM_IDLE_SECONDS)
    samples = []
    deadline = time.monotonic() + LIMIT_SECONDS
    while True:
        processes = {process.pid} | children_of(process.pid)
        samples.append(sum(pss_kib(pid) for pid in processes))
        recent = samples[-SETTLE_SAMPLES:]
        if len(recent) == SETTLE_SAMPLES and max(recent) - min(recent) <= SETTLE_KIB:
            break
        if time.monotonic() > deadline:
            break  # never settled: report the last figure
        time.sleep(SAMPLE_SECONDS)
    memory = samples[-1]

    process.send_signal(signal.SIGTERM)
    process.wait(timeout=LIMIT_SECONDS)
    deadline = time.monotonic() + LIMIT_SECONDS
    while any(running(pid) for pid in processes):
        if time.monotonic() > deadline:
            for pid in processes:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            break
        time.sleep(0.02)
    return (first_script - started) / 1e9, memory


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    tovra = os.path.join(build, "tovra")
    shell = os.path.join(build, "bench", "tovra-bench-shell")
    bare = os.path.join(build, "bench", "tovra-bench-bare-window")
    stamp = os.path.join(build, "bench", "tovra-bench-stamp")
    for program in (tovra, shell, bare, stamp):
        if not os.access(program, os.X_OK):
            sys.exit(f"missing {program}; build first")

    work = tempfile.mkdtemp(prefix="tovra-bench-window-")
    xvfb, display = start_xvfb()
    try:
        # TOVRA as installed: the executable with its tools beside it, here the stamp as yt-dlp.
        app_dir = os.path.join(work, "app")
        os.mkdir(app_dir)
        shutil.copy2(tovra, app_dir)
        shutil.copy2(shell, app_dir)
        shutil.copy2(stamp, os.path.join(app_dir, "yt-dlp"))
        stamp_file = os.path.join(work, "stamp")
        env = {key: value for key, value in os.environ.items()
               if key not in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
        env.update(DISPLAY=display, NO_AT_BRIDGE="1", TOVRA_BENCH_STAMP=stamp_file)

        sides = {"tovra": [os.path.join(app_dir, "tovra")],
                 "shell": [os.path.join(app_dir, "tovra-bench-shell")],
                 "bare": [bare, stamp]}
        results = {side: [] for side in sides}
        for round_number in range(ROUNDS + 1):
            for side, command in sides.items():
                profile = os.path.join(work, f"profile-{side}-{round_number}")
                run_env = dict(env, XDG_DATA_HOME=os.path.join(profile, "data"),
                               XDG_CACHE_HOME=os.path.join(profile, "cache"),
                               XDG_CONFIG_HOME=os.path.join(profile, "config"))
                result = measure(command, run_env, stamp_file)
                if round_number > 0:  # the first round only warms the disk cache
                    results[side].append(result)
                shutil.rmtree(profile, ignore_errors=True)
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)

    def median(side, index):
        return statistics.median(result[index] for result in results[side])

    def rounds(index, scale, unit):
        return "; ".join(f"{side} {json.dumps([round(result[index] * scale) for result in results[side]])}"
                         for side in sides) + f" ({unit})"

    def verdict(ratio):
        return "met" if ratio <= RATIO_TARGET else "MISSED"

    ours, shell_only, base = median("tovra", 0), median("shell", 0), median("bare", 0)
    print(f"window start-up to the page's first call, for the record (the target is on the first complete render), "
          f"median of {ROUNDS} alternating rounds: tovra {ours * 1000:.0f} ms, bare WebKitGTK's first script "
          f"{base * 1000:.0f} ms, ratio {ours / base:.3f}; shell with an empty page {shell_only * 1000:.0f} ms, "
          f"ratio {shell_only / base:.3f}")
    print(f"  rounds: {rounds(0, 1000, 'ms')}")
    ours, shell_only, base = median("tovra", 1), median("shell", 1), median("bare", 1)
    print(f"window idle memory (Pss, app + web + network process), median of {ROUNDS} alternating rounds: "
          f"tovra {ours / 1024:.1f} MiB, bare WebKitGTK {base / 1024:.1f} MiB, ratio {ours / base:.3f} "
          f"(target <= {RATIO_TARGET}: {verdict(ours / base)}); shell with an empty page {shell_only / 1024:.1f} MiB, "
          f"ratio {shell_only / base:.3f}")
    print(f"  rounds: {rounds(1, 1 / 1024, 'MiB')}")


if __name__ == "__main__":
    main()
