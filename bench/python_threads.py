#!/usr/bin/python3
"""Four threads calling tinct.sepia on four 4096 x 4096 arrays, against one
call: the package releases the GIL for the length of a call, so the four run
at once; one call of an array this large already goes on several threads
(TINCT_THREADS), so four at once share the memory's bandwidth with it.

    bench/python_threads.py [passes]

Runs on the package of build/python/ (the default build) unless `tinct`
is importable already; prints the medians over `passes` (default 5) and
their ratio.
"""

import concurrent.futures
import os
import statistics
import sys
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
try:
    import tinct
except ImportError:
    sys.path.insert(0, os.path.join(root, "build", "python"))
    import tinct

import numpy as np

SIDE, VALUE, THREADS = 4096, 30, 4


def timed(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def main():
    passes = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    rng = np.random.default_rng(0)
    arrays = [rng.integers(0, 256, (SIDE, SIDE, 3), dtype=np.uint8) for _ in range(THREADS)]
    expected = tinct.sepia(arrays[0], VALUE)  # also warms the pixel-map pool up
    with concurrent.futures.ThreadPoolExecutor(THREADS) as pool:
        list(pool.map(lambda a: tinct.sepia(a, VALUE), arrays))
        one, four, serial = [], [], []
        for _ in range(passes):
            one.append(timed(lambda: tinct.sepia(arrays[0], VALUE)))
            four.append(timed(lambda: list(pool.map(lambda a: tinct.sepia(a, VALUE), arrays))))
            serial.append(timed(lambda: [tinct.sepia(a, VALUE) for a in arrays]))
        results = list(pool.map(lambda a: tinct.sepia(a, VALUE), arrays))
    assert np.array_equal(results[0], expected)

    one_ms, four_ms, serial_ms = (statistics.median(t) * 1000 for t in (one, four, serial))
    print(f"tinct.sepia on {SIDE} x {SIDE} RGB arrays, medians of {passes} passes, {os.cpu_count()} cores")
    print(f"  one call                       {one_ms:8.1f} ms")
    print(f"  {THREADS} calls one after another      {serial_ms:8.1f} ms   {serial_ms / one_ms:5.2f} x one call")
    print(f"  {THREADS} calls on {THREADS} threads at once   {four_ms:8.1f} ms   {four_ms / one_ms:5.2f} x one call")


if __name__ == "__main__":
    main()
