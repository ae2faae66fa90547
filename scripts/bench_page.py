#!/usr/bin/env python3
"""The page's weight and its first complete render in the real window, against a bare WebKitGTK
window with an empty page, side by side in one run, under Xvfb.

- size: the built page's script (page/dist/assets) and stylesheet (inside the document), raw
  and gzip -9, plus the whole document, the font files and the logo. Target: script <= 20 KB gzip.
- first complete render: from starting the process to the page's mark "tovra:first-complete-render"
  (painted, with its own fonts and logo in). TOVRA runs as tovra-automation (the same window and
  page, plus permission to be driven), started directly like the baseline, and writes the page's
  own timings to a file once the mark is set (TOVRA_AUTOMATION_TIMINGS; performance.timeOrigin +
  startTime, wall clock, brought onto the monotonic clock of the start). Nothing drives it while
  it starts: an inspector server for WebDriver holds the page's document back by about 40 ms,
  which the shipped window never pays. The baseline is scripts/bench_window.py's bare window,
  whose empty page reports its first script to tovra-bench-stamp. Target ratio <= 1.15. The first
  contentful paint of TOVRA's page is printed for the record.

TOVRA is measured at a first start (empty profile: the notice over the main view), for a
returning user (the notice accepted once before: the main view alone), and, for the record, at a
first start with JavaScriptCore's JIT off (JSC_useJIT=0, which would save memory but is not kept).
Runs alternate between the four sides, each with fresh XDG cache and config folders; the
returning runs get a copy of the data folder in which the notice was accepted.
"""

import glob
import gzip
import json
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
sys.path.insert(0, os.path.join(ROOT, "tests", "window", "e2e"))

import bench_window  # noqa: E402  (start_xvfb, measure: the bare side exactly as the window benchmark runs it)
import harness  # noqa: E402  (Driver, free_port, process helpers)

ROUNDS = int(os.environ.get("TOVRA_BENCH_ROUNDS", "7"))
LIMIT_SECONDS = 60.0  # a side that takes longer is broken, not slow
SCRIPT_TARGET_GZIP = 20_000
RATIO_TARGET = 1.15
MARK = "tovra:first-complete-render"

def kb(size):
    return f"{size / 1000:.1f} KB"


def sizes(dist):
    def only(pattern):
        found = glob.glob(os.path.join(dist, "assets", pattern))
        if len(found) != 1:
            sys.exit(f"expected one {pattern} in {dist}/assets, found {found}; build the page first")
        return found[0]

    def raw_and_gzip(data):
        return len(data), len(gzip.compress(data, compresslevel=9, mtime=0))

    def contents(path):
        with open(path, "rb") as f:
            return f.read()

    # The start-up script is the one the document names; the others come later, each the first time
    # its card or view is needed (the list view, the settings and about views),
    # with what the bundler split out as shared between them.
    entry = only("index-*.js")
    script_raw, script_gz = raw_and_gzip(contents(entry))
    later = sorted(path for path in glob.glob(os.path.join(dist, "assets", "*.js")) if path != entry)
    later_sizes = [(os.path.basename(path).split("-")[0], *raw_and_gzip(contents(path))) for path in later]
    document = contents(os.path.join(dist, "index.html"))
    styles = re.findall(rb"<style>(.*?)</style>", document, re.S)
    if len(styles) != 1:
        sys.exit(f"expected one style element in {dist}/index.html, found {len(styles)}; build the page first")
    style_raw, style_gz = raw_and_gzip(styles[0])
    doc_raw, doc_gz = raw_and_gzip(document)
    fonts = glob.glob(os.path.join(dist, "assets", "*.woff2")) + glob.glob(os.path.join(dist, "assets", "*.woff"))
    woff2 = [path for path in fonts if path.endswith(".woff2")]
    logo = os.path.getsize(os.path.join(dist, "tovra-logo.png"))
    verdict = "met" if script_gz <= SCRIPT_TARGET_GZIP else "MISSED"
    print(f"page size: script {kb(script_raw)} raw, {kb(script_gz)} gzip (target <= {kb(SCRIPT_TARGET_GZIP)} gzip: "
          f"{verdict}); stylesheet (inside the document) {kb(style_raw)} raw, {kb(style_gz)} gzip; "
          f"document {kb(doc_raw)} raw, {kb(doc_gz)} gzip; fonts {len(fonts)} files, {kb(sum(map(os.path.getsize, woff2)))} as WOFF2 "
          f"(fetched per unicode range and weight); logo {kb(logo)}; scripts fetched later: "
          + ", ".join(f"{name} {kb(raw)} raw, {kb(gz)} gzip" for name, raw, gz in later_sizes))


def wall_minus_monotonic_ns():
    """CLOCK_REALTIME - CLOCK_MONOTONIC, read as tightly as the two calls allow."""
    best = None
    for _ in range(5):
        before = time.monotonic_ns()
        wall = time.time_ns()
        after = time.monotonic_ns()
        if best is None or after - before < best[0]:
            best = (after - before, wall - (before + after) // 2)
    return best[1]


def end_process(process):
    """Ends the application and waits until none of its processes is left."""
    processes = {process.pid} | harness.descendants(process.pid)
    if process.poll() is None:
        process.terminate()
    process.wait(timeout=LIMIT_SECONDS)
    harness.wait_until(lambda: not any(harness.is_running(pid) for pid in processes), LIMIT_SECONDS,
                       "the application's processes to end")


def measure_tovra(command, env, timings_file, notice):
    """Seconds from the start to the complete render, and to the steps before it ("navigation",
    "document", "script", "paint"; paint is None where WebKit reports no paint timing), for one run.

    Started like the baseline. The automation build writes the page's own timings to
    timings_file once the page has set its mark (TOVRA_AUTOMATION_TIMINGS): no WebDriver and no
    inspector server run during the start, which would hold the page's document back by about
    40 ms. notice: whether the page is expected to show the notice (a check on the profile)."""
    if os.path.exists(timings_file):
        os.remove(timings_file)
    started = time.monotonic_ns()
    process = subprocess.Popen(command, env=dict(env, TOVRA_AUTOMATION_TIMINGS=timings_file),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # Written whole by a rename, so a file that exists is complete.
        harness.wait_until(lambda: process.poll() is not None or os.path.exists(timings_file),
                           LIMIT_SECONDS, "the page's complete render")
        if process.poll() is not None:
            sys.exit(f"{command[0]} ended early with status {process.returncode}")
        offset = wall_minus_monotonic_ns()
        with open(timings_file) as f:
            timings = json.load(f)
    finally:
        end_process(process)
    if timings["dialog"] != notice:
        sys.exit(f"the notice was {'not ' if notice else ''}expected, but the page "
                 f"{'shows' if timings['dialog'] else 'does not show'} it")
    entries = {(entry["entryType"], entry["name"]): entry for entry in timings["entries"]}
    navigation = next(entry for entry in timings["entries"] if entry["entryType"] == "navigation")
    paint = entries.get(("paint", "first-contentful-paint"))

    def since_start(milliseconds):
        return ((timings["origin"] + milliseconds) * 1e6 - offset - started) / 1e9

    steps = {"navigation": since_start(0), "document": since_start(navigation["responseEnd"]),
             "script": since_start(navigation["domContentLoadedEventEnd"]),
             "paint": since_start(paint["startTime"]) if paint is not None else None}
    return since_start(entries[("mark", MARK)]["startTime"]), steps


def inspector_listening(address):
    host, port = address.rsplit(":", 1)
    try:
        socket.create_connection((host, int(port)), timeout=1).close()
        return True
    except OSError:
        return False


def accept_notice(command, env, display):
    """Starts TOVRA in a fresh profile, accepts the notice and closes the window as a user does,
    which leaves the profile of a returning user. Driven through WebDriver; not measured."""
    address = f"127.0.0.1:{harness.free_port()}"
    process = subprocess.Popen(command, env=dict(env, WEBKIT_INSPECTOR_SERVER=address),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    driver = None
    try:
        # WebDriver gives up on a target that does not answer yet.
        harness.wait_until(lambda: process.poll() is not None or inspector_listening(address), LIMIT_SECONDS,
                           "the inspector server")
        driver = harness.Driver(display, {})
        session = driver.request("POST", "/session", {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"targetAddress": address}}}})["sessionId"]

        def run(script):
            return driver.request("POST", f"/session/{session}/execute/sync", {"script": script, "args": []})

        harness.wait_until(lambda: run('return document.querySelector(".consent-card .primary-button") !== null'),
                           LIMIT_SECONDS, "the notice")
        run('document.querySelector(".consent-card .primary-button").click()')
        harness.wait_until(lambda: run('return localStorage.getItem("tovra:consent") === "1"'), LIMIT_SECONDS,
                           "the notice to be accepted")
        driver.request("DELETE", f"/session/{session}/window", timeout=30)
        process.wait(timeout=LIMIT_SECONDS)
    finally:
        if driver is not None:
            driver.stop()
        end_process(process)


def report(name, runs, base, target=True):
    complete = statistics.median(run[0] for run in runs)
    ratio = complete / base
    verdict = f"(target <= {RATIO_TARGET}: {'met' if ratio <= RATIO_TARGET else 'MISSED'})" if target else "(for the record)"

    def step(key):
        values = [run[1][key] for run in runs if run[1][key] is not None]
        return f"{statistics.median(values) * 1000:.0f}" if values else "-"

    print(f"  {name}: tovra {complete * 1000:.0f} ms, ratio {ratio:.3f} {verdict}; "
          f"rounds, ms: {json.dumps([round(run[0] * 1000) for run in runs])}")
    print(f"    on the way, median ms since the start: navigation {step('navigation')}, document received "
          f"{step('document')}, script run {step('script')}, first contentful paint {step('paint')}")


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    automation = os.path.join(build, "tovra-automation")
    bare = os.path.join(build, "bench", "tovra-bench-bare-window")
    stamp = os.path.join(build, "bench", "tovra-bench-stamp")
    for program in (automation, bare, stamp):
        if not os.access(program, os.X_OK):
            sys.exit(f"missing {program}; build first")
    sizes(os.path.join(ROOT, "page", "dist"))

    work = tempfile.mkdtemp(prefix="tovra-bench-page-")
    xvfb, display = bench_window.start_xvfb()
    try:
        # TOVRA as installed, with the stamp program where yt-dlp belongs (the page's start-up
        # status call runs it, which costs no more than a version query would).
        app_dir = os.path.join(work, "app")
        os.mkdir(app_dir)
        binary = os.path.join(app_dir, "tovra-automation")
        shutil.copy2(automation, binary)
        shutil.copy2(stamp, os.path.join(app_dir, "yt-dlp"))
        stamp_file = os.path.join(work, "stamp")
        timings_file = os.path.join(work, "timings.json")
        env = {key: value for key, value in os.environ.items()
               if key not in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")
               and key not in bench_window.VARIABLES}
        env.update(DISPLAY=display, NO_AT_BRIDGE="1", TOVRA_BENCH_STAMP=stamp_file)

        def profile_env(profile):
            return dict(env, XDG_DATA_HOME=os.path.join(profile, "data"),
                        XDG_CACHE_HOME=os.path.join(profile, "cache"),
                        XDG_CONFIG_HOME=os.path.join(profile, "config"))

        # The data folder of a user who accepted the notice once; each returning run starts from
        # a copy of it, with fresh caches.
        returning = os.path.join(work, "returning")
        accept_notice([binary], profile_env(returning), display)
        shutil.rmtree(os.path.join(returning, "cache"), ignore_errors=True)

        # The same first start with the JIT off (a value the user set is kept), which would save
        # memory but is not kept (memory_settings.cpp): what it would cost the first render.
        results = {"first start": [], "returning": [], "bare": [], "first start, JIT off": []}
        for round_number in range(ROUNDS + 1):
            for side in results:
                profile = os.path.join(work, f"profile-{round_number}")
                if side == "returning":
                    shutil.copytree(os.path.join(returning, "data"), os.path.join(profile, "data"))
                if side == "bare":
                    result = bench_window.measure([bare, stamp], profile_env(profile), stamp_file)[0]
                else:
                    jit = {"JSC_useJIT": "0"} if side == "first start, JIT off" else {}
                    result = measure_tovra([binary], dict(profile_env(profile), **jit), timings_file,
                                           notice=side != "returning")
                if round_number > 0:  # the first round only warms the disk cache
                    results[side].append(result)
                shutil.rmtree(profile, ignore_errors=True)
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)

    base = statistics.median(results["bare"])
    print(f"page first complete render, start to painted with its own fonts and logo, median of {ROUNDS} "
          f"rounds; bare WebKitGTK window with an empty page {base * 1000:.0f} ms, rounds, ms: "
          f"{json.dumps([round(seconds * 1000) for seconds in results['bare']])}")
    report("first start (notice over the main view)", results["first start"], base)
    report("returning user (main view)", results["returning"], base)
    report("first start with the JIT off, for what it would cost", results["first start, JIT off"], base,
           target=False)
    jit_on = statistics.median(run[0] for run in results["first start"])
    jit_off = statistics.median(run[0] for run in results["first start, JIT off"])
    print(f"    first start, JIT off against on: ratio {jit_off / jit_on:.3f}")


if __name__ == "__main__":
    main()
