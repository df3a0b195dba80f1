"""Image files through the command's own codecs, and tinct.Image."""

import dataclasses
import os

import numpy as np

from . import _tinct

# What a result takes from its main input and what write() hands the codec,
# besides the pixels: the metadata the command carries from input to output.
CARRIED = ("icc", "exif", "grey")
MAX_PIXELS = 268435456


@dataclasses.dataclass(eq=False)
class Image:
    """An array with the metadata of the file it came from.

    ``array`` is uint8 (h, w, 3) or (h, w, 4) for colour, (h, w) or (h, w, 2)
    for grey, alpha last; or bool (h, w), True black. ``icc`` is the ICC
    profile and ``exif`` the EXIF block (without its "Exif" prefix), empty
    when the file had none. ``reduced_from_16_bits`` says the file's 16-bit
    channels were reduced to 8 on reading. ``grey`` says the file was grey:
    a result without colour is then written grey, as the command writes it.

    The methods take an Image wherever they take an array; when the main
    picture is one, the result is an Image with its metadata, as the command
    carries a file's metadata to its output.
    """

    array: np.ndarray
    icc: bytes = b""
    exif: bytes = b""
    reduced_from_16_bits: bool = False
    grey: bool = False

    @property
    def height(self):
        return self.array.shape[0]

    @property
    def width(self):
        return self.array.shape[1]

    def __array__(self, dtype=None):
        return self.array if dtype is None else self.array.astype(dtype)

    def replace(self, array):
        """The same metadata with other pixels."""
        return dataclasses.replace(self, array=array)


Image.__module__ = "tinct"


def read(path, *, max_pixels=MAX_PIXELS):
    """Reads a PNG or JPEG file, recognised by its content, into an Image.

    Larger pictures than ``max_pixels`` are refused from the header, before
    any pixel memory is taken. Raises tinct.ImageError, naming the file, for
    a file that cannot be read or decoded.
    """
    max_pixels = _count(max_pixels, "max_pixels", 1, 2**63 - 1)
    return Image(**_tinct.read(os.fspath(path), max_pixels))


def write(path, image, *, quality=90, png_compression=1, format=None):
    """Writes an array or an Image, with its metadata, as the command writes.

    The format follows the extension (.png, .jpg, .jpeg) unless ``format``
    ("png" or "jpg") says. ``quality`` (1 to 100) is JPEG's, ``png_compression``
    (0 to 9) PNG's zlib level. JPEG keeps no alpha. The file is written
    beside its place and renamed into it when complete. Raises
    tinct.ImageError for a file that cannot be written.
    """
    path = os.fspath(path)
    quality = _count(quality, "quality", 1, 100)
    png_compression = _count(png_compression, "png_compression", 0, 9)
    if format is None:
        format = _tinct.format_of(path)
        if not format:
            names = ", ".join(ext for _, ext in _tinct.formats())
            raise ValueError(f"cannot tell the format of {path} (use {names}, or format=)")
    elif not isinstance(format, str):
        raise TypeError(f"format: expected a str, not {type(format).__name__}")
    metadata = {}
    if isinstance(image, Image):
        metadata = {name: getattr(image, name) for name in CARRIED}
        metadata["icc"], metadata["exif"] = bytes(image.icc), bytes(image.exif)
        image = image.array
    elif not isinstance(image, np.ndarray):
        raise TypeError(f"image: expected a numpy array or tinct.Image, not {type(image).__name__}")
    _tinct.write(path, image, metadata, format, quality, png_compression)


def _count(value, name, low, high):
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{name}: expected an integer, not {type(value).__name__}")
    if not low <= value <= high:
        raise ValueError(f"{name}: {value} is outside {low} to {high}")
    return int(value)
