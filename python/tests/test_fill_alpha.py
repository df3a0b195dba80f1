"""Blend with a fill picture that has transparency: its alpha is the fill
mask unless one is given or fill_alpha="ignore", byte for byte as the
command's --fill-alpha."""

import numpy as np
import pytest

import tinct
from conftest import patterned, run_command


@pytest.fixture(scope="module")
def logos(pictures):
    """Fills whose alpha is clear on the left, half in the middle and opaque
    on the right, with a soft ramp along the bottom; colour and grey. The
    colour under the clear part is black, as editors often store it."""
    h, w = 30, 40
    alpha = np.full((h, w), 255, np.uint8)
    alpha[:, : w // 3] = 0
    alpha[:, w // 3 : 2 * w // 3] = 128
    alpha[-4:, :] = np.linspace(0, 255, w).astype(np.uint8)
    colour = patterned(h, w, seed=20)
    colour[alpha == 0] = 0
    tinct.write(pictures / "logo.png", np.dstack([colour, alpha]))
    tinct.write(pictures / "grey-logo.png", np.dstack([colour[..., 1], alpha]))
    return pictures


# (input, fill, the command's options, the package's arguments); names of
# .png files stand for what tinct.read gives for them.
CASES = [
    ("rgb.png", "logo.png", [], {}),
    ("rgb.png", "logo.png", ["--fill-alpha", "ignore"], {"fill_alpha": "ignore"}),
    ("rgba.png", "logo.png", ["--opacity", "0.7", "--location", "30,-6", "--bits", "24"],
     {"opacity": 0.7, "location": (30, -6), "depth": 24}),
    ("rgb.png", "grey-logo.png", ["--location", "-9,20"], {"location": (-9, 20)}),
    ("rgb.png", "grey-logo.png", ["--fill-alpha", "ignore", "--location", "-9,20"],
     {"fill_alpha": "ignore", "location": (-9, 20)}),
    # A mask given is the mask, whatever the fill's alpha says.
    ("rgb.png", "logo.png", ["--fillmask", "fill-mask.png"], {"fill_mask": "fill-mask.png"}),
    ("rgb.png", "logo.png", ["--fillmask", "fill-mask.png", "--fill-alpha", "ignore"],
     {"fill_mask": "fill-mask.png", "fill_alpha": "ignore"}),
]


def _blend(logos, source, fill, params):
    args = {k: tinct.read(logos / v) if str(v).endswith(".png") else v for k, v in params.items()}
    args.setdefault("opacity", 1.0)
    return tinct.blend(tinct.read(logos / source), tinct.read(logos / fill), **args)


@pytest.mark.parametrize("case", CASES, ids=["-".join([c[0], c[1]] + [o.lstrip("-") for o in c[2]]) for c in CASES])
def test_same_file_as_the_command(logos, tmp_path, case):
    source, fill, options, params = case
    if "--opacity" not in options:
        options = options + ["--opacity", "1"]
    expected = tmp_path / "command.png"
    code, _, err = run_command("Blend", logos / source, "--fillpicture", logos / fill,
                               *[logos / o if o.endswith(".png") else o for o in options], "-o", expected)
    assert code == 0, err
    got = tmp_path / "package.png"
    tinct.write(got, _blend(logos, source, fill, params))
    assert got.read_bytes() == expected.read_bytes()


@pytest.mark.parametrize("value, error", [("maybe", ValueError), (True, TypeError), (None, TypeError)])
def test_fill_alpha_is_mask_or_ignore(logos, value, error):
    with pytest.raises(error, match="fill_alpha"):
        _blend(logos, "rgb.png", "logo.png", {"fill_alpha": value})


def test_only_blend_takes_fill_alpha(logos):
    assert [m.python_name for m in tinct.methods() if "fill_alpha" in str(m.function.__signature__)] == ["blend"]
    with pytest.raises(TypeError, match="fill_alpha"):
        tinct.invert_picture(tinct.read(logos / "rgb.png"), fill_alpha="mask")
