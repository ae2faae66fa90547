#!/usr/bin/env python3
"""Engine benchmarks with the current yt-dlp, side by side against bare baselines in one run.

- the first start's engine preparation (the automatic update with no managed engine, timed
  in-process by tovra-bench-engine-update)
  against a local release signed with a throw-away key, against the same steps done by hand
  (urllib download of SHA2-256SUMS, its signature and the asset, gpgv, SHA-256, --version,
  rename into place)
- get_video_info through tovra-headless against the bare metadata run of the same engine

    bench_engine.py BUILD

The current engine is BUILD/engines/current (make current-engine). The release asset is that
engine packed as a zipapp, as yt-dlp's own Unix release is. Runs alternate to cancel drift.
"""

import hashlib
import json
import os
import platform
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request
import zipapp

import bench_backend as backend

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ASSET = {"x86_64": "yt-dlp_linux", "aarch64": "yt-dlp_linux_aarch64"}[platform.machine()]


def zipapp_engine(current, target):
    """The current engine as one executable file that runs from wherever it is put."""
    staging = tempfile.mkdtemp(prefix="tovra-bench-zipapp-")
    try:
        package = os.path.join(current, "usr", "lib", "python3", "dist-packages", "yt_dlp")
        shutil.copytree(package, os.path.join(staging, "yt_dlp"), ignore=shutil.ignore_patterns("__pycache__"))
        zipapp.create_archive(staging, target, interpreter="/usr/bin/python3", main="yt_dlp:main", compressed=True)
    finally:
        shutil.rmtree(staging, ignore_errors=True)
    os.chmod(target, 0o755)


def gpg(home, *args):
    return subprocess.run(["gpg", "--batch", "--quiet", "--homedir", home, "--pinentry-mode", "loopback",
                           "--passphrase", ""] + list(args), check=True, capture_output=True).stdout


def signed_release(folder, gnupg_home):
    """SHA2-256SUMS for the asset, its detached signature, and the armoured public key."""
    gpg(gnupg_home, "--quick-gen-key", "TOVRA bench key <bench@tovra.invalid>", "ed25519", "sign", "never")
    with open(os.path.join(folder, ASSET), "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    with open(os.path.join(folder, "SHA2-256SUMS"), "w") as f:
        f.write(f"{digest}  {ASSET}\n")
    gpg(gnupg_home, "--output", os.path.join(folder, "SHA2-256SUMS.sig"), "--detach-sign",
        os.path.join(folder, "SHA2-256SUMS"))
    armored = gpg(gnupg_home, "--armor", "--export")
    keyring = gpg(gnupg_home, "--export")
    return armored, keyring


def start_release_server(folder):
    server = subprocess.Popen([backend.PYTHON, os.path.join(ROOT, "tests", "release", "serve_release.py"), folder,
                               "--parent-pid", str(os.getpid())], stdout=subprocess.PIPE, text=True)
    return server, f"http://127.0.0.1:{int(server.stdout.readline())}/"


def update_through_tovra(program, app_folder, url, key_file, data_home):
    shutil.rmtree(data_home, ignore_errors=True)
    os.makedirs(data_home)
    done = subprocess.run([program, app_folder, url, key_file], capture_output=True, text=True,
                          env=dict(os.environ, XDG_DATA_HOME=data_home))
    if done.returncode != 0:
        sys.exit(f"engine update failed: {done.stderr[-500:]}")
    return float(done.stdout.split()[1])


def update_by_hand(url, keyring, folder):
    """The update's steps with nothing around them; the keyring is already dearmoured."""
    shutil.rmtree(folder, ignore_errors=True)
    start = time.perf_counter()
    scratch = os.path.join(folder, ".verify")
    os.makedirs(scratch)
    for name in ("SHA2-256SUMS", "SHA2-256SUMS.sig"):
        with urllib.request.urlopen(url + name) as answer, open(os.path.join(scratch, name), "wb") as out:
            out.write(answer.read())
    with open(os.path.join(scratch, "keyring.gpg"), "wb") as out:
        out.write(keyring)
    subprocess.run(["gpgv", "--keyring", os.path.join(scratch, "keyring.gpg"),
                    os.path.join(scratch, "SHA2-256SUMS.sig"), os.path.join(scratch, "SHA2-256SUMS")],
                   check=True, capture_output=True)
    with open(os.path.join(scratch, "SHA2-256SUMS")) as f:
        listed = next(line.split()[0] for line in f if line.split()[1] == ASSET)
    fresh = os.path.join(folder, "yt-dlp.download")
    digest = hashlib.sha256()
    with urllib.request.urlopen(url + ASSET) as answer, open(fresh, "wb") as out:
        while piece := answer.read(1 << 16):
            digest.update(piece)
            out.write(piece)
    if digest.hexdigest() != listed:
        sys.exit("the asset does not match SHA2-256SUMS")
    os.chmod(fresh, 0o755)
    version = subprocess.run([fresh, "--ignore-config", "--version"], check=True, capture_output=True,
                             text=True).stdout.strip()
    os.rename(fresh, os.path.join(folder, "yt-dlp"))
    with open(os.path.join(folder, "yt-dlp.json"), "w") as out:
        json.dump({"version": version, "sha256": listed}, out)
    shutil.rmtree(scratch)
    return time.perf_counter() - start


def main():
    build = os.path.abspath(sys.argv[1])
    current = os.path.join(build, "engines", "current")
    engine = os.path.join(current, "yt-dlp")
    if not os.access(engine, os.X_OK):
        sys.exit(f"{engine} is missing; run `make current-engine`")
    with open(os.path.join(current, "package-version")) as f:
        engine_name = f.read().split(" (")[0]

    work = tempfile.mkdtemp(prefix="tovra-bench-engine-")
    servers = []
    try:
        release = os.path.join(work, "release")
        gnupg_home = os.path.join(work, "gnupg")
        os.makedirs(release)
        os.makedirs(gnupg_home, mode=0o700)
        zipapp_engine(current, os.path.join(release, ASSET))
        armored, keyring = signed_release(release, gnupg_home)
        subprocess.run(["gpgconf", "--homedir", gnupg_home, "--kill", "all"], capture_output=True)
        key_file = os.path.join(work, "key.asc")
        with open(key_file, "wb") as f:
            f.write(armored)
        server, release_url = start_release_server(release)
        servers.append(server)
        app_folder = os.path.join(work, "app")
        os.makedirs(app_folder)
        os.symlink("/usr/bin/yt-dlp", os.path.join(app_folder, "yt-dlp"))
        program = os.path.join(build, "bench", "tovra-bench-engine-update")
        size = os.path.getsize(os.path.join(release, ASSET))
        ours, bare = backend.side_by_side(
            lambda: update_through_tovra(program, app_folder, release_url, key_file, os.path.join(work, "data")),
            lambda: update_by_hand(release_url, keyring, os.path.join(work, "by-hand")))
        print(f"first-start engine preparation ({engine_name} as a {size / 1e6:.1f} MB zipapp, local signed release): "
              f"tovra {ours * 1000:.0f} ms, by hand (urllib + gpgv + sha256 + --version + rename) "
              f"{bare * 1000:.0f} ms, ratio {ours / bare:.3f}, medians of {backend.ROUNDS} rounds")

        media = os.path.join(build, "test-media", "stream")
        subprocess.run(["sh", os.path.join(backend.STREAM, "make-media.sh"), media], check=True, capture_output=True)
        stream, page_url = backend.start_server(media)
        servers.append(stream)
        folder = backend.app_folder(os.path.join(build, "tovra-headless"), page_url)
        # Both sides run the stream wrapper, which hands the link to the engine this names.
        os.environ["TOVRA_REAL_YTDLP"] = engine
        try:
            ytdlp = os.path.join(folder, "yt-dlp")
            ours, bare = backend.side_by_side(
                lambda: backend.headless_call(folder, "get_video_info", {"url": backend.LINK}),
                lambda: backend.timed([ytdlp, "--ignore-config", "--no-playlist", "--skip-download",
                                       "--dump-single-json", "--no-warnings", backend.LINK])[0])
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        print(f"get_video_info ({engine_name}): headless {ours * 1000:.0f} ms, bare yt-dlp --dump-single-json "
              f"{bare * 1000:.0f} ms, difference {(ours - bare) * 1000:+.0f} ms, ratio {ours / bare:.3f}, "
              f"medians of {backend.ROUNDS} rounds")
    finally:
        for s in servers:
            s.send_signal(signal.SIGTERM)
            s.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
