"""The package's exceptions, and the host and codecs underneath them."""

import os
import re

from . import _tinct

ImageError = _tinct.ImageError
ImageError.__module__ = "tinct"
ImageError.__doc__ = "A file that cannot be read, decoded or written; the message names it."


# The command's options that its words name, as the package's keywords: a
# message from the codecs or the command's tables says "--fail-on none",
# the package "fail_on="none"".
_KEYWORDS = [
    (re.compile(r"--fail-on (\w+)"), r'fail_on="\1"'),
    (re.compile(r"--fill-alpha (\w+)"), r'fill_alpha="\1"'),
    (re.compile(r"--mask-mismatch (\w+)"), r'mask_mismatch="\1"'),
    (re.compile(r"--(auto-orient|to-srgb|overwrite|lossless)\b"), lambda m: m[1].replace("-", "_") + "=True"),
    (re.compile(r"--(fill-alpha|max-pixels|quality|subsampling|format)\b"), lambda m: m[1].replace("-", "_")),
]


def own_words(text):
    """A message in the package's words: the command's options named as the
    keywords that say the same."""
    for pattern, keyword in _KEYWORDS:
        text = pattern.sub(keyword, text)
    return text


class NoPicture(Exception):
    """A method returned no picture (the host's nil).

    ``method`` is the registered name; ``reason`` says why when the arguments
    let one tell (a value outside the method's range, a picture left out,
    pictures of different depths), else it is empty.
    """

    def __init__(self, message, method="", reason=""):
        super().__init__(message)
        self.method = method
        self.reason = reason

    def __reduce__(self):
        return (type(self), (str(self), self.method, self.reason))


NoPicture.__module__ = "tinct"
_tinct.set_no_picture(NoPicture)


class MaskWarning(UserWarning):
    """A mask that the method will not apply, let through by
    ``mask_mismatch="keep"`` and said before the call as the command says
    it: smaller than the part of the picture it must cover, at a depth the
    method applies no mask at, or on a picture the method ignores masks on.
    The call goes on without it. (Without "keep" such a mask raises
    ValueError.)"""


MaskWarning.__module__ = "tinct"
_tinct.set_mask_warning(MaskWarning)


class MaskMismatch(ValueError):
    """A mask that the method will not apply, without
    ``mask_mismatch="keep"``: the call is not made, as the command writes
    nothing for it. A ValueError, so that code catching those goes on
    catching it."""


MaskMismatch.__module__ = "tinct"
_tinct.set_mask_mismatch(MaskMismatch)


def _plugin():
    return os.environ.get("TINCT_PLUGIN") or os.path.join(os.path.dirname(__file__), "tinct_plugin.so")


try:
    _tinct.start(_plugin())
except _tinct.HostError as e:
    raise ImportError(f"tinct: {e}") from None
