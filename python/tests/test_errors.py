"""Arguments that do not fit: the error names the argument and comes before
any call of the host."""

import pickle

import numpy as np
import pytest

import tinct
from conftest import patterned

RGB = patterned(8, 9)


@pytest.mark.parametrize("call, error, words", [
    (lambda: tinct.brightness(RGB.astype(np.float64), 10), TypeError, "src: expected an array of uint8"),
    (lambda: tinct.brightness(RGB.astype(np.uint16), 10), TypeError, "not uint16"),
    (lambda: tinct.brightness(RGB.tolist(), 10), TypeError, "src: expected a numpy array or tinct.Image, not list"),
    (lambda: tinct.brightness(np.zeros((8, 9, 5), np.uint8), 10), ValueError, "src: expected shape"),
    (lambda: tinct.brightness(np.zeros((8,), np.uint8), 10), ValueError, "not (8,)"),
    (lambda: tinct.brightness(np.zeros((8, 9, 3), bool), 10), ValueError, "(h, w) for a bool array"),
    (lambda: tinct.brightness(np.zeros((0, 9, 3), np.uint8), 10), ValueError, "not 0 x 9"),
    (lambda: tinct.brightness(RGB, 2**31), ValueError, "value: 2147483648 is outside the 32-bit integer range"),
    (lambda: tinct.brightness(RGB, -2**31 - 1), ValueError, "value: -2147483649 is outside"),
    (lambda: tinct.brightness(RGB, 10.0), TypeError, "value: expected an integer, not float"),
    (lambda: tinct.brightness(RGB, True), TypeError, "value: expected an integer, not bool"),
    (lambda: tinct.brightness(RGB, "10"), TypeError, "value: expected an integer, not str"),
    (lambda: tinct.brightness(RGB, None), TypeError, "value: expected an integer, not NoneType"),
    (lambda: tinct.blend(RGB, RGB, "0.5"), TypeError, "opacity: expected a number, not str"),
    (lambda: tinct.blend(RGB, RGB, 0.5, location=(1,)), TypeError, "location: expected a point (x, y)"),
    (lambda: tinct.blend(RGB, RGB, 0.5, location=5), TypeError, "location: expected a point"),
    (lambda: tinct.blend(RGB, RGB, 0.5, size=(1, 2**40)), ValueError, "size[1]: 1099511627776 is outside"),
    (lambda: tinct.blend(RGB, RGB, 0.5, location=(1.5, 2)), TypeError, "location[0]: expected an integer"),
    (lambda: tinct.sepia(RGB, 20, progress=5), TypeError, "progress: expected a callable"),
    (lambda: tinct.sepia(RGB, 20, depth=12), ValueError, "depth: 12 bits is not a depth the host makes"),
    (lambda: tinct.sepia(RGB, 20, mask_depth="8"), TypeError, "mask_depth: expected a depth in bits, not str"),
    (lambda: tinct.ensure_picture_bits(RGB, 8, depth=8), TypeError, "multiple values for argument 'depth'"),
    (lambda: tinct.sepia(RGB), TypeError, "sepia(): missing a required argument: 'value'"),
    (lambda: tinct.sepia(RGB, 20, vlaue=3), TypeError, "sepia(): got an unexpected keyword argument 'vlaue'"),
    (lambda: tinct.sepia(RGB, 20, None, None, None), TypeError, "sepia(): too many positional arguments"),
])
def test_wrong_arguments(call, error, words):
    with pytest.raises(error) as caught:
        call()
    assert words in str(caught.value)


def test_checks_come_before_the_call():
    calls = []
    for bad in (dict(value=2**31), dict(value=10, mask=RGB.astype(np.int8)), dict(value=10, depth=3)):
        with pytest.raises((TypeError, ValueError)):
            tinct.sepia(RGB, progress=lambda v, t: calls.append(v), **{"value": 20, **bad})
    assert calls == []


def test_no_picture_carries_its_method_and_reason():
    with pytest.raises(tinct.NoPicture) as caught:
        tinct.contrast(RGB, 101)
    e = caught.value
    assert (str(e), e.method, e.reason) == (
        "Contrast returned no picture: value 101 is outside -100 to 100", "Contrast", "value 101 is outside -100 to 100")
    copy = pickle.loads(pickle.dumps(e))
    assert (type(copy), str(copy), copy.method, copy.reason) == (tinct.NoPicture, str(e), e.method, e.reason)
    # Several reasons at once, and a depth the method does not take.
    with pytest.raises(tinct.NoPicture, match="value 9 is outside 10 to 55; source is not given"):
        tinct.sepia(None, 9)
    with pytest.raises(tinct.NoPicture) as caught:
        tinct.sepia(RGB[..., 0] < 128, 30)  # a one-bit picture
    assert caught.value.reason == "source is one-bit and Sepia takes only 32-bit or 24-bit pictures"

