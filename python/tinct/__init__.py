"""The effects of the tinct plug-in on numpy arrays and image files.

The package is a host of its own over the same host library as the ``tinct``
command: at import it loads the plug-in that ships beside it (or the one
that ``TINCT_PLUGIN`` names) and makes one function per registered method,
named in snake case (``Brightness`` -> ``brightness``, ``ColorFilter`` ->
``color_filter``), with the method's parameters in declaration order.

    >>> import numpy as np, tinct
    >>> a = np.zeros((4, 6, 3), np.uint8)
    >>> int(tinct.invert_picture(a)[0, 0, 0])
    255

Images are uint8 arrays (h, w, 3) or (h, w, 4) (RGB, and alpha that passes
through untouched), (h, w) grey, (h, w, 2) grey and alpha, or bool (h, w)
for one-bit pictures (True is black); or a :class:`tinct.Image`, an array
with the metadata of its file. :func:`tinct.read` and :func:`tinct.write`
go through the command's own codecs: PNG, JPEG, TIFF and WebP read and
written, GIF read, with every piece of metadata the command carries.
"""

from . import _tinct
from ._errors import ImageError, MaskMismatch, MaskWarning, NoPicture
from ._image import Image, ImageNote, read, write
from ._metadata import Resolution, Text
from ._functions import function, methods
from ._methods import Method, Param
from ._batch import BatchReport, Outcome, batch

# The project's one version, which the extension is built with.
__version__ = _tinct.__version__

__all__ = [
    "BatchReport",
    "Image",
    "ImageError",
    "ImageNote",
    "MaskMismatch",
    "MaskWarning",
    "Method",
    "NoPicture",
    "Outcome",
    "Param",
    "Resolution",
    "Text",
    "batch",
    "function",
    "methods",
    "read",
    "write",
]

for _method in methods():
    if _method.python_name in globals():
        # A method whose name the package already uses stays reachable
        # through tinct.function().
        continue
    globals()[_method.python_name] = _method.function
    __all__.append(_method.python_name)
del _method
