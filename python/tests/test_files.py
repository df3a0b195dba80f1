"""tinct.read and tinct.write: round trips, files of another encoder, errors."""

import os

import numpy as np
import pytest
from PIL import Image as PILImage

import tinct
from conftest import exif_block, icc_profile, patterned, run_command

KINDS = {
    "rgb": patterned(19, 27, 3),
    "rgba": patterned(19, 27, 4, seed=1),
    "grey": patterned(19, 27, 1, seed=2),
    "grey-alpha": patterned(19, 27, 2, seed=3),
}


@pytest.mark.parametrize("kind", KINDS)
def test_png_round_trip_keeps_pixels_and_metadata(tmp_path, kind):
    icc, exif = icc_profile() if kind.startswith("rgb") else b"", exif_block()
    image = tinct.Image(KINDS[kind], icc=icc, exif=exif)
    tinct.write(tmp_path / "a.png", image)
    back = tinct.read(tmp_path / "a.png")
    assert back.array.dtype == np.uint8 and np.array_equal(back.array, image.array)
    assert (back.icc, back.exif, back.reduced_from_16_bits) == (icc, exif, False)
    # Another decoder sees the same.
    with PILImage.open(tmp_path / "a.png") as other:
        assert np.array_equal(np.asarray(other), image.array)
        assert other.info.get("icc_profile", b"") == icc
        assert other.getexif().get(0x010F) == "tinct"


def test_jpeg_round_trip_keeps_metadata(tmp_path):
    icc, exif = icc_profile(), exif_block()
    y, x = np.mgrid[0:32, 0:48]
    smooth = {"rgb": np.stack([x * 5, y * 7, (x + y) * 3], -1).astype(np.uint8), "grey": (x * 5).astype(np.uint8)}
    for kind in ("rgb", "grey"):
        tinct.write(tmp_path / "a.jpg", tinct.Image(smooth[kind], icc=icc if kind == "rgb" else b"", exif=exif),
                    quality=95)
        back = tinct.read(tmp_path / "a.jpg")
        assert back.array.shape == smooth[kind].shape
        assert np.abs(back.array.astype(int) - smooth[kind]).max() <= 8
        assert back.exif == exif and back.icc == (icc if kind == "rgb" else b"")
        with PILImage.open(tmp_path / "a.jpg") as other:
            assert other.format == "JPEG" and other.info.get("icc_profile", b"") == back.icc


def test_write_options(tmp_path):
    a = KINDS["rgba"]
    tinct.write(tmp_path / "low.jpg", a, quality=5)
    tinct.write(tmp_path / "high.jpg", a, quality=100)
    assert os.path.getsize(tmp_path / "low.jpg") < os.path.getsize(tmp_path / "high.jpg")
    assert tinct.read(tmp_path / "low.jpg").array.shape == (19, 27, 3)  # JPEG keeps no alpha
    tinct.write(tmp_path / "a.out", a, format="png", png_compression=9)
    assert np.array_equal(tinct.read(tmp_path / "a.out").array, a)
    tinct.write(tmp_path / "bits.png", a[..., 0] < 128)  # one bit: black 0, white 255
    assert np.array_equal(tinct.read(tmp_path / "bits.png").array, np.where(a[..., 0] < 128, 0, 255))


def test_files_of_another_encoder(tmp_path):
    rgb = KINDS["rgb"]
    palette = PILImage.fromarray(rgb).quantize(16)
    palette.info["transparency"] = 3
    palette.save(tmp_path / "palette.png", transparency=3)
    with PILImage.open(tmp_path / "palette.png") as p:
        expected = np.asarray(p.convert("RGBA"))
    assert np.array_equal(tinct.read(tmp_path / "palette.png").array, expected)

    deep = (patterned(19, 27, 1).astype(np.uint16) * 257 + 100).astype(np.uint16)
    PILImage.fromarray(deep).save(tmp_path / "deep.png")
    with pytest.warns(tinct.ImageNote, match="deep.png: 16-bit channels reduced to 8 bits"):
        back = tinct.read(tmp_path / "deep.png")
    assert back.reduced_from_16_bits
    # Reduced to 8 bits by rounding, as libpng's scaling does.
    assert np.abs(back.array.astype(int) - np.round(deep / 257)).max() <= 1

    PILImage.fromarray(rgb).save(tmp_path / "photo.jpg", quality=90)
    photo = tinct.read(tmp_path / "photo.jpg")
    with PILImage.open(tmp_path / "photo.jpg") as other:
        assert photo.array.shape == (19, 27, 3)
        assert np.abs(photo.array.astype(int) - np.asarray(other)).max() <= 1


@pytest.mark.parametrize("content, words", [
    (b"", "empty file"),
    (b"not a picture at all", "not a PNG, JPEG, TIFF, WebP or GIF file"),
    (b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR", "cannot decode PNG"),
    (b"\xff\xd8\xff\xe0\0\x10JFIF", "cannot decode JPEG"),
])
def test_unreadable_files(tmp_path, content, words):
    path = tmp_path / "bad.png"
    path.write_bytes(content)
    with pytest.raises(tinct.ImageError) as caught:
        tinct.read(path)
    assert str(caught.value).startswith(str(path)) and words in str(caught.value)
    assert isinstance(caught.value, OSError)


def test_read_and_write_errors(tmp_path):
    with pytest.raises(tinct.ImageError, match="cannot open"):
        tinct.read(tmp_path / "missing.png")
    tinct.write(tmp_path / "big.png", KINDS["rgb"])
    with pytest.raises(tinct.ImageError, match="exceeds the limit of 500 pixels"):
        tinct.read(tmp_path / "big.png", max_pixels=500)
    with pytest.raises(tinct.ImageError, match="cannot create a file"):
        tinct.write(tmp_path / "no" / "such" / "dir.png", KINDS["rgb"])
    for path, options, words in [
        ("a.bmp", {}, r"cannot tell the format of .*a.bmp \(use .png, .jpg, .tif or .webp, or format=\)"),
        ("a.gif", {}, "GIF files are read, not written: use .png, .jpg, .tif or .webp for"),
        ("a.png", {"format": "bmp"}, "format: bmp is not a format tinct writes"),
        ("a.png", {"format": "x.png"}, "format: x.png is not a format tinct writes"),
        ("a.png", {"format": "GIF"}, r"format: GIF files are read, not written \(png, jpg, tiff or webp\)"),
        ("a.jpg", {"subsampling": "411"}, "subsampling: '411' is not 444, 422 or 420"),
    ]:
        with pytest.raises(ValueError, match=words):
            tinct.write(tmp_path / path, KINDS["rgb"], **options)
    with pytest.raises(TypeError, match="lossless: expected True or False"):
        tinct.write(tmp_path / "a.webp", KINDS["rgb"], lossless=1)
    with pytest.raises(ValueError, match="fail_on: 'errors' is not none, truncated, error or warning"):
        tinct.read(tmp_path / "big.png", fail_on="errors")
    with pytest.raises(TypeError, match="to_srgb: expected True or False"):
        tinct.read(tmp_path / "big.png", to_srgb="yes")
    with pytest.raises(TypeError, match="auto_orient: expected True or False"):
        tinct.read(tmp_path / "big.png", auto_orient=1)
    with pytest.raises(ValueError, match="quality: 0 is outside 1 to 100"):
        tinct.write(tmp_path / "a.jpg", KINDS["rgb"], quality=0)
    with pytest.raises(ValueError, match="png_compression: 10 is outside 0 to 9"):
        tinct.write(tmp_path / "a.png", KINDS["rgb"], png_compression=10)
    with pytest.raises(TypeError, match="image: expected a numpy array"):
        tinct.write(tmp_path / "a.png", [[0]])
    assert sorted(os.listdir(tmp_path)) == ["big.png"]  # nothing half-written


def _orientation_exif(orientation):
    """An EXIF block of one entry: Orientation."""
    return bytes([0x4D, 0x4D, 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, orientation, 0, 0, 0, 0,
                  0, 0])


# (file, orientation, the method, the command's options, the package's
# arguments, each picture read with auto_orient); a fill is stored turned too.
ORIENTED = [
    ("stored.png", 6, "InvertPicture", [], {}),
    ("stored.jpg", 8, "Brightness", ["--value", "30"], {"value": 30}),
    ("stored.png", 5, "Blend", ["--fillpicture", "fill.png", "--opacity", "0.6", "--location", "4,9"],
     {"fill_picture": "fill.png", "opacity": 0.6, "location": (4, 9)}),
]


@pytest.mark.parametrize("name, orientation, method, options, params", ORIENTED)
def test_auto_orient_as_the_command(tmp_path, name, orientation, method, options, params):
    stored = tinct.Image(KINDS["rgba"] if name.endswith(".png") else KINDS["rgb"],
                         exif=_orientation_exif(orientation))
    tinct.write(tmp_path / name, stored, quality=95)
    tinct.write(tmp_path / "fill.png", tinct.Image(patterned(11, 7, 4, seed=5), exif=_orientation_exif(3)))
    as_stored = tinct.read(tmp_path / name)
    assert as_stored.orientation == orientation and as_stored.array.shape[:2] == (19, 27)

    expected = tmp_path / "command.png"
    code, _, err = run_command(method, tmp_path / name, *[tmp_path / o if o.endswith(".png") else o
                                                          for o in options], "--auto-orient", "-o", expected)
    assert code == 0, err
    upright = tinct.read(tmp_path / name, auto_orient=True)
    assert upright.orientation == 1 and upright.array.shape[:2] == (27, 19)
    args = {k: tinct.read(tmp_path / v, auto_orient=True) if isinstance(v, str) else v for k, v in params.items()}
    got = tmp_path / "package.png"
    tinct.write(got, tinct.function(method)(upright, **args))
    assert got.read_bytes() == expected.read_bytes()
