#!/usr/bin/env python3
"""What turning JavaScriptCore's JIT off would cost the page (it would save memory, but is not
kept: backend/shell/window/memory_settings.cpp), JIT off (JSC_useJIT=0 in the environment, as a
user may set it) against the window as shipped, JIT on, in alternating rounds in the real
window under Xvfb, driven through WebDriver:

- the CPU time (user + system, /proc/PID/stat) of the web process during a download of about
  DOWNLOAD_SECONDS whose scripted yt-dlp (tests/tools/fake-yt-dlp) prints a progress line every
  LINE_SECONDS, from the click to the success card; the application process's for the record.
  Target: JIT off <= 1.10 x JIT on.
- a view switch: from the click on the settings button to the second frame after the settings
  view appears, and back to the main view, SWITCHES times each round.

The first complete render with the JIT off is in scripts/bench_page.py, beside the shipped one.

`scripts/bench_settings_cost.py build`; TOVRA_BENCH_COST_ROUNDS sets the rounds.
"""

import json
import os
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import bench_events  # noqa: E402  (the scripted download, the harness, the started page)

ROUNDS = int(os.environ.get("TOVRA_BENCH_COST_ROUNDS", "5"))
DOWNLOAD_SECONDS = 30.0
LINE_SECONDS = 0.05
SWITCHES = 5
CPU_TARGET = 1.10
LIMIT_SECONDS = 120.0  # a download that takes longer is broken, not slow
SIDES = {"JIT off": {"JSC_useJIT": "0"}, "JIT on": {}}

# Resolves with the milliseconds from the click to the second frame after `shown` appears: the
# first frame after the change is the one that draws it.
SWITCH = """
const [button, shown, done] = arguments;
const started = performance.now();
const drawn = () => requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - started)));
const observer = new MutationObserver(() => {
  if (document.querySelector(shown)) { observer.disconnect(); drawn(); }
});
observer.observe(document.body, {childList: true, subtree: true});
document.querySelector(button).click();
"""


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        text = f.read()
    fields = text[text.rindex(")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    for variables in SIDES.values():
        for name in variables:
            os.environ.pop(name, None)
    harness, flow = bench_events.e2e_harness(build)
    lines = round(DOWNLOAD_SECONDS / LINE_SECONDS)
    download = bench_events.scenario(lines, lines_per_burst=1, pause=LINE_SECONDS)

    class Folder(flow.FlowFolder):
        def __init__(self, variables):
            self.variables = variables
            super().__init__({"metadata": flow.metadata(), "download": download})

        def environment(self):
            return dict(super().environment(), **self.variables)

    def web_process(session):
        def found():
            for pid in harness.descendants(session.pid):
                try:
                    if os.path.basename(os.readlink(f"/proc/{pid}/exe")) == "WebKitWebProcess":
                        return pid
                except OSError:
                    pass
            return None
        return harness.wait_until(found, LIMIT_SECONDS, "the web process")

    def one_round(variables):
        folder = Folder(variables)
        try:
            session = harness.start_session(folder)
            try:
                page = bench_events.started_page(session, folder)
                switches = []
                for _ in range(SWITCHES):
                    switches.append(session.run_async(SWITCH, flow.SETTINGS_BUTTON, ".panel-view"))
                    switches.append(session.run_async(SWITCH, flow.SETTINGS_BUTTON, ".main-view"))
                page.open_preview()
                web = web_process(session)
                web_before, app_before = cpu_seconds(web), cpu_seconds(session.pid)
                page.click(".video-card .primary-button")
                page.wait_for(".success-card", LIMIT_SECONDS)
                web_cpu, app_cpu = cpu_seconds(web) - web_before, cpu_seconds(session.pid) - app_before
            finally:
                session.close()
        finally:
            folder.remove()
        return {"web": web_cpu, "app": app_cpu, "switch": statistics.median(switches)}

    harness.start_module()
    results = {side: [] for side in SIDES}
    try:
        for _ in range(ROUNDS):
            for side, variables in SIDES.items():
                results[side].append(one_round(variables))
    finally:
        harness.stop_module()

    def values(side, key):
        return [result[key] for result in results[side]]

    def line(key, unit, scale, digits):
        parts = "; ".join(f"{side} {statistics.median(values(side, key)) * scale:.{digits}f} {unit} "
                          f"(rounds {json.dumps([round(value * scale, digits) for value in values(side, key)])})"
                          for side in SIDES)
        ratio = statistics.median(values("JIT off", key)) / statistics.median(values("JIT on", key))
        return parts, ratio

    parts, ratio = line("web", "s", 1, 2)
    print(f"JIT off against on, median of {ROUNDS} alternating rounds: web process CPU time during a "
          f"{DOWNLOAD_SECONDS:.0f} s download with {lines} progress events: {parts}; ratio {ratio:.3f} "
          f"(target <= {CPU_TARGET}: {'met' if ratio <= CPU_TARGET else 'MISSED'}; the JIT stays on all the same, "
          f"for the crash scripts/bench_window.py names)")
    parts, ratio = line("app", "s", 1, 2)
    print(f"  application process CPU time meanwhile, for the record: {parts}; ratio {ratio:.3f}")
    parts, ratio = line("switch", "ms", 1, 1)
    print(f"  view switch, click to the view drawn (median of {SWITCHES * 2} switches a round): {parts}; "
          f"ratio {ratio:.3f}")


if __name__ == "__main__":
    main()
