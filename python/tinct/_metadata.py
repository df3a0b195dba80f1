"""The Python types of an Image's metadata, and the checks of what is given
for it and for the codecs' options."""

import collections
import datetime
import math

import numpy as np

from . import _tinct

FAIL_LEVELS = tuple(_tinct.fail_levels())
SUBSAMPLINGS = ("444", "422", "420")


class Resolution(collections.namedtuple("Resolution", "x y unit")):
    """Pixels per ``unit`` ("inch" or "cm") across and down; with ``unit``
    None, only their ratio is known."""

    __slots__ = ()


Resolution.__module__ = "tinct"


class Text(collections.namedtuple("Text", "keyword text compressed international language translated_keyword",
                                  defaults=(False, False, "", ""))):
    """A PNG text chunk as the file had it: tEXt (Latin-1), zTXt when
    ``compressed``, iTXt (UTF-8, with ``language`` and
    ``translated_keyword``) when ``international``."""

    __slots__ = ()


Text.__module__ = "tinct"

def _listed(names):
    names = list(names)
    return ", ".join(names[:-1]) + " or " + names[-1] if len(names) > 1 else "".join(names)


def _bytes(value, name):
    if not isinstance(value, (bytes, bytearray, memoryview)):
        raise TypeError(f"{name}: expected bytes, not {type(value).__name__}")
    return bytes(value)


def _flag(value, name):
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name}: expected True or False, not {type(value).__name__}")
    return bool(value)


def _str(value, name):
    if not isinstance(value, str):
        raise TypeError(f"{name}: expected a str, not {type(value).__name__}")
    return value


def _count(value, name, low, high):
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{name}: expected an integer, not {type(value).__name__}")
    if not low <= value <= high:
        raise ValueError(f"{name}: {value} is outside {low} to {high}")
    return int(value)


def _resolution(value, name="resolution"):
    if value is None:
        return None
    try:
        x, y, unit = value
    except (TypeError, ValueError):
        raise TypeError(f"{name}: expected (x, y, unit) or None") from None
    for v in (x, y):
        if isinstance(v, (bool, np.bool_)) or not isinstance(v, (int, float, np.integer, np.floating)):
            raise TypeError(f"{name}: expected numbers of pixels, not {type(v).__name__}")
        if not (math.isfinite(v) and v > 0):
            raise ValueError(f"{name}: {v} pixels a unit is not a positive number")
    if unit not in ("inch", "cm", None):
        raise ValueError(f"{name}: unit {unit!r} is not 'inch', 'cm' or None")
    return Resolution(float(x), float(y), unit)


def _latin1(value, name):
    try:
        _str(value, name).encode("latin-1")
    except UnicodeEncodeError:
        raise ValueError(f"{name}: {value!r} has characters that Latin-1 cannot hold") from None
    return value


def _texts(value, name="texts"):
    out = []
    for item in value:
        t = item if isinstance(item, Text) else Text(*item)
        _latin1(t.keyword, f"{name}: keyword")
        if not 1 <= len(t.keyword) <= 79:
            raise ValueError(f"{name}: keyword {t.keyword!r} is not 1 to 79 characters long")
        international = _flag(t.international, f"{name}: international")
        (_str if international else _latin1)(t.text, f"{name}: text")
        _latin1(t.language, f"{name}: language")
        _str(t.translated_keyword, f"{name}: translated_keyword")
        out.append(t._replace(compressed=_flag(t.compressed, f"{name}: compressed"), international=international))
    return out


def _time(value, name="time"):
    if value is None:
        return None
    if not isinstance(value, datetime.datetime):
        raise TypeError(f"{name}: expected a datetime or None, not {type(value).__name__}")
    if value.tzinfo is not None:
        value = value.astimezone(datetime.timezone.utc)
    return (value.year, value.month, value.day, value.hour, value.minute, value.second)


def _fail_level(value, name="fail_on"):
    level = _str(value, name).lower()
    if level not in FAIL_LEVELS:
        raise ValueError(f"{name}: {value!r} is not {_listed(FAIL_LEVELS)}")
    return level


def _subsampling(value, name="subsampling"):
    if value is None:
        return None
    text = _str(value, name).replace(":", "")
    if text not in SUBSAMPLINGS:
        raise ValueError(f"{name}: {value!r} is not 444, 422 or 420")
    return text


# What can be given to an Image, each with its check, in the metadata's
# own Python types; the rest (format, notes) is the file's to say.
_SETTABLE = {
    "icc": _bytes,
    "exif": _bytes,
    "xmp": _bytes,
    "resolution": lambda v, n: None if v is None else tuple(_resolution(v, n)),
    "texts": lambda v, n: [tuple(t) for t in _texts(v, n)],
    "orientation": lambda v, n: _count(v, n, 1, 8),
    "description": _str,
    "time": _time,
    "grey": _flag,
    "one_bit": _flag,
    "reduced_from_16_bits": _flag,
    "subsampling": _subsampling,
}

def _metadata_property(name, doc, settable=True, shown=None):
    def get(self):
        value = getattr(self._metadata, name)
        return shown(value) if shown else value

    def set(self, value):
        self._metadata = _changed(self._metadata, {name: value})

    return property(get, set if settable else None, doc=doc)


def _changed(metadata, fields):
    """A copy of the metadata with the fields given: an Image's metadata is
    never changed in place, so that Images may share it."""
    metadata = metadata.copy()
    for name, value in fields.items():
        check = _SETTABLE.get(name)
        if check is None:
            raise TypeError(f"Image has no metadata field {name!r} that can be set")
        setattr(metadata, name, check(value, name))
    return metadata


def _datetime(value):
    if value is None:
        return None
    try:
        return datetime.datetime(*value, tzinfo=datetime.timezone.utc)
    except ValueError:
        return None  # a tIME that names no moment, kept as it was for the output

