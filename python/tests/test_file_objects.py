"""tinct.read and tinct.write on bytes and file objects, as on paths: the
same pixels, metadata and file bytes; errors and notes name the object; the
package's messages in its own words."""

import io
import re

import numpy as np
import pytest

import tinct
from conftest import ROOT, exif_block, icc_profile, patterned

IMAGE = tinct.Image(patterned(21, 34, 4, seed=40), icc=icc_profile(), exif=exif_block())


@pytest.mark.parametrize("format", ["png", "jpg", "tiff", "webp"])
@pytest.mark.parametrize("source", ["bytes", "bytearray", "memoryview", "BytesIO", "open file"])
def test_read_and_write_bytes_and_file_objects(tmp_path, format, source):
    path = tmp_path / f"a.{format}"
    tinct.write(path, IMAGE)
    data = path.read_bytes()
    given = {"bytes": lambda: data, "bytearray": lambda: bytearray(data), "memoryview": lambda: memoryview(data),
             "BytesIO": lambda: io.BytesIO(data), "open file": lambda: open(path, "rb")}[source]()
    from_path, from_memory = tinct.read(path), tinct.read(given)
    np.testing.assert_array_equal(from_memory.array, from_path.array)
    assert (from_memory.icc, from_memory.exif, from_memory.format) == (from_path.icc, from_path.exif, format)
    # Written to a file object, the bytes are those of the path.
    out = io.BytesIO()
    tinct.write(out, IMAGE, format=format)
    assert out.getvalue() == data
    with open(tmp_path / f"b.{format}", "wb") as f:  # an open file's name tells its format
        tinct.write(f, IMAGE)
    assert (tmp_path / f"b.{format}").read_bytes() == data


def test_notes_name_the_file_object():
    with pytest.warns(tinct.ImageNote, match="^<BytesIO>: EXIF block left out") as noted:
        tinct.write(io.BytesIO(), tinct.Image(patterned(5, 6), exif=exif_block()), format="tiff")
    assert len(noted) == 1


def test_errors_name_what_was_given(tmp_path):
    with pytest.raises(tinct.ImageError, match="^<bytes>: not a PNG, JPEG, TIFF, WebP or GIF file$"):
        tinct.read(b"not a picture")
    with pytest.raises(tinct.ImageError, match="^<bytes>: empty file$"):
        tinct.read(b"")
    with pytest.raises(tinct.ImageError, match="^<BytesIO>: not a PNG"):
        tinct.read(io.BytesIO(b"GIF90 nothing"))
    with pytest.raises(TypeError, match="gave str, not bytes: open it in binary"):
        tinct.read(io.StringIO("text"))
    with pytest.raises(TypeError, match="source: expected a path, bytes or a file object, not int"):
        tinct.read(5)
    with pytest.raises(ValueError, match="cannot tell the format of <BytesIO>"):
        tinct.write(io.BytesIO(), IMAGE)
    with pytest.raises(TypeError, match="target: expected a path or a file object, not bytes"):
        tinct.write(b"a.png", IMAGE)


def test_messages_in_the_package_words(tmp_path):
    tinct.write(tmp_path / "a.png", IMAGE)
    cut = (tmp_path / "a.png").read_bytes()[:-30]
    with pytest.raises(tinct.ImageError) as caught:
        tinct.read(cut)
    assert str(caught.value).startswith("<bytes>: ") and 'fail_on="none" tolerates it' in str(caught.value)
    assert "--" not in str(caught.value)
    with pytest.warns(tinct.ImageNote) as noted:
        tinct.read(cut, fail_on="none")
    assert noted and all("--" not in str(n.message) for n in noted)
    # The command's help, which the docstrings take, in the package's words too.
    texts = [m.summary for m in tinct.methods()] + [p.text for m in tinct.methods() for p in m.params]
    assert "see fill_alpha" in " ".join(texts)
    assert not [t for t in texts if re.search(r"--[a-z]", t)]


def test_version_is_the_project_one():
    assert tinct.__version__ == re.search(r"project\(tinct VERSION ([0-9.]+)",
                                          (ROOT / "CMakeLists.txt").read_text()).group(1)
