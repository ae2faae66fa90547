#!/usr/bin/env python3
"""Engine benchmarks with the current yt-dlp, side by side against bare baselines in one run.

- the first start's engine preparation (the automatic update with no managed engine, timed
  in-process by tovra-bench-engine-update)
  against a local release signed with a throw-away key, against the same steps done by hand
  (urllib download of SHA2-256SUMS, its signature and the one-folder archive, gpgv, SHA-256,
  unpacking with zipfile, --version, rename into place)
- the per-call start of the one-folder engine that update installed against the same yt-dlp
  as one zipapp file: --version, and a metadata query on the local stream
- get_video_info through tovra-headless against the bare metadata run of the same engine

    bench_engine.py BUILD

The current engine is BUILD/engines/current (make current-engine). Debian has no PyInstaller,
so the one-folder archive is made from that engine in PyInstaller's layout: the launcher
yt-dlp_linux at the top runs /usr/bin/python3 on the package in _internal/, compiled to
bytecode beforehand (never checked against its source) as PyInstaller ships it. The single file it is compared with is the same
package as a zipapp, as yt-dlp's own Unix asset "yt-dlp" is (sources only). Neither side is
PyInstaller's single file, which also unpacks itself into /tmp on every call. Runs alternate
to cancel drift.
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
import zipfile

import bench_backend as backend

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXECUTABLE = {"x86_64": "yt-dlp_linux", "aarch64": "yt-dlp_linux_aarch64"}[platform.machine()]
ASSET = EXECUTABLE + ".zip"
LAUNCHER = """#!/bin/sh
here=$(dirname "$(readlink -f "$0")")
PYTHONPATH="$here/_internal" exec /usr/bin/python3 -m yt_dlp "$@"
"""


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


def one_folder_archive(current, target):
    """The current engine in the one-folder layout, zipped with its modes as yt-dlp's is."""
    staging = tempfile.mkdtemp(prefix="tovra-bench-folder-")
    try:
        package = os.path.join(current, "usr", "lib", "python3", "dist-packages", "yt_dlp")
        internal = os.path.join(staging, "_internal")
        shutil.copytree(package, os.path.join(internal, "yt_dlp"), ignore=shutil.ignore_patterns("__pycache__"))
        # Bytecode that is never checked against its source, as PyInstaller's archive holds it.
        subprocess.run([backend.PYTHON, "-m", "compileall", "-q", "--invalidation-mode", "unchecked-hash", internal],
                       check=True)
        with open(os.path.join(staging, EXECUTABLE), "w") as f:
            f.write(LAUNCHER)
        os.chmod(os.path.join(staging, EXECUTABLE), 0o755)
        with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as archive:
            for folder, _, files in os.walk(staging):
                for name in sorted(files):
                    path = os.path.join(folder, name)
                    archive.write(path, os.path.relpath(path, staging))
        with zipfile.ZipFile(target) as archive:
            return len(archive.infolist())
    finally:
        shutil.rmtree(staging, ignore_errors=True)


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
    download = os.path.join(folder, "yt-dlp.download")
    digest = hashlib.sha256()
    with urllib.request.urlopen(url + ASSET) as answer, open(download, "wb") as out:
        while piece := answer.read(1 << 16):
            digest.update(piece)
            out.write(piece)
    if digest.hexdigest() != listed:
        sys.exit("the asset does not match SHA2-256SUMS")
    unpacked = os.path.join(folder, "yt-dlp.unpack")
    with zipfile.ZipFile(download) as archive:
        for entry in archive.infolist():
            archive.extract(entry, unpacked)
            mode = (entry.external_attr >> 16) & 0o777
            if mode:
                os.chmod(os.path.join(unpacked, entry.filename), mode)
    os.remove(download)
    version = subprocess.run([os.path.join(unpacked, EXECUTABLE), "--ignore-config", "--version"], check=True,
                             capture_output=True, text=True).stdout.strip()
    os.rename(unpacked, os.path.join(folder, "yt-dlp-" + version))
    with open(os.path.join(folder, "yt-dlp.json"), "w") as out:
        json.dump({"version": version, "sha256": listed, "form": "folder", "folder": "yt-dlp-" + version}, out)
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
        entries = one_folder_archive(current, os.path.join(release, ASSET))
        single_file = os.path.join(work, "yt-dlp.pyz")
        zipapp_engine(current, single_file)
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
        print(f"first-start engine preparation ({engine_name} as a {size / 1e6:.1f} MB one-folder zip of {entries} "
              f"entries, local signed release): tovra {ours * 1000:.0f} ms, by hand (urllib + gpgv + sha256 + "
              f"zipfile unpack + --version + rename) {bare * 1000:.0f} ms, ratio {ours / bare:.3f}, "
              f"medians of {backend.ROUNDS} rounds")
        # The one-folder engine as the update just installed it.
        with open(os.path.join(work, "data", "tovra", "engine", "yt-dlp.json")) as f:
            installed = os.path.join(work, "data", "tovra", "engine", json.load(f)["folder"], EXECUTABLE)
        version_call = ["--ignore-config", "--version"]
        ours, bare = backend.side_by_side(lambda: backend.timed([installed] + version_call)[0],
                                          lambda: backend.timed([single_file] + version_call)[0])
        print(f"per-call start, --version ({engine_name}): one folder {ours * 1000:.0f} ms, the same as one zipapp "
              f"file {bare * 1000:.0f} ms, ratio {ours / bare:.3f}, medians of {backend.ROUNDS} rounds")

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
            query = [ytdlp, "--ignore-config", "--no-playlist", "--skip-download", "--dump-single-json",
                     "--no-warnings", backend.LINK]

            def query_with(program):
                os.environ["TOVRA_REAL_YTDLP"] = program
                try:
                    return backend.timed(query)[0]
                finally:
                    os.environ["TOVRA_REAL_YTDLP"] = engine

            folder_query, file_query = backend.side_by_side(lambda: query_with(installed),
                                                            lambda: query_with(single_file))
            print(f"per-call start, metadata query on the local stream ({engine_name}): one folder "
                  f"{folder_query * 1000:.0f} ms, the same as one zipapp file {file_query * 1000:.0f} ms, "
                  f"ratio {folder_query / file_query:.3f}, medians of {backend.ROUNDS} rounds")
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
