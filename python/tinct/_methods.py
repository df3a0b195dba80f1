"""One Python function per registered method, made from the declarations."""

import dataclasses
import numbers
import re

import numpy as np

from . import _tinct
from ._image import Image, readable

DEPTHS = (1, 8, 16, 24, 32)
INT32_MIN, INT32_MAX = -(2**31), 2**31 - 1


def snake_case(name):
    """``InvertPicture`` -> ``invert_picture``, ``grayscaleTypeValue`` -> ``grayscale_type_value``."""
    return re.sub(r"(?<=[a-z0-9])(?=[A-Z])|(?<=[A-Z])(?=[A-Z][a-z])", "_", name).lower()


@dataclasses.dataclass(frozen=True)
class Param:
    """A parameter as declared, with what the command knows of it."""

    name: str  # as declared
    python_name: str
    type_name: str  # as declared
    kind: str  # picture, point, integer, double, progress or nil (an object tinct cannot make)
    text: str  # its help, from the command's table; empty when it has none
    serves: int  # for a mask: the index of the picture it serves; else -1
    one_bit_only: bool  # a mask that is applied only as a one-bit picture
    # for a mask of a picture laid over the main one (Blend's fill mask):
    # that picture's index, whose transparency stands in for the mask; else -1
    overlaid: int = -1
    # the least and most value the method takes (an integer refused outside,
    # a number clamped), as the text shows them; None when it has no range
    range: tuple = None


@dataclasses.dataclass(frozen=True, repr=False)
class Method:
    """A registered method: its declaration, parameters and function."""

    name: str
    python_name: str
    declaration: str
    result: str  # the declared result type; empty for none
    summary: str
    params: tuple
    mask_depths: tuple  # depths at which it applies a mask; empty when unknown
    main_picture: int  # index of the first parameter when it is a picture; else -1
    # its result has no colour unless a mask brings it back (GrayScale): an
    # Image result without a mask is then written grey, as the command writes it
    makes_grey: bool = False
    function: object = dataclasses.field(default=None, compare=False)

    def __repr__(self):
        return f"Method({self.declaration!r})"

    def __str__(self):
        return self.declaration


Method.__module__ = Param.__module__ = "tinct"


def _is_int(value):
    return isinstance(value, numbers.Integral) and not isinstance(value, (bool, np.bool_))


def _integer(value, name):
    if not _is_int(value):
        raise TypeError(f"{name}: expected an integer, not {type(value).__name__}")
    value = int(value)
    if not INT32_MIN <= value <= INT32_MAX:
        raise ValueError(f"{name}: {value} is outside the 32-bit integer range")
    return value


def _number(value, name):
    if not isinstance(value, numbers.Real) or isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name}: expected a number, not {type(value).__name__}")
    return float(value)


def _point(value, name):
    try:
        x, y = value
    except (TypeError, ValueError):
        raise TypeError(f"{name}: expected a point (x, y), not {value!r}") from None
    return (_integer(x, f"{name}[0]"), _integer(y, f"{name}[1]"))


def _depth(value, name):
    if value is None:
        return None
    if not _is_int(value):
        raise TypeError(f"{name}: expected a depth in bits, not {type(value).__name__}")
    if value not in DEPTHS:
        raise ValueError(f"{name}: {value} bits is not a depth the host makes (1, 8, 16, 24 or 32)")
    return int(value)


def _array(value, name):
    if isinstance(value, Image):
        value = value.array
    if not isinstance(value, np.ndarray):
        raise TypeError(f"{name}: expected a numpy array or tinct.Image, not {type(value).__name__}")
    return readable(value, name)



class Extras:
    """What the function of one method takes beyond its parameters."""

    def __init__(self, method):
        self.names = [p.python_name for p in method.params]
        names = set(self.names)
        # `depth` sets every picture's depth, NAME_depth one picture's, unless
        # the method has a parameter of that name (EnsurePictureBits' depth).
        self.depth = "depth" if "depth" not in names else None
        self.own = {
            i: f"{p.python_name}_depth"
            for i, p in enumerate(method.params)
            if p.kind == "picture" and f"{p.python_name}_depth" not in names
        }
        # Whether a picture's transparency may stand in for a mask left out.
        self.fill_alpha = (
            "fill_alpha" if any(p.overlaid >= 0 for p in method.params) and "fill_alpha" not in names else None)
        # What a mask the method will not apply does: raise, or keep the method's result.
        self.mask_mismatch = (
            "mask_mismatch" if any(p.serves >= 0 for p in method.params) and "mask_mismatch" not in names
            else None)


_EXTRAS = {}


def extras_of(method):
    """The Extras of a method, made once."""
    shape = _EXTRAS.get(method.name)
    if shape is None:
        shape = _EXTRAS[method.name] = Extras(method)
    return shape


FILL_ALPHA = ("mask", "ignore")
MASK_MISMATCH = ("error", "keep")


def _fill_alpha(value, name):
    """True for "mask", False for "ignore", as the command's --fill-alpha."""
    if not isinstance(value, str):
        raise TypeError(f"{name}: expected \"mask\" or \"ignore\", not {type(value).__name__}")
    if value not in FILL_ALPHA:
        raise ValueError(f"{name}: expected \"mask\" or \"ignore\", not {value!r}")
    return value == "mask"


def _mask_mismatch(value, name):
    """True for "keep", False for "error", as the command's --mask-mismatch."""
    if not isinstance(value, str):
        raise TypeError(f"{name}: expected \"error\" or \"keep\", not {type(value).__name__}")
    if value not in MASK_MISMATCH:
        raise ValueError(f"{name}: expected \"error\" or \"keep\", not {value!r}")
    return value == "keep"


def prepare(method, arguments):
    """The checked values of a call from its bound arguments (by Python
    name), one per parameter (a picture as its array and its own depth or
    None), the depth of every picture or None, the main picture when it is
    an Image, whether a picture's transparency stands in for its mask left
    out, and whether a mask the method will not apply is let through. The
    extension chooses each picture's depth from these as the
    command does. Raises TypeError or ValueError naming the argument; calls
    no host."""
    shape = extras_of(method)
    fill_alpha = _fill_alpha(arguments.get(shape.fill_alpha, "mask"), shape.fill_alpha) if shape.fill_alpha else False
    keep = (_mask_mismatch(arguments.get(shape.mask_mismatch, "error"), shape.mask_mismatch)
            if shape.mask_mismatch else False)
    every = _depth(arguments.get(shape.depth), shape.depth) if shape.depth else None
    values, main = [], None
    for i, p in enumerate(method.params):
        v = arguments.get(p.python_name)
        name = p.python_name
        if p.kind == "picture":
            own = _depth(arguments.get(shape.own.get(i)), shape.own.get(i))
            if v is None:
                values.append(None)
                continue
            if i == method.main_picture and isinstance(v, Image):
                main = v
            array = _array(v, name)
            values.append((array, own))
        elif v is None and p.kind in ("point", "progress", "nil"):
            values.append(None)
        elif p.kind == "integer":
            values.append(_integer(v, name))
        elif p.kind == "double":
            values.append(_number(v, name))
        elif p.kind == "point":
            values.append(_point(v, name))
        elif p.kind == "progress":
            if not callable(v):
                raise TypeError(f"{name}: expected a callable taking (value, total), not {type(v).__name__}")
            values.append(v)
        else:
            raise TypeError(f"{name}: tinct cannot make {p.type_name} objects; pass None")
    return values, every, main, fill_alpha, keep


def call(method, arguments):
    values, every, main, fill_alpha, keep = prepare(method, arguments)
    result = _tinct.call(method.name, values, extras_of(method).names, every, fill_alpha, keep)
    if main is not None and isinstance(result, np.ndarray):
        masked = any(values[i] is not None for i, p in enumerate(method.params) if p.serves >= 0)
        return main.replace(result, grey=True) if method.makes_grey and not masked else main.replace(result)
    return result
