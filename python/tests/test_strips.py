"""Calls in strips of the array's rows against the same calls whole: every
method, with each kind of mask and array, byte for byte. A progress callable
makes a call whole (it reports the method's own calls), as does
TINCT_STRIP_ROWS=0."""

import os
import subprocess
import sys

import numpy as np
import pytest

import tinct
from conftest import patterned

H, W = 101, 77  # strips of 7 rows leave 3 over: the last strip is 10 rows


@pytest.fixture(autouse=True)
def small_strips(monkeypatch):
    monkeypatch.setenv("TINCT_STRIP_ROWS", "7")


def whole(fn, *args, **kwargs):
    return fn(*args, progress=lambda value, total: None, **kwargs)


def whole_by_environment(monkeypatch, fn, *args, **kwargs):
    monkeypatch.setenv("TINCT_STRIP_ROWS", "0")
    try:
        return fn(*args, **kwargs)
    finally:
        monkeypatch.setenv("TINCT_STRIP_ROWS", "7")


RGB = patterned(H, W, 3, seed=30)
RGBA = patterned(H, W, 4, seed=31)
GREY = patterned(H, W, 1, seed=32)
MASK = patterned(H, W, 3, seed=33)
FILL = patterned(40, 50, 4, seed=34)

CALLS = {
    "brightness": lambda **k: tinct.brightness(RGBA, -60, **k),
    "brightness, mask": lambda **k: tinct.brightness(RGB, 70, mask=MASK, **k),
    "brightness, 24-bit": lambda **k: tinct.brightness(RGB, 70, mask=MASK, depth=24, **k),
    "contrast, mask": lambda **k: tinct.contrast(RGBA, 40, mask=MASK, **k),
    "color_filter": lambda **k: tinct.color_filter(RGB, 10, -20, 30, **k),
    "invert_picture, rgb": lambda **k: tinct.invert_picture(RGB, **k),
    "sepia, rgb": lambda **k: tinct.sepia(RGB, 45, **k),
    "gray_scale, rgb at 24 bits": lambda **k: tinct.gray_scale(RGB, 2, depth=24, **k),
    "gray_scale, bool mask": lambda **k: tinct.gray_scale(RGB, 1, mask=GREY < 100, **k),
    "sepia, grey": lambda **k: tinct.sepia(GREY, 30, **k),
    "invert_picture, one-bit mask": lambda **k: tinct.invert_picture(RGBA, mask=GREY < 90, **k),
    "invert_picture, one-bit": lambda **k: tinct.invert_picture(GREY < 128, **k),
    "blend, placed": lambda **k: tinct.blend(RGB, FILL, 0.6, location=(20, 37), **k),
    "blend, fill mask": lambda **k: tinct.blend(RGBA, FILL, 0.8, FILL[..., :3], (-5, 80), **k),
    "blend, above": lambda **k: tinct.blend(RGB, FILL, 1.0, location=(3, -30), **k),
}


@pytest.mark.parametrize("call", CALLS)
def test_strips_as_whole(call):
    fn = CALLS[call]
    expected = fn(progress=lambda value, total: None)
    np.testing.assert_array_equal(fn(), expected)


@pytest.mark.parametrize("depth", [1, 8, 16, 24, 32])
def test_depth_conversions_in_strips(monkeypatch, depth):
    for source in (RGBA, GREY, GREY < 128):
        expected = whole_by_environment(monkeypatch, tinct.ensure_picture_bits, source, depth)
        np.testing.assert_array_equal(tinct.ensure_picture_bits(source, depth), expected)
        expected = whole_by_environment(monkeypatch, tinct.ensure_picture_compatible, source, depth=depth)
        np.testing.assert_array_equal(tinct.ensure_picture_compatible(source, depth=depth), expected)


def test_no_picture_as_whole():
    # A strip's nil goes to the whole call, which tells why.
    with pytest.raises(tinct.NoPicture, match="value 300 is outside -255 to 255"):
        tinct.brightness(RGB, 300)
    with pytest.raises(tinct.NoPicture, match="one-bit"):
        tinct.sepia(GREY < 128, 30)


def test_default_strips_of_a_large_array(monkeypatch):
    monkeypatch.delenv("TINCT_STRIP_ROWS")
    a = patterned(700, 641, 4, seed=35)
    for fn, args in ((tinct.sepia, (25,)), (tinct.gray_scale, (0,)), (tinct.invert_picture, ())):
        np.testing.assert_array_equal(fn(a, *args), whole(fn, a, *args))


@pytest.mark.parametrize("threads", ["1", "3", "8"])
def test_bands_of_strips_on_threads_as_on_one(monkeypatch, threads):
    # 9 MB at 32 bits: two threads' worth at least, where TINCT_THREADS lets them.
    monkeypatch.delenv("TINCT_STRIP_ROWS")
    monkeypatch.setenv("TINCT_THREADS", threads)
    a = patterned(1500, 1531, 4, seed=36)
    mask = patterned(1500, 1531, 3, seed=37)
    fill = patterned(300, 200, 4, seed=38)
    for fn, args, kwargs in ((tinct.sepia, (25,), {}), (tinct.brightness, (40,), {"mask": mask}),
                             (tinct.blend, (fill, 0.5), {"location": (100, 1100)}),
                             (tinct.gray_scale, (0,), {})):
        np.testing.assert_array_equal(fn(a, *args, **kwargs), whole(fn, a, *args, **kwargs))
    # An RGB array goes in bands over its own memory, each band's last pixel again alone.
    np.testing.assert_array_equal(tinct.sepia(mask, 25), whole(tinct.sepia, mask, 25))
    # A result this large is stored past the caches, row by row from each
    # row's first aligned vector.
    inverted = tinct.invert_picture(a)
    np.testing.assert_array_equal(inverted[..., :3], 255 - a[..., :3])
    np.testing.assert_array_equal(inverted[..., 3], a[..., 3])


RGB_METHODS = {
    "invert_picture": lambda a, **k: tinct.invert_picture(a, **k),
    "sepia": lambda a, **k: tinct.sepia(a, 10, **k),
    "gray_scale": lambda a, **k: tinct.gray_scale(a, 1, **k),
    "gray_scale, weighted": lambda a, **k: tinct.gray_scale(a, 3, **k),
}


def with_gaps(a):
    """The same pixels in rows that do not follow one another."""
    return np.pad(a, ((0, 0), (0, 2), (0, 0)))[:, :-2]


@pytest.mark.parametrize("method", RGB_METHODS)
@pytest.mark.parametrize("shape", [(1, 1), (2, 3), (5, 1), (H, W), (480, 641)])
@pytest.mark.parametrize("depth", [24, 32])
def test_rgb_rows_at_24_bits_as_whole_for_successive_pictures(monkeypatch, method, shape, depth):
    # RGB calls go at 24 bits over the arrays' memory, or for rows with gaps
    # through buffers reused from call to call; each last pixel goes again
    # alone. A byte the method left unwritten would hold what the memory
    # held before: the last picture's, or anything.
    monkeypatch.delenv("TINCT_STRIP_ROWS")
    fn = RGB_METHODS[method]
    for seed in (40, 41, 42):
        a = patterned(*shape, 3, seed=seed)
        expected = whole(fn, a, depth=depth)
        for array in (a, with_gaps(a), np.ascontiguousarray(a[::-1])[::-1]):
            np.testing.assert_array_equal(fn(array, depth=depth), expected)
    if method == "invert_picture":
        np.testing.assert_array_equal(fn(a, depth=depth), 255 - a)


# Runs in a process of its own, where a touch of an inaccessible page ends
# the process rather than the test run.
GUARDED_CALLS = """
import ctypes, mmap, sys
import numpy as np
import tinct

page = mmap.PAGESIZE
libc = ctypes.CDLL(None, use_errno=True)
libc.mprotect.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]
kept = []


def guarded(a, at_start):
    # A copy of `a` right after an inaccessible page, or right before one.
    span = (a.nbytes + page - 1) // page * page
    memory = mmap.mmap(-1, span + 2 * page)
    kept.append(memory)
    base = ctypes.addressof(ctypes.c_char.from_buffer(memory))
    for at in (base, base + page + span):
        assert libc.mprotect(at, page, 0) == 0, ctypes.get_errno()
    offset = page if at_start else page + span - a.nbytes
    copy = np.frombuffer(memory, np.uint8, a.nbytes, offset).reshape(a.shape)
    copy[...] = a
    return copy


rng = np.random.default_rng(7)
calls = [lambda a, **k: tinct.invert_picture(a, **k), lambda a, **k: tinct.sepia(a, 55, **k),
         lambda a, **k: tinct.gray_scale(a, 0, **k), lambda a, **k: tinct.gray_scale(a, 2, **k)]
for shape in [(1, 1, 3), (5, 7, 3), (4, 1024, 3), (33, 65, 3)]:
    a = rng.integers(0, 256, shape, dtype=np.uint8)
    for at_start in (True, False):
        g = guarded(a, at_start)
        for call in calls:
            assert np.array_equal(call(g), call(a, progress=lambda value, total: None)), shape
print("all equal")
"""


@pytest.mark.parametrize("strip_rows", ["", "2"])
def test_rgb_arrays_between_inaccessible_pages(strip_rows):
    # A picture over an array starts at the byte before it and, with rows
    # 3 x width apart, ends before its last byte: neither the byte before
    # nor any past the array may be touched, whole or in strips.
    ran = subprocess.run([sys.executable, "-c", GUARDED_CALLS], capture_output=True, text=True,
                         env={**os.environ, "TINCT_STRIP_ROWS": strip_rows})
    assert ran.returncode == 0, ran.stderr
    assert ran.stdout.strip() == "all equal"
