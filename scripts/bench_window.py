#!/usr/bin/env python3
"""The window against a bare WebKitGTK window, side by side in one run, under Xvfb.

- start-up, for the record: from starting the process to the page's first call reaching the
  shell. TOVRA's page asks for the app status once its first screen has been drawn, which makes
  the shell start yt-dlp; the baseline's page posts a script message from its only script, on
  which its window starts the same program. That program (tovra-bench-stamp, put where yt-dlp
  belongs) records the moment. The start-up target is on the first complete render of the page
  (scripts/bench_page.py): the page holds its first call back until its first frame on
  purpose, so that yt-dlp's start does not compete with the drawing.
- idle memory, once the page has settled, of the application and of the WebKit processes it
  started, per process and in total: PSS (/proc/PID/smaps_rollup) and isolated PSS (each page
  divided only among the application's own processes, scripts/isolated_memory.py), which other
  programs on the machine do not change. Targets, in isolated PSS where it can be read:
  ratio <= 0.82 to the bare window, or said why not.
- each memory setting the window makes for itself (backend/shell/window/memory_settings.cpp),
  confirmed: TOVRA again with that one setting undone through the environment, as a user may
  (the window keeps a value the user set), and with all of them undone. A setting is confirmed
  where undoing it costs memory in most rounds. A saving measured and not kept (NOT_KEPT) runs
  as a side of its own, set through the environment, with the reason it is not kept.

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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import isolated_memory  # noqa: E402

ROUNDS = int(os.environ.get("TOVRA_BENCH_ROUNDS", "7"))
ISOLATED_TARGET = 0.82
# Idle means: the total (isolated PSS, or PSS for an ordinary user) stayed within SETTLE_KIB
# over SETTLE_SAMPLES samples taken SAMPLE_SECONDS apart, at least MINIMUM_IDLE_SECONDS after
# the first script.
SAMPLE_SECONDS = 0.5
SETTLE_SAMPLES = 5
SETTLE_KIB = 1024
MINIMUM_IDLE_SECONDS = 3.0
LIMIT_SECONDS = 60.0  # a side that takes longer is broken, not slow

# Each setting of the window's own, and the value that undoes it (see memory_settings.cpp).
SETTINGS = {
    "WEBKIT_DISABLE_DMABUF_RENDERER=1": ("WEBKIT_DISABLE_DMABUF_RENDERER", "0"),
    "GDK_GL=disable": ("GDK_GL", ""),
}
# A saving measured and not kept, set as a user may, and why it is not kept.
NOT_KEPT = {
    "JSC_useJIT=0": (("JSC_useJIT", "0"), "with the JIT off, the web process crashed every time in the real-stream "
                                          "test of the quality choices (window.e2e.quality_choices), on the third "
                                          "preview after a reload"),
}
# Every variable the sides set; the caller's own values of them stay out of the runs.
VARIABLES = {name for name, _ in SETTINGS.values()} | {name for (name, _), _ in NOT_KEPT.values()}
ROLES = {"WebKitWebProcess": "web", "WebKitNetworkProcess": "network"}
# Mesa's software GL, which WebKit's EGL display loads into the window and the web process even
# when the view paints in software.
MESA_FILES = ("libLLVM", "swrast_dri", "libgallium", "libEGL_mesa", "libglapi")


def mesa_file(path):
    return os.path.basename(path).startswith(MESA_FILES)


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


def role(pid, root):
    if pid == root:
        return "app"
    try:
        return ROLES.get(os.path.basename(os.readlink(f"/proc/{pid}/exe")), "other")
    except OSError:
        return "other"


def memory_of(root):
    """{"pss": {role: KiB, "total": KiB}, "isolated": the same and "mesa": KiB, or None} for
    root and the processes it started."""
    processes = {root} | children_of(root)
    roles = {pid: role(pid, root) for pid in processes}
    pss = {pid: isolated_memory.pss_kib(pid) for pid in processes}
    found = isolated_memory.isolated(processes, mesa_file)

    def by_role(per_process, total, **more):
        figures = {"app": 0.0, "web": 0.0, "network": 0.0, "other": 0.0}
        for pid, kib in per_process.items():
            figures[roles[pid]] += kib
        return dict(figures, total=total, **more)

    return {"pss": by_role(pss, sum(pss.values())),
            "isolated": by_role(found[0], found[1], mesa=found[2]) if found is not None else None}


def running(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
        return text[text.rindex(")") + 2] not in "ZX"
    except OSError:
        return False


def settled_memory(root):
    """memory_of(root) once idle, MINIMUM_IDLE_SECONDS on at the least."""
    time.sleep(MINIMUM_IDLE_SECONDS)
    # Settled by the isolated total where it can be read: PSS moves whenever another program on
    # the machine maps or lets go of the same libraries.
    samples = []
    deadline = time.monotonic() + LIMIT_SECONDS
    while True:
        memory = memory_of(root)
        samples.append((memory["isolated"] or memory["pss"])["total"])
        recent = samples[-SETTLE_SAMPLES:]
        if len(recent) == SETTLE_SAMPLES and max(recent) - min(recent) <= SETTLE_KIB:
            return memory
        if time.monotonic() > deadline:
            return memory  # never settled: the last figure
        time.sleep(SAMPLE_SECONDS)


def measure(command, env, stamp_file):
    """(seconds to the first script, memory_of() once idle) for one run."""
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
    memory = settled_memory(process.pid)
    processes = {process.pid} | children_of(process.pid)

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


def spread(values, scale=1.0, digits=1):
    """min-max of the rounds, as text."""
    return f"{min(values) * scale:.{digits}f}-{max(values) * scale:.{digits}f}"


def mib(kib):
    return f"{kib / 1024:.1f}"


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
               if key not in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")
               and key not in VARIABLES}
        env.update(DISPLAY=display, NO_AT_BRIDGE="1", TOVRA_BENCH_STAMP=stamp_file)

        ours = [os.path.join(app_dir, "tovra")]
        # side: (command, variables the user "set")
        sides = {"tovra": (ours, {}),
                 "bare": ([bare, stamp], {}),
                 **{f"tovra without {setting}": (ours, dict([undo])) for setting, undo in SETTINGS.items()},
                 "tovra without any": (ours, dict(SETTINGS.values())),
                 **{f"tovra with {setting}": (ours, dict([value])) for setting, (value, _) in NOT_KEPT.items()},
                 "shell": ([os.path.join(app_dir, "tovra-bench-shell")], {})}
        results = {side: [] for side in sides}
        for round_number in range(ROUNDS + 1):
            for side, (command, variables) in sides.items():
                profile = os.path.join(work, f"profile-{round_number}")
                run_env = dict(env, XDG_DATA_HOME=os.path.join(profile, "data"),
                               XDG_CACHE_HOME=os.path.join(profile, "cache"),
                               XDG_CONFIG_HOME=os.path.join(profile, "config"), **variables)
                result = measure(command, run_env, stamp_file)
                if round_number > 0:  # the first round only warms the disk cache
                    results[side].append(result)
                shutil.rmtree(profile, ignore_errors=True)
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)
    report(results)


def report(results):
    def started(side):
        return [result[0] for result in results[side]]

    ours, shell_only, base = (statistics.median(started(side)) for side in ("tovra", "shell", "bare"))
    print(f"window start-up to the page's first call, for the record (the target is on the first complete render), "
          f"median of {ROUNDS} alternating rounds: tovra {ours * 1000:.0f} ms, bare WebKitGTK's first script "
          f"{base * 1000:.0f} ms, ratio {ours / base:.3f}; shell with an empty page {shell_only * 1000:.0f} ms, "
          f"ratio {shell_only / base:.3f}")
    print("  rounds, ms: " + "; ".join(f"{side} {json.dumps([round(value * 1000) for value in started(side)])}"
                                       for side in ("tovra", "bare", "shell")))

    isolated = all(result[1]["isolated"] is not None for side in results for result in results[side])
    kinds = ["isolated", "pss"] if isolated else ["pss"]

    def figures(side, kind, part="total"):
        return [result[1][kind][part] for result in results[side]]

    def median(side, kind, part="total"):
        return statistics.median(figures(side, kind, part))

    print(f"window idle memory, MiB, median of {ROUNDS} alternating rounds (spread min-max); isolated PSS divides "
          f"each page only among the application's own processes, PSS among every process on the machine:")
    for kind in kinds:
        label = "isolated PSS" if kind == "isolated" else "PSS"
        for side in results:
            parts = ", ".join(f"{part} {mib(median(side, kind, part))}" for part in ("app", "web", "network"))
            print(f"  {label:12} {side:42} total {mib(median(side, kind)):>6} ({spread(figures(side, kind), 1 / 1024)}), "
                  f"ratio to bare {median(side, kind) / median('bare', kind):.3f}; {parts}")
    if not isolated:
        print(f"  {isolated_memory.unavailable_reason()}")
    kind = kinds[0]
    ratio = median("tovra", kind) / median("bare", kind)
    print(f"  target: tovra <= {ISOLATED_TARGET} x the bare window in {'isolated PSS' if isolated else 'PSS'}: "
          f"{ratio:.3f}, {'met' if ratio <= ISOLATED_TARGET else 'MISSED'}")
    if isolated:
        print(f"  of which Mesa's software GL ({', '.join(MESA_FILES)}), isolated: tovra "
              f"{mib(median('tovra', 'isolated', 'mesa'))}, bare {mib(median('bare', 'isolated', 'mesa'))}")
    if ratio > ISOLATED_TARGET:
        page = median("tovra", kind) - median("shell", kind)
        unkept = "; ".join(f"{setting} would bring it to {median(f'tovra with {setting}', kind) / median('bare', kind):.3f}, "
                           f"but is not kept: {why}" for setting, (_, why) in NOT_KEPT.items())
        print(f"  why not met: {unkept}. Every other setting that saved memory here is kept (below), and no "
              f"other one saves any: the page itself takes {mib(page)} MiB over the same shell with an empty "
              f"page; Mesa, which WebKit's EGL display loads into the window and the web process even though "
              f"the view paints in software, {'takes the share above, and ' if isolated else ''}cannot be kept "
              f"out (without it the web process aborts at start); the other candidates, each measured once "
              f"here, moved the total by less than 0.5 MiB (README, \"Memory at rest\")")
    # Each setting: what undoing it costs, round by round (the rounds alternate, so each pair ran
    # side by side).
    print(f"  what each setting saves ({'isolated PSS' if isolated else 'PSS'}, undone one at a time; median of the "
          f"rounds' differences, spread, and in how many rounds it saved):")
    for setting in [*SETTINGS, "any", *NOT_KEPT]:
        if setting in NOT_KEPT:
            side = f"tovra with {setting}"
            differences = [kept - tried for tried, kept in zip(figures(side, kind), figures("tovra", kind))]
        else:
            side = f"tovra without {setting}"
            differences = [undone - kept for undone, kept in zip(figures(side, kind), figures("tovra", kind))]
        saved = sum(1 for difference in differences if difference > 0)
        confirmed = saved * 4 >= len(differences) * 3 and statistics.median(differences) > 0
        sign = -1 if setting in NOT_KEPT else 1
        parts = ", ".join(f"{part} {sign * (median(side, kind, part) - median('tovra', kind, part)) / 1024:+.1f}"
                          for part in ("app", "web", "network"))
        name = "all kept settings" if setting == "any" else setting
        verdict = "NOT KEPT (see above)" if setting in NOT_KEPT else "confirmed" if confirmed else "NOT confirmed"
        print(f"    {name:34} {statistics.median(differences) / 1024:+.1f} MiB ({spread(differences, 1 / 1024)}), "
              f"saved in {saved} of {len(differences)} rounds: {verdict}; by process {parts}")


if __name__ == "__main__":
    main()
