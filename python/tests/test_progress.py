"""Progress reports, as the command logs them, and a callable that raises."""

import numpy as np
import pytest

import tinct
from conftest import patterned, run_command
from tinct import _tinct

CASES = [
    ("Brightness", "rgb.png", ["--value", "20", "--mask", "mask.png"], {"value": 20, "mask": "mask.png"}),
    ("InvertPicture", "grey.png", ["--bits", "1"], {"depth": 1}),
    ("Blend", "rgba.png", ["--fillpicture", "fill.png", "--opacity", "0.4", "--location", "3,4"],
     {"fill_picture": "fill.png", "opacity": 0.4, "location": (3, 4)}),
    ("GrayScale", "photo.jpg", ["--grayscaletypevalue", "1", "--bits", "24"], {"grayscale_type_value": 1, "depth": 24}),
]


@pytest.mark.parametrize("method, source, options, params", CASES, ids=[c[0] for c in CASES])
def test_progress_as_the_command_logs_it(pictures, tmp_path, method, source, options, params):
    log = tmp_path / "log"
    code, _, err = run_command(method, pictures / source, *[pictures / o if o.endswith(".png") else o for o in options],
                               "--progress-log", log, "-o", tmp_path / "out.png")
    assert code == 0, err
    expected = [tuple(map(int, line.split())) for line in log.read_text().splitlines()]
    assert len(expected) >= 2

    calls = []
    args = {k: tinct.read(pictures / v) if isinstance(v, str) else v for k, v in params.items()}
    tinct.function(method)(tinct.read(pictures / source), **args, progress=lambda v, t: calls.append((v, t)))
    assert calls == expected


class Stop(Exception):
    pass


def test_an_exception_in_progress_is_raised_once_the_call_has_finished():
    a = patterned(70, 30)
    calls = []

    def progress(value, total):
        calls.append(value)
        if value == 20:
            raise Stop(f"at {value} of {total}")

    with pytest.raises(Stop, match="at 20 of 70"):
        tinct.sepia(a, 30, progress=progress)
    # Not called again once it raised, and the host holds nothing of the call.
    assert calls == [0, 20]
    assert _tinct.host_state() == {"live_objects": 0, "held_locks": "", "misuse": ""}
    assert np.array_equal(tinct.sepia(a, 30, progress=lambda v, t: None), tinct.sepia(a, 30))


def test_progress_of_any_callable():
    class Counter:
        def __init__(self):
            self.total = None

        def __call__(self, value, total):
            self.total = total

    counter = Counter()
    tinct.invert_picture(patterned(5, 5), progress=counter)
    assert counter.total == 5
    with pytest.raises(TypeError):
        # Called with two arguments: one that takes none fails as Python says.
        tinct.invert_picture(patterned(5, 5), progress=lambda: None)
