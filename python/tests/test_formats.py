"""Every format the command reads and writes, and the metadata it carries,
through tinct.read, tinct.Image and tinct.write."""

import datetime
import pickle
import struct
import warnings

import numpy as np
import pytest
from PIL import Image as PILImage
from PIL import PngImagePlugin

import tinct
from conftest import animated_gif, exif_block, icc_profile, patterned, run_command

XMP = (b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">'
       b'<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"/></x:xmpmeta><?xpacket end="w"?>')
TEXTS = (
    tinct.Text("Title", "Ein Sonnenuntergang über dem Meer"),  # tEXt, Latin-1
    tinct.Text("Comment", "made at test time " * 8, compressed=True),  # zTXt
    tinct.Text("Author", "Éloïse ✓", international=True, language="fr", translated_keyword="Autrice"),  # iTXt
)
TIME = datetime.datetime(2024, 2, 29, 13, 45, 7, tzinfo=datetime.timezone.utc)


def png_chunks(path):
    """The chunk types of a PNG file, in order."""
    data = path.read_bytes()
    types, at = [], 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        types.append(kind.decode())
        at += 12 + length
    return types


def exif_with_orientation(orientation):
    exif = PILImage.Exif()
    exif[0x010F] = "tinct"
    exif[0x0112] = orientation
    data = exif.tobytes()
    return data[6:] if data.startswith(b"Exif\x00\x00") else data


def meta_png(path):
    """A PNG made by another encoder with every kind of metadata PNG holds."""
    info = PngImagePlugin.PngInfo()
    info.add_text("Title", TEXTS[0].text)
    info.add_text("Comment", TEXTS[1].text, zip=True)
    info.add_itxt("Author", TEXTS[2].text, lang="fr", tkey="Autrice")
    info.add_itxt("XML:com.adobe.xmp", XMP.decode())
    info.add(b"tIME", struct.pack(">HBBBBB", 2024, 2, 29, 13, 45, 7))
    PILImage.fromarray(patterned(37, 53, seed=20)).save(path, pnginfo=info, dpi=(300, 300),
                                                        icc_profile=icc_profile(), exif=b"Exif\0\0" + exif_block())


@pytest.fixture(scope="session")
def files(tmp_path_factory):
    """Inputs of every format and kind, made by Pillow (its own encoders and
    the reference libraries) and by the package."""
    d = tmp_path_factory.mktemp("formats")
    meta_png(d / "meta.png")
    rgb, rgba, grey = patterned(37, 53, seed=21), patterned(37, 53, 4, seed=22), patterned(37, 53, 1, seed=23)
    PILImage.fromarray(rgb).save(d / "photo444.jpg", quality=92, subsampling=0, icc_profile=icc_profile(),
                                 exif=b"Exif\0\0" + exif_with_orientation(6))
    PILImage.fromarray(rgb).save(d / "rgb.tif", compression="tiff_lzw", dpi=(150, 150), description="a scan")
    PILImage.fromarray(rgba).save(d / "rgba.tif", compression="tiff_adobe_deflate")
    PILImage.fromarray(grey).save(d / "grey.tif")
    PILImage.fromarray(rgb).quantize(12).save(d / "palette.tif")
    PILImage.fromarray(grey).convert("1").save(d / "bits.tif", compression="group4")
    pages = [PILImage.fromarray(patterned(37, 53, seed=s)) for s in (24, 25, 26)]
    pages[0].save(d / "pages.tif", save_all=True, append_images=pages[1:])
    PILImage.fromarray(rgba).save(d / "lossless.webp", lossless=True)
    PILImage.fromarray(rgb).save(d / "lossy.webp", quality=80)
    PILImage.fromarray(rgba).save(d / "lossy-alpha.webp", quality=60)
    animated_gif(d / "anim.gif", frames=3, seed=27, size=(37, 53))
    animated_gif(d / "still.gif", frames=1, seed=28, transparency=False, size=(37, 53))
    tinct.write(d / "one-bit.png", patterned(37, 53, 1, seed=29) < 100)
    whole = (d / "meta.png").read_bytes()
    (d / "cut.png").write_bytes(whole[: len(whole) * 2 // 3])  # ends inside the pixels
    return d


# Each format the package writes, from inputs of each format: (input,
# output, the command's options, read()'s keywords, write()'s keywords).
ROUND_TRIPS = [
    ("meta.png", "out.png", [], {}, {}),
    ("meta.png", "out.tif", ["--png-compression", "9"], {}, {"png_compression": 9}),
    ("meta.png", "out.webp", ["--quality", "70"], {}, {"quality": 70}),
    ("meta.png", "out.jpg", ["--to-srgb"], {"to_srgb": True}, {}),
    ("photo444.jpg", "out.jpg", [], {}, {}),
    ("photo444.jpg", "out.jpg", ["--subsampling", "422", "--quality", "80"], {}, {"subsampling": "422", "quality": 80}),
    ("photo444.jpg", "out.webp", ["--subsampling", "444"], {}, {"subsampling": "444"}),
    ("rgb.tif", "out.png", [], {}, {}),
    ("rgba.tif", "out.tif", [], {}, {}),
    ("grey.tif", "out.jpg", [], {}, {}),
    ("bits.tif", "out.tif", [], {}, {}),
    ("pages.tif", "out.tif", [], {}, {}),
    ("lossless.webp", "out.webp", ["--lossless"], {}, {"lossless": True}),
    ("lossy-alpha.webp", "out.png", [], {}, {}),
    ("anim.gif", "out.png", [], {}, {}),
    ("anim.gif", "out.data", ["--format", "webp", "--lossless"], {}, {"format": "webp", "lossless": True}),
    ("one-bit.png", "out.png", [], {}, {}),
    ("cut.png", "out.png", ["--fail-on", "none"], {"fail_on": "none"}, {}),
]


def _notes(lines):
    return [line.split(": ", 2)[2] for line in lines if line.startswith(("tinct: note: ", "tinct: warning: "))]


@pytest.mark.parametrize("source, output, options, reading, writing", ROUND_TRIPS,
                         ids=["-".join([c[0], c[1]] + [o.lstrip("-") for o in c[2]]) for c in ROUND_TRIPS])
def test_same_file_and_notes_as_the_command(files, tmp_path, source, output, options, reading, writing):
    (tmp_path / "command").mkdir()
    (tmp_path / "package").mkdir()
    expected, got = tmp_path / "command" / output, tmp_path / "package" / output
    code, _, err = run_command("InvertPicture", files / source, *options, "-o", expected)
    assert code == 0, err

    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        image = tinct.read(files / source, **reading)
        tinct.write(got, tinct.invert_picture(image), **writing)
    assert got.read_bytes() == expected.read_bytes()
    # The same notes, naming the same files (the output under its own folder).
    said = [str(w.message).replace(str(tmp_path / "package"), str(tmp_path / "command")) for w in caught
            if issubclass(w.category, tinct.ImageNote)]
    assert said == _notes(err.splitlines())


def test_notes_are_warned_and_kept(files):
    with pytest.warns(tinct.ImageNote) as caught:
        image = tinct.read(files / "anim.gif")
    assert [str(w.message) for w in caught] == [f"{files / 'anim.gif'}: a GIF of 3 frames: only the first was used"]
    assert image.notes == ("a GIF of 3 frames: only the first was used",)
    with pytest.warns(tinct.ImageNote, match="decoded anyway: .*truncated"):
        tinct.read(files / "cut.png", fail_on="none")
    with pytest.raises(tinct.ImageError, match="cut.png"):
        tinct.read(files / "cut.png")


def test_png_metadata_kept_through_an_image(files, tmp_path):
    image = tinct.read(files / "meta.png")
    assert (image.format, image.xmp, image.texts, image.time) == ("png", XMP, TEXTS, TIME)
    assert image.resolution == tinct.Resolution(118.11, 118.11, "cm")  # 300 dpi, as pHYs holds it
    assert image.icc == icc_profile() and image.exif == exif_block()

    result = tinct.invert_picture(image)
    assert result.metadata == image.metadata
    assert pickle.loads(pickle.dumps(result)).metadata == image.metadata
    tinct.write(tmp_path / "out.png", result)
    back = tinct.read(tmp_path / "out.png")
    assert back.metadata == image.metadata
    assert np.array_equal(back.array, 255 - image.array)
    # Another decoder finds every piece where PNG keeps it.
    assert png_chunks(tmp_path / "out.png").count("tIME") == 1
    with PILImage.open(tmp_path / "out.png") as other:
        assert other.text["Title"] == TEXTS[0].text and other.text["Author"] == TEXTS[2].text
        assert other.text["XML:com.adobe.xmp"] == XMP.decode()
        assert other.info["dpi"] == pytest.approx((300, 300), abs=0.01)
        assert other.info["icc_profile"] == icc_profile()


def test_metadata_given_to_an_image(tmp_path):
    image = tinct.Image(patterned(20, 30), xmp=XMP, texts=TEXTS[1:], time=TIME, orientation=3,
                        resolution=(72, 72, "inch"), exif=exif_with_orientation(3))
    image.texts += (("Software", "tinct"),)
    tinct.write(tmp_path / "a.png", image)
    back = tinct.read(tmp_path / "a.png")
    assert (back.xmp, back.texts, back.time, back.orientation) == (XMP, TEXTS[1:] + (tinct.Text("Software", "tinct"),),
                                                                    TIME, 3)
    assert back.resolution[:2] == pytest.approx((72 / 2.54,) * 2, abs=0.01) and back.resolution.unit == "cm"
    # Set on one Image, the metadata of another is left alone.
    other = back.replace(icc=icc_profile())
    assert other.icc == icc_profile() and back.icc == b""
    for fields, error, words in [
        ({"texts": [("", "no keyword")]}, ValueError, "keyword '' is not 1 to 79 characters"),
        ({"texts": [("Title", "✓")]}, ValueError, "text: '✓' has characters that Latin-1 cannot hold"),
        ({"resolution": (0, 72, "inch")}, ValueError, "resolution: 0 pixels a unit"),
        ({"resolution": (72, 72, "metre")}, ValueError, "unit 'metre'"),
        ({"orientation": 9}, ValueError, "orientation: 9 is outside 1 to 8"),
        ({"xmp": "text"}, TypeError, "xmp: expected bytes"),
        ({"format": "png"}, TypeError, "no metadata field 'format'"),
    ]:
        with pytest.raises(error, match=words):
            tinct.Image(patterned(4, 4), **fields)


# Files of other encoders: (file, what Pillow converts it to, the package's
# array shape, whether it is one-bit).
READS = [
    ("rgb.tif", "RGB", 3, False),
    ("rgba.tif", "RGBA", 4, False),
    ("grey.tif", "L", None, False),
    ("palette.tif", "RGB", 3, False),
    ("bits.tif", "L", None, True),
    ("pages.tif", "RGB", 3, False),
    ("lossless.webp", "RGBA", 4, False),
    ("lossy.webp", "RGB", 3, False),
    ("lossy-alpha.webp", "RGBA", 4, False),
    ("anim.gif", "RGBA", 4, False),
    ("still.gif", "RGB", 3, False),
]


@pytest.mark.parametrize("name, mode, channels, one_bit", READS, ids=[r[0] for r in READS])
def test_files_of_other_encoders(files, name, mode, channels, one_bit):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", tinct.ImageNote)
        image = tinct.read(files / name)
    with PILImage.open(files / name) as other:
        expected = np.asarray(other.convert(mode))
    assert image.array.shape == (37, 53) + ((channels,) if channels else ())
    assert np.array_equal(image.array, expected)
    assert image.one_bit == one_bit and image.format == {"tif": "tiff"}.get(name.rsplit(".")[1], name.rsplit(".")[1])


def test_tiff_and_jpeg_metadata(files):
    scan = tinct.read(files / "rgb.tif")
    assert (scan.description, scan.resolution) == ("a scan", (150, 150, "inch"))
    photo = tinct.read(files / "photo444.jpg")
    assert (photo.subsampling, photo.orientation, photo.icc) == ("444", 6, icc_profile())


@pytest.mark.parametrize("path, format, written", [
    ("a.tiff", None, "tiff"), ("a.TIF", None, "tiff"), ("a.jpeg", None, "jpg"), ("a.WebP", None, "webp"),
    ("a.out", "jpeg", "jpg"), ("a.out", "TIF", "tiff"), ("a.png", "webp", "webp"),
])
def test_format_by_extension_or_name(tmp_path, path, format, written):
    tinct.write(tmp_path / path, patterned(8, 8), format=format)
    assert tinct.read(tmp_path / path).format == written


def test_write_options_reach_the_encoders(tmp_path):
    rgba = patterned(40, 56, 4, seed=30)
    tinct.write(tmp_path / "exact.webp", rgba, lossless=True)
    assert np.array_equal(tinct.read(tmp_path / "exact.webp").array, rgba)
    tinct.write(tmp_path / "lossy.webp", rgba, quality=50)
    assert not np.array_equal(tinct.read(tmp_path / "lossy.webp").array, rgba)
    for subsampling in ("444", "4:2:2", "420"):
        tinct.write(tmp_path / "a.jpg", rgba, subsampling=subsampling)
        assert tinct.read(tmp_path / "a.jpg").subsampling == subsampling.replace(":", "")
    sizes = []
    for level in (0, 9):
        tinct.write(tmp_path / f"{level}.tif", rgba, png_compression=level)
        sizes.append((tmp_path / f"{level}.tif").stat().st_size)
    assert sizes[0] > sizes[1]


def test_damaged_metadata_is_left_out_with_a_note_by_default(tmp_path):
    rgb = patterned(12, 8, 3, seed=31)
    PILImage.fromarray(rgb).save(tmp_path / "good.png", icc_profile=icc_profile())
    data = bytearray((tmp_path / "good.png").read_bytes())
    at = data.index(b"iCCP")
    length = struct.unpack(">I", data[at - 4:at])[0]
    data[at + 4 + length + 3] ^= 1  # the last byte of its CRC
    (tmp_path / "bad.png").write_bytes(bytes(data))
    with pytest.warns(tinct.ImageNote, match="decoded anyway: iCCP: CRC error"):
        image = tinct.read(tmp_path / "bad.png")
    assert np.array_equal(image.array, rgb)
    assert image.icc == b""
    with pytest.raises(tinct.ImageError, match=r"iCCP: CRC error \(fail_on=\"error\" tolerates it\)"):
        tinct.read(tmp_path / "bad.png", fail_on="warning")
