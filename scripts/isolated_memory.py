"""Memory of a group of processes, for the benchmarks: PSS and isolated PSS.

PSS (Pss in /proc/PID/smaps_rollup) divides each physical page among every process on the
machine that maps it, so the same application shows less when other programs happen to map the
same libraries (six WebKit windows of other people, say). Isolated PSS divides each page only
among the group's own processes: the page's frame number comes from /proc/PID/pagemap for every
resident page of every mapping, the frames are counted across the group, and a page mapped by n
of the group's processes counts 1/n to each. The group's total is its distinct frames, whatever
else runs on the machine.

Frame numbers need CAP_SYS_ADMIN: for an ordinary user the kernel reports every frame as 0,
and isolated() then returns None (the caller says so and keeps PSS alone). Pages swapped out
have no frame and are left out; none are on the benchmark machines, which have no swap.
"""

import array
import os

PAGE = os.sysconf("SC_PAGE_SIZE")
PRESENT = 1 << 63
FRAME_MASK = (1 << 55) - 1
CHUNK_BYTES = 64 * 1024
EMPTY_CHUNK = bytes(CHUNK_BYTES)


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def _resident_ranges(pid):
    """(first page, page count, file or "") of each mapping with resident pages."""
    ranges, current = [], None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            head = line.split(None, 1)[0]
            if "-" in head and not head.endswith(":"):
                fields = line.split(None, 5)
                start, end = (int(part, 16) for part in head.split("-"))
                current = (start // PAGE, (end - start) // PAGE, fields[5].strip() if len(fields) > 5 else "")
            elif head == "Rss:" and current is not None and int(line.split()[1]) > 0:
                ranges.append(current)
    return ranges


def frames_of(pid, of_files=None, chosen=None):
    """The set of physical frames the process maps, or None when the kernel hides them. The
    frames of the mappings whose file of_files(path) accepts are also added to chosen."""
    frames, present = set(), 0
    with open(f"/proc/{pid}/pagemap", "rb") as pagemap:
        for first, count, path in _resident_ranges(pid):
            picked = of_files is not None and of_files(path)
            pagemap.seek(first * 8)
            data = pagemap.read(count * 8)
            # JavaScriptCore reserves tens of GiB and touches a few pages of them: a page that
            # is not there reads as 0, so the empty stretches are skipped without decoding.
            for start in range(0, len(data), CHUNK_BYTES):
                chunk = data[start:start + CHUNK_BYTES]
                if chunk == EMPTY_CHUNK[:len(chunk)]:
                    continue
                entries = array.array("Q")
                entries.frombytes(chunk)
                found = [entry & FRAME_MASK for entry in entries if entry & PRESENT]
                present += len(found)
                frames.update(found)
                if picked:
                    chosen.update(found)
    if present and frames == {0}:
        return None
    frames.discard(0)
    return frames


def readable_frames(pid, of_files=None, chosen=None):
    """frames_of(), with a process that ended meanwhile as empty; PermissionError as None."""
    try:
        return frames_of(pid, of_files, chosen)
    except (FileNotFoundError, ProcessLookupError):
        return set()
    except PermissionError:
        return None


def combine(frames):
    """{pid: isolated KiB} and the group's total in KiB, from {pid: its frames}."""
    sharers = {}
    for found in frames.values():
        for frame in found:
            sharers[frame] = sharers.get(frame, 0) + 1
    per_process = {pid: sum(1 / sharers[frame] for frame in found) * PAGE / 1024 for pid, found in frames.items()}
    return per_process, len(sharers) * PAGE / 1024


def isolated(pids, of_files=None):
    """({pid: isolated KiB}, the group's total in KiB, the KiB of the group's distinct frames in
    the files of_files(path) accepts), or None for an ordinary user."""
    frames, chosen = {}, set()
    for pid in pids:
        frames[pid] = readable_frames(pid, of_files, chosen)
        if frames[pid] is None:
            return None
    chosen.discard(0)
    return (*combine(frames), len(chosen) * PAGE / 1024)


def unavailable_reason():
    return ("isolated PSS needs the physical frame numbers in /proc/PID/pagemap, which the kernel "
            "shows only to a process with CAP_SYS_ADMIN (root); as an ordinary user they read as 0, "
            "so only PSS is reported")
