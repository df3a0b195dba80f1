#!/usr/bin/python3
"""One call of the package on an array against numpy, OpenCV and Pillow
doing the same, and against the plug-in's kernel alone on the same pixels.

    bench/run-python [passes]        (builds, then runs this)
    bench/python_call.py [passes] [--kernels TINCT_BENCH]

Each line is timed `passes` times (default 7) in random order with the
others, and the table shows medians. A 640 x 480 RGB call has a target in
microseconds; a 4096 x 4096 RGBA call a ratio to the kernel alone, which
`--kernels` (the benchmark program bench/run builds) measures in the same
run. "one thread" is the call with TINCT_THREADS=1. Runs on the package of
build-bench/python (Release), else of build/python, unless `tinct` is
importable already; OpenCV's and Pillow's columns stay empty without them.
"""

import argparse
import os
import random
import re
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
try:
    import tinct
except ImportError:
    for build in ("build-bench", "build"):
        if os.path.isdir(os.path.join(ROOT, build, "python", "tinct")):
            sys.path.insert(0, os.path.join(ROOT, build, "python"))
            break
    import tinct

import numpy as np

try:
    import cv2

    cv2.setNumThreads(1)
except ImportError:
    cv2 = None
try:
    from PIL import Image as PILImage, ImageOps
except ImportError:
    PILImage = None

SEPIA_VALUE = 30
# Sepia as a colour matrix, as cv2.transform takes it: the weights of the
# classic sepia tone, for a peer of the same work per pixel.
SEPIA = np.array([[0.393, 0.769, 0.189], [0.349, 0.686, 0.168], [0.272, 0.534, 0.131]], np.float32)


def small_lines(a):
    pil = PILImage.fromarray(a) if PILImage else None
    return [
        ("invert_picture", lambda: tinct.invert_picture(a), [
            ("numpy 255 - a", lambda: 255 - a),
            ("cv2.bitwise_not", cv2 and (lambda: cv2.bitwise_not(a))),
            ("Pillow ImageOps.invert", pil and (lambda: ImageOps.invert(pil))),
        ]),
        ("sepia", lambda: tinct.sepia(a, SEPIA_VALUE), [
            ("cv2.transform", cv2 and (lambda: cv2.transform(a, SEPIA))),
            ("Pillow Image.convert(matrix)", pil and (lambda: pil.convert("RGB", tuple(
                np.concatenate([SEPIA, np.zeros((3, 1), np.float32)], 1).ravel().tolist())))),
        ]),
        ("gray_scale", lambda: tinct.gray_scale(a, 0), [
            ("cv2.cvtColor RGB2GRAY", cv2 and (lambda: cv2.cvtColor(a, cv2.COLOR_RGB2GRAY))),
            ("Pillow Image.convert('L')", pil and (lambda: pil.convert("L"))),
        ]),
    ]


def large_lines(a):
    out = np.empty_like(a)
    grey = np.empty(a.shape[:2], np.uint8)
    pil = PILImage.fromarray(a) if PILImage else None

    def one_thread(fn):
        def call():
            os.environ["TINCT_THREADS"] = "1"
            try:
                return fn()
            finally:
                del os.environ["TINCT_THREADS"]
        return call

    lines = []
    for name, fn, peers in [
        ("invert_picture", lambda: tinct.invert_picture(a), [
            ("numpy subtract(255, a, out=)", lambda: np.subtract(255, a, out=out)),
            ("cv2.bitwise_not(dst=)", cv2 and (lambda: cv2.bitwise_not(a, dst=out))),
            ("Pillow ImageOps.invert", pil and (lambda: ImageOps.invert(pil.convert("RGB")))),
        ]),
        ("sepia", lambda: tinct.sepia(a, SEPIA_VALUE), [
            ("cv2.transform", cv2 and (lambda: cv2.transform(a[..., :3], SEPIA))),
        ]),
        ("gray_scale", lambda: tinct.gray_scale(a, 0), [
            ("cv2.cvtColor RGBA2GRAY(dst=)", cv2 and (lambda: cv2.cvtColor(a, cv2.COLOR_RGBA2GRAY, dst=grey))),
            ("Pillow Image.convert('L')", pil and (lambda: pil.convert("L"))),
        ]),
    ]:
        lines.append((name, fn, peers))
        lines.append((name + ", one thread", one_thread(fn), []))
    return lines


def kernels(program, passes):
    """The kernel alone of each method at 32 bits on 4096 x 4096, in ms,
    from the benchmark program's table."""
    if not program:
        return {}
    ran = subprocess.run([program, f"--benchmark_repetitions={passes}", "--benchmark_min_time=0.2",
                          "--benchmark_filter=^tinct/(InvertPicture|Sepia|GrayScaleluminance)/32/"],
                         capture_output=True, text=True, check=True)
    found = {}
    for method, variant in (("invert_picture", r"InvertPicture\s+32-bit"), ("sepia", r"Sepia\s+32-bit"),
                            ("gray_scale", r"GrayScale\s+32-bit, luminance")):
        line = re.search(rf"^{variant}\s+([0-9.]+)", ran.stdout, re.M)
        if line:
            found[method] = float(line.group(1))
    return found


def timed(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def measure(lines, passes, repeat):
    """Medians in seconds of every callable of the lines, in random order
    each pass; `repeat` calls a timing."""
    callables = {}
    for name, fn, peers in lines:
        callables[name] = fn
        for peer, pfn in peers:
            if pfn:
                callables[(name, peer)] = pfn
    for fn in callables.values():  # warm: the pools reach their steady state
        fn(), fn()
    times = {key: [] for key in callables}
    for _ in range(passes):
        keys = list(callables)
        random.shuffle(keys)
        for key in keys:
            times[key].append(timed(lambda: [callables[key]() for _ in range(repeat)]) / repeat)
    return {key: statistics.median(t) for key, t in times.items()}


def table(title, lines, medians, unit, scale, reference):
    print(f"\n{title}")
    print(f"{'call':28} {unit:>9} {'target':>8} {'ratio':>7}   {'peer':32} {unit:>9} {'x peer':>7}")
    for name, _, peers in lines:
        t = medians[name] * scale
        target, ratio = reference(name, t)
        rows = [(p, medians.get((name, p))) for p, fn in peers if fn] or [("", None)]
        for i, (peer, pt) in enumerate(rows):
            head = f"{name:28} {t:9.3g} {target:>8} {ratio:>7}" if i == 0 else " " * 55
            peer_time = f"{pt * scale:9.3g} {t / (pt * scale):7.2f}" if pt else ""
            print(f"{head}   {peer:32} {peer_time}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("passes", nargs="?", type=int, default=7)
    parser.add_argument("--kernels", help="the tinct_bench program, for the kernel alone")
    args = parser.parse_args()
    rng = np.random.default_rng(0)
    small = rng.integers(0, 256, (480, 640, 3), dtype=np.uint8)
    large = rng.integers(0, 256, (4096, 4096, 4), dtype=np.uint8)
    kernel = kernels(args.kernels, min(args.passes, 5))
    print(f"tinct {tinct.__version__}, {os.cpu_count()} cores; medians of {args.passes} passes in random order;"
          f" OpenCV {cv2.__version__ if cv2 else 'absent'} on one thread,"
          f" Pillow {PILImage.__version__ if PILImage else 'absent'}")

    lines = small_lines(small)
    table("640 x 480 RGB: a call, target 60 us", lines, measure(lines, args.passes, 50), "us", 1e6,
          lambda name, t: ("60", f"{t / 60:.2f}"))

    lines = large_lines(large)

    def to_kernel(name, t):
        k = kernel.get(name.split(",")[0])
        return ("1.3k", f"{t / k:.2f}k") if k else ("1.3k", "-")

    table("4096 x 4096 RGBA: a call against the kernel alone (k) at 32 bits", lines,
          measure(lines, args.passes, 2), "ms", 1e3, to_kernel)
    print("\nkernel alone, ms: " + (", ".join(f"{m} {t:.3g}" for m, t in kernel.items()) or "not measured"))


if __name__ == "__main__":
    main()
