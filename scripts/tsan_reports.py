#!/usr/bin/env python3
"""Picks our own races out of ThreadSanitizer's report files.

The libraries under the engine (JavaScriptCore, Mesa, OpenAL, PulseAudio) are not instrumented,
so most reports are races inside them that TSan cannot follow. A report is ours when one of its
racing accesses, past the sanitizer's own interceptor frames, is in one of our programs. Not
ours either: a race on a thread's stack with an access from JavaScriptCore, which reads the stacks
of the threads it suspends (their registers, for its collector's scan) and no other. Prints
how many reports there were, then each of ours once (by the pair of accesses), with its count.

Usage: scripts/tsan_reports.py FILE...   (the files TSAN_OPTIONS=log_path=... wrote)
"""
import re
import sys

ACCESS = re.compile(r"^  (Previous )?(atomic )?(Atomic )?(read|write|Read|Write) of size")
FRAME = re.compile(r"^    #\d+ (.*) \((\S+)\+0x[0-9a-f]+\)$")
OURS = re.compile(r"^(quarn|bench_)")
SCRIPT_ENGINE = re.compile(r"^libjavascriptcoregtk")


def first_frames(report):
    """The first frame past the interceptors of each racing access: (text, module) pairs."""
    lines = report.splitlines()
    frames = []
    for i, line in enumerate(lines):
        if not ACCESS.match(line):
            continue
        for frame in lines[i + 1:]:
            m = FRAME.match(frame)
            if not m:
                break
            if m.group(2).startswith("libtsan"):
                continue
            frames.append((m.group(1), m.group(2)))
            break
    return frames


def is_stack_scan(report, frames):
    """A thread's stack read by JavaScriptCore as it suspends that thread."""
    return "Location is stack of" in report and any(SCRIPT_ENGINE.match(module) for _, module in frames)


def main(paths):
    total = 0
    ours = {}
    for path in paths:
        with open(path, errors="replace") as f:
            text = f.read()
        for report in text.split("==================\n"):
            if "WARNING: ThreadSanitizer" not in report:
                continue
            total += 1
            frames = first_frames(report)
            if is_stack_scan(report, frames):
                continue
            if any(OURS.match(module) for _, module in frames):
                key = tuple(sorted(text for text, _ in frames))
                entry = ours.setdefault(key, [0, path, report])
                entry[0] += 1
    print(f"{total} reports, {sum(e[0] for e in ours.values())} with an access in our code "
          f"({len(ours)} distinct)")
    for count, path, report in ours.values():
        print(f"\n=== {count}x, first in {path}\n{report.rstrip()}")
    return 1 if ours else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
