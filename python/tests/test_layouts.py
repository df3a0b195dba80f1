"""Arrays as numpy hands them over: crops, steps, flips, transposes,
Fortran order, read-only and broadcast arrays are taken as the same pixels
in a C-contiguous copy would be, and the result is always a new
C-contiguous array."""

import numpy as np
import pytest

import tinct
from conftest import patterned

BIG = patterned(120, 230, 4, seed=20)


def _read_only(a):
    a = a.copy()
    a.setflags(write=False)
    return a


# Each kind of array, made from a source of the given channels.
LAYOUTS = {
    "crop": lambda a: a[10:100, 20:200],
    "crop of Image.array": lambda a: tinct.Image(a).array[7:61, 3:150],
    "every other pixel": lambda a: a[::2, ::2],
    "rows flipped": lambda a: a[::-1],
    "columns flipped": lambda a: a[:, ::-1],
    "channels reversed": lambda a: a[..., ::-1] if a.ndim == 3 else a,
    "transposed": lambda a: a.swapaxes(0, 1),
    "Fortran order": np.asfortranarray,
    "read-only": _read_only,
    "broadcast": lambda a: np.broadcast_to(a[:1], a.shape),
}
KINDS = {
    "rgb": BIG[..., :3],
    "rgba": BIG,
    "grey": BIG[..., 0],
    "grey-alpha": BIG[..., 1:3],
    "bool": BIG[..., 0] < 128,
}


def _check(result, expected):
    assert result.dtype == expected.dtype and result.shape == expected.shape
    assert result.flags.c_contiguous and result.flags.writeable
    np.testing.assert_array_equal(result, expected)


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("layout", LAYOUTS)
def test_any_layout_as_its_contiguous_copy(layout, kind):
    a = LAYOUTS[layout](KINDS[kind])
    before = a.copy()
    c = np.ascontiguousarray(a)
    _check(tinct.invert_picture(a), tinct.invert_picture(c))
    if kind != "bool":
        _check(tinct.sepia(a, 30), tinct.sepia(c, 30))
        _check(tinct.ensure_picture_bits(a, 8), tinct.ensure_picture_bits(c, 8))
    np.testing.assert_array_equal(a, before)  # the input is only read


@pytest.mark.parametrize("layout", LAYOUTS)
def test_masks_and_fill_pictures_in_any_layout(layout):
    src = np.ascontiguousarray(LAYOUTS[layout](KINDS["rgb"]))
    h, w = src.shape[:2]
    mask = LAYOUTS[layout](patterned(*BIG.shape[:2], seed=21))
    fill = LAYOUTS[layout](patterned(*BIG.shape[:2], 4, seed=22))
    assert mask.shape[:2] == (h, w)
    _check(tinct.brightness(src, 40, mask=mask), tinct.brightness(src, 40, mask=np.ascontiguousarray(mask)))
    _check(tinct.blend(src, fill, 0.5, location=(3, -2)),
           tinct.blend(src, np.ascontiguousarray(fill), 0.5, location=(3, -2)))


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("layout", ["crop", "columns flipped", "transposed", "read-only"])
def test_written_in_any_layout(tmp_path, layout, kind):
    a = LAYOUTS[layout](KINDS[kind])
    tinct.write(tmp_path / "a.png", a)
    tinct.write(tmp_path / "c.png", np.ascontiguousarray(a))
    assert (tmp_path / "a.png").read_bytes() == (tmp_path / "c.png").read_bytes()
    # A one-bit picture is read back as the grey of its two levels.
    np.testing.assert_array_equal(tinct.read(tmp_path / "a.png").array,
                                  np.where(a, 0, 255).astype(np.uint8) if a.dtype == bool else a)
