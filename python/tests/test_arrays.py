"""Arrays of every accepted kind, at every depth the host makes."""

import numpy as np
import pytest

import tinct
from conftest import patterned

RGB = patterned(23, 41, 3, seed=10)
RGBA = patterned(23, 41, 4, seed=11)
GREY = patterned(23, 41, 1, seed=12)
GREY_ALPHA = patterned(23, 41, 2, seed=13)
BITS = GREY < 128


@pytest.mark.parametrize("depth", [32, 24])
def test_invert_is_255_minus_the_colour(depth):
    a = np.random.default_rng(0).integers(0, 256, (37, 53, 4), dtype=np.uint8)
    r = tinct.invert_picture(a, depth=depth)
    assert r.dtype == np.uint8 and r.shape == a.shape
    assert np.array_equal(r[..., :3], 255 - a[..., :3])
    # The alpha passes through untouched, as the command carries it.
    assert np.array_equal(r[..., 3], a[..., 3])


@pytest.mark.parametrize("source, expected", [
    # (h, w) grey is a grey picture drawn at 32 bits: RGB comes back.
    (GREY, np.repeat(255 - GREY[..., None], 3, axis=-1)),
    (GREY_ALPHA, np.concatenate([np.repeat(255 - GREY_ALPHA[..., :1], 3, axis=-1), GREY_ALPHA[..., 1:]], -1)),
    (RGB, 255 - RGB),
    # A bool array is a one-bit picture, and so is the result.
    (BITS, ~BITS),
], ids=["grey", "grey-alpha", "rgb", "bool"])
def test_invert_on_each_kind(source, expected):
    r = tinct.invert_picture(source)
    assert r.dtype == expected.dtype and np.array_equal(r, expected)


# The host's drawing rules, seen through ensure_picture_bits: 8 bits the
# rounded luma (a grey stays itself), one bit black below 128.
@pytest.mark.parametrize("source, depth, expected", [
    (GREY, 8, GREY),
    (GREY, 1, GREY < 128),
    (GREY_ALPHA, 8, GREY_ALPHA),
    (GREY_ALPHA, 1, np.stack([np.where(GREY_ALPHA[..., 0] < 128, 0, 255), GREY_ALPHA[..., 1]], -1).astype(np.uint8)),
    (BITS, 32, np.repeat(np.where(BITS, 0, 255)[..., None], 3, axis=-1).astype(np.uint8)),
    (BITS, 8, np.where(BITS, 0, 255).astype(np.uint8)),
    (BITS, 1, BITS),
    (RGB, 24, RGB),
    (RGB, 32, RGB),
    (RGBA, 24, RGBA),
], ids=lambda v: str(v) if isinstance(v, int) else None)
def test_depths_by_the_host_drawing_rules(source, depth, expected):
    r = tinct.ensure_picture_bits(source, depth)
    assert r.dtype == expected.dtype and r.shape == expected.shape
    assert np.array_equal(r, expected)


def test_sixteen_bits_keep_the_top_five_bits_of_each_channel():
    r = tinct.ensure_picture_bits(RGB, 16)
    assert r.shape == RGB.shape
    assert np.array_equal(r >> 3, RGB >> 3)
    # A 16-bit picture is one the colour effects refuse until it is made compatible.
    with pytest.raises(tinct.NoPicture):
        tinct.brightness(RGB, 10, depth=16)
    assert np.array_equal(tinct.ensure_picture_compatible(RGB, depth=16), r)


def test_depth_keywords():
    mask = patterned(23, 41, 3, seed=14)
    at24 = tinct.brightness(RGB, 30, mask=mask, depth=24)
    assert np.array_equal(at24, tinct.brightness(RGB, 30, mask=mask))
    # A mask's own depth wins over every picture's: at 8 bits Brightness
    # would not apply it, which is refused; asked for, its own result is the
    # new picture as the host made it, no kernel run.
    with pytest.raises(ValueError, match="mask is loaded at 8 bits"):
        tinct.brightness(RGB, 30, mask=mask, mask_depth=8, depth=24)
    with pytest.warns(tinct.MaskWarning):
        assert not np.any(tinct.brightness(RGB, 30, mask=mask, mask_depth=8, depth=24, mask_mismatch="keep"))
    # InvertPicture applies its mask only at one bit and takes it at one bit.
    grey_mask = patterned(23, 41, 1, seed=15)
    assert np.array_equal(tinct.invert_picture(RGB, mask=grey_mask), tinct.invert_picture(RGB, mask=grey_mask < 128))


def test_bool_masks():
    on = patterned(23, 41, 1, seed=16) < 100
    # Methods that take one-bit masks take a bool one at one bit: True
    # applies the effect, False copies the source.
    r = tinct.invert_picture(RGB, mask=on)
    assert np.array_equal(r[on], 255 - RGB[on]) and np.array_equal(r[~on], RGB[~on])
    fill = patterned(23, 41, 3, seed=17)
    r = tinct.blend(RGB, fill, 1.0, fill_mask=on)
    assert np.array_equal(r[on], fill[on]) and np.array_equal(r[~on], RGB[~on])
    # The others take it as the black and white 32-bit mask it draws.
    black_white = np.repeat(np.where(on, 0, 255)[..., None], 3, axis=-1).astype(np.uint8)
    assert np.array_equal(tinct.sepia(RGB, 40, mask=on), tinct.sepia(RGB, 40, mask=black_white))
    assert np.array_equal(tinct.sepia(RGB, 40, mask=on)[on], tinct.sepia(RGB, 40)[on])


@pytest.mark.parametrize("width", [1, 7, 8, 9, 15, 16, 17, 63, 65])
def test_bool_masks_at_one_bit_are_the_bits_of_their_black_and_white(width):
    # Bools packed straight into one-bit rows give the bits the host draws
    # from the same mask in black and white, at every place in a byte; any
    # byte but 0 is True, as numpy reads a bool array made over other bytes.
    rng = np.random.default_rng(width)
    source = rng.integers(0, 256, (5, width, 3), dtype=np.uint8)
    raw = rng.choice(np.array([0, 0, 1, 2, 128, 255], dtype=np.uint8), (5, width))
    on = raw.view(bool)
    black_white = np.where(raw != 0, 0, 255).astype(np.uint8)
    assert np.array_equal(tinct.invert_picture(source, mask=on), tinct.invert_picture(source, mask=black_white))
    fill = rng.integers(0, 256, (5, width, 3), dtype=np.uint8)
    assert np.array_equal(tinct.blend(source, fill, 1.0, fill_mask=on),
                          tinct.blend(source, fill, 1.0, fill_mask=black_white))


def test_results_are_new_arrays():
    a = RGB.copy()
    r = tinct.ensure_picture_bits(a, 32)  # the host hands back the same picture
    assert np.array_equal(r, a) and not np.shares_memory(r, a)
    r[:] = 0
    assert np.array_equal(a, RGB)
    assert r.flags.writeable and r.flags.c_contiguous


def test_an_image_in_gives_an_image_with_its_metadata():
    image = tinct.Image(RGBA.copy(), icc=b"profile", exif=b"exif")
    r = tinct.contrast(image, 40, mask=tinct.Image(RGB))
    assert isinstance(r, tinct.Image)
    assert (r.icc, r.exif) == (b"profile", b"exif")
    assert np.array_equal(r.array, tinct.contrast(RGBA, 40, mask=RGB))
    assert not isinstance(tinct.contrast(RGB, 40, mask=image), tinct.Image)


def test_keywords_and_positions_by_declaration():
    fill = patterned(11, 9, 3, seed=18)
    by_position = tinct.blend(RGB, fill, 0.5, None, (10, -5))
    assert np.array_equal(by_position, tinct.blend(RGB, fill, opacity=0.5, location=(10, -5)))
    assert np.array_equal(by_position, tinct.blend(src=RGB, fill_picture=fill, location=np.array([10, -5]), opacity=0.5))
    assert not np.array_equal(by_position, tinct.blend(RGB, fill, 0.5))
    assert np.array_equal(tinct.color_filter(RGB, 1, 2, 3), tinct.color_filter(RGB, blue=3, green=2, red=1))
    assert np.array_equal(tinct.gray_scale(RGB, 2), tinct.gray_scale(RGB, grayscale_type_value=np.int64(2)))
