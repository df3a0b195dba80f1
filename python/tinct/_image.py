"""Image files through the command's own codecs, and tinct.Image."""

import os
import warnings

import numpy as np

from . import _tinct
from ._errors import ImageError, own_words
from ._metadata import (Resolution, Text, _changed, _count, _datetime, _fail_level, _flag, _listed,
                        _metadata_property, _str, _subsampling)

# The command's defaults, from the codecs themselves.
_READ = _tinct.read_defaults()
_WRITE = _tinct.write_defaults()
MAX_PIXELS = _READ["max_pixels"]
# (name, extension, writable) in the library's order.
FORMATS = tuple(_tinct.formats())
WRITTEN_NAMES = _listed(name for name, _, writable in FORMATS if writable)
WRITTEN_EXTENSIONS = _listed(ext for _, ext, writable in FORMATS if writable)


class ImageNote(UserWarning):
    """What the codecs say of a file besides its pixels, in the command's
    words and naming the file: frames or pages left unread, 16-bit channels
    reduced, damage let through by ``fail_on``, metadata that an output
    format cannot hold."""


ImageNote.__module__ = "tinct"


class Image:
    """An array with the metadata of the file it came from.

    ``array`` is uint8 (h, w, 3) or (h, w, 4) for colour, (h, w) or (h, w, 2)
    for grey, alpha last; or bool (h, w), True black. The metadata is
    everything the codecs read besides the pixels, all of it carried to the
    output as the command carries a file's metadata to its result; the
    common parts read as properties:

    - ``icc``, ``exif`` (without its "Exif" prefix), ``xmp``: bytes, empty
      when the file had none;
    - ``resolution``: a :class:`tinct.Resolution`, or None;
    - ``texts``: PNG text chunks other than XMP, :class:`tinct.Text` each;
    - ``orientation``: the EXIF or TIFF orientation of the stored pixels, 1
      (upright) to 8; the pixels are as stored;
    - ``time``: a PNG's tIME as a UTC datetime, or None; ``description``: a
      TIFF's ImageDescription;
    - ``format`` ("png", "jpg", "tiff", "webp", "gif"; None for an Image
      not read from a file), ``subsampling`` (a JPEG's "444", "422" or
      "420", which a JPEG output keeps), ``grey`` and ``one_bit`` (a result
      without colour is written grey, one of two levels one bit a pixel, as
      the command writes them), ``reduced_from_16_bits``, and ``notes``
      (what the reader said of the file, as tinct.read warned it).

    ``metadata`` is a copy of the whole, opaque but for these properties,
    to give to ``Image(array, metadata=...)``. The properties but
    ``format`` and ``notes`` can be given as keywords and set.

    The methods take an Image wherever they take an array; when the main
    picture is one, the result is an Image with its metadata.
    """

    __slots__ = ("array", "_metadata")

    def __init__(self, array, *, metadata=None, **fields):
        self.array = array
        if metadata is None:
            metadata = _tinct.Metadata()
        elif not isinstance(metadata, _tinct.Metadata):
            raise TypeError(f"metadata: expected the metadata of an Image, not {type(metadata).__name__}")
        self._metadata = _changed(metadata, fields)

    icc = _metadata_property("icc", "The ICC profile; empty for none.")
    exif = _metadata_property("exif", "The EXIF block, without the \"Exif\" prefix; empty for none.")
    xmp = _metadata_property("xmp", "The XMP packet; empty for none.")
    resolution = _metadata_property("resolution", "A tinct.Resolution, or None when unknown.",
                                    shown=lambda r: None if r is None else Resolution(*r))
    texts = _metadata_property("texts", "PNG text chunks other than XMP, as tinct.Text.",
                               shown=lambda ts: tuple(Text(*t) for t in ts))
    orientation = _metadata_property("orientation", "The orientation of the stored pixels: 1 upright .. 8.")
    description = _metadata_property("description", "A TIFF's ImageDescription; empty for none.")
    time = _metadata_property("time", "A PNG's tIME, a UTC datetime; None for none.", shown=_datetime)
    grey = _metadata_property("grey", "The file was grey: a result without colour is written grey.")
    one_bit = _metadata_property("one_bit", "The file was one-bit: a two-level grey result is written so.")
    reduced_from_16_bits = _metadata_property("reduced_from_16_bits", "The file's 16-bit channels became 8.")
    subsampling = _metadata_property("subsampling", "A JPEG's chroma subsampling, \"444\", \"422\" or \"420\".")
    format = _metadata_property("format", "The format of the file read, or None.", settable=False)
    notes = _metadata_property("notes", "What the reader said of the file.", settable=False, shown=tuple)

    @property
    def metadata(self):
        return self._metadata.copy()

    @property
    def height(self):
        return self.array.shape[0]

    @property
    def width(self):
        return self.array.shape[1]

    def __array__(self, dtype=None):
        return self.array if dtype is None else self.array.astype(dtype)

    def replace(self, array=None, **fields):
        """The same metadata (with ``fields`` changed) and other pixels."""
        image = Image.__new__(Image)
        image.array = self.array if array is None else array
        image._metadata = _changed(self._metadata, fields) if fields else self._metadata
        return image

    def __reduce__(self):
        return (_rebuilt, (self.array, self._metadata))

    def __repr__(self):
        shape = "x".join(map(str, getattr(self.array, "shape", ())))
        kind = getattr(getattr(self.array, "dtype", None), "name", type(self.array).__name__)
        parts = [f"{shape} {kind}"]
        if self.format:
            parts.append(f"from {self.format}")
        parts += [f"{name} of {len(getattr(self, name))} bytes" for name in ("icc", "exif", "xmp")
                  if getattr(self, name)]
        return f"tinct.Image({', '.join(parts)})"


Image.__module__ = "tinct"


def _rebuilt(array, metadata):
    return Image(array, metadata=metadata)


def readable(array, name):
    """The array, or a C-contiguous copy where its rows are not read as they
    lie (every other column, channels reversed, transposed, Fortran order):
    a crop or a flip of the rows is read in place."""
    return array if _tinct.check_array(array, name) else np.ascontiguousarray(array)


def _warn(lines, stacklevel=3):
    for line in lines:
        warnings.warn(ImageNote(own_words(line)), stacklevel=stacklevel)


def _in_own_words(call, *args):
    try:
        return call(*args)
    except ImageError as e:
        raise ImageError(own_words(str(e))) from None


def _name_of(file):
    """How messages name a file object: its own name when it has one."""
    name = getattr(file, "name", None)
    return name if isinstance(name, str) else f"<{type(file).__name__}>"


_BYTES = (bytes, bytearray, memoryview)


def read(source, *, max_pixels=MAX_PIXELS, fail_on=_READ["fail_on"], to_srgb=_READ["to_srgb"],
         auto_orient=False):
    """Reads a PNG, JPEG, TIFF (its first page), WebP or GIF (their first
    frame), recognised by its content, into an Image with all its metadata.

    ``source`` is a path, the file's bytes (bytes, bytearray or memoryview),
    or a file object open for reading in binary (an open file, io.BytesIO),
    read from where it stands to its end.
    Larger pictures than ``max_pixels`` are refused from the header, before
    any pixel memory is taken. ``fail_on`` is the command's ``--fail-on``:
    which of the decoder's reports about a damaged file fail it ("none",
    "truncated", "error", by default damage to the pixels, damaged metadata
    left out with a note, or "warning", every report);
    ``to_srgb`` its ``--to-srgb``: every picture with a profile converted to
    sRGB, the profile dropped (else only CMYK is converted); ``auto_orient``
    its ``--auto-orient``: a picture stored turned (its EXIF or TIFF
    orientation not 1) is turned as it is shown, and its metadata then says
    upright (``orientation`` 1, the EXIF block patched). What the command
    would note about the file (frames left out, reports let through) is
    warned as tinct.ImageNote and kept in ``notes``. Raises
    tinct.ImageError, naming the file ("<bytes>", or a file object's name),
    for a file that cannot be read or decoded.
    """
    max_pixels = _count(max_pixels, "max_pixels", 1, 2**63 - 1)
    options = (max_pixels, _fail_level(fail_on), _flag(to_srgb, "to_srgb"), _flag(auto_orient, "auto_orient"))
    if isinstance(source, _BYTES):
        found = _in_own_words(_tinct.read_memory, source, "<bytes>", *options)
    elif isinstance(source, (str, os.PathLike)):
        found = _in_own_words(_tinct.read, os.fspath(source), *options)
    elif callable(getattr(source, "read", None)):
        data = source.read()
        if not isinstance(data, _BYTES):
            raise TypeError(f"source: {_name_of(source)} gave {type(data).__name__}, not bytes: open it in binary")
        found = _in_own_words(_tinct.read_memory, data, _name_of(source), *options)
    else:
        raise TypeError(f"source: expected a path, bytes or a file object, not {type(source).__name__}")
    array, metadata, report = found
    # The command's lines start with "note: " or "warning: ".
    _warn(line.partition(": ")[2] for line in report)
    image = Image.__new__(Image)
    image.array, image._metadata = array, metadata
    return image


def output_format(path, format):
    """The name of the format that ``path`` is written in, by ``format``
    (any name the command's --format takes) or else by its extension."""
    if format is None:
        name = _tinct.format_of(path)
        if not name:
            raise ValueError(f"cannot tell the format of {path} (use {WRITTEN_EXTENSIONS}, or format=)")
        if not dict((n, w) for n, _, w in FORMATS)[name]:
            raise ValueError(f"{name.upper()} files are read, not written: use {WRITTEN_EXTENSIONS} for {path}")
        return name
    name = _tinct.format_named(_str(format, "format"))
    if not name:
        raise ValueError(f"format: {format} is not a format tinct writes")
    if not dict((n, w) for n, _, w in FORMATS)[name]:
        raise ValueError(f"format: {name.upper()} files are read, not written ({WRITTEN_NAMES})")
    return name


def write(target, image, *, quality=_WRITE["quality"], png_compression=_WRITE["png_compression"],
          lossless=_WRITE["lossless"], subsampling=None, format=None):
    """Writes an array or an Image, with its metadata, as the command writes
    a result.

    ``target`` is a path or a file object open for writing in binary (an
    open file, io.BytesIO), which gets the file's bytes at once. The format
    follows the extension (.png, .jpg or .jpeg, .tif or .tiff, .webp) of the
    path or of the file object's name unless ``format`` ("png", "jpg",
    "tiff" or "webp") says.
    ``quality`` (1 to 100) is JPEG's and lossy WebP's, ``png_compression``
    (0 to 9) the zlib level of PNG and TIFF, ``lossless`` codes WebP
    without loss, ``subsampling`` ("444", "422" or "420") is JPEG's chroma
    subsampling, by default a JPEG input's own, else "420" (WebP's lossy
    coding is 4:2:0 always, and "444" sharpens it). JPEG keeps no alpha.
    What the format cannot hold is left out with a tinct.ImageNote warning.
    A path is written beside its place and renamed into it when complete.
    Raises tinct.ImageError for a file that cannot be written.
    """
    to_file = not isinstance(target, (str, os.PathLike))
    if to_file and not callable(getattr(target, "write", None)):
        raise TypeError(f"target: expected a path or a file object, not {type(target).__name__}")
    name = _name_of(target) if to_file else os.fspath(target)
    format = output_format(name, format)
    quality = _count(quality, "quality", 1, 100)
    png_compression = _count(png_compression, "png_compression", 0, 9)
    lossless = _flag(lossless, "lossless")
    subsampling = _subsampling(subsampling) or ""
    metadata = None
    if isinstance(image, Image):
        image, metadata = image.array, image._metadata
    if not isinstance(image, np.ndarray):
        raise TypeError(f"image: expected a numpy array or tinct.Image, not {type(image).__name__}")
    image = readable(image, "image")
    options = (image, metadata, format, quality, png_compression, lossless, subsampling)
    if not to_file:
        _warn(_in_own_words(_tinct.write, name, *options))
        return
    data, notes = _in_own_words(_tinct.write_memory, name, *options)
    target.write(data)
    _warn(notes)
