"""Every method through the package against the command on the same files:
the files written must be byte for byte the same."""

import numpy as np
import pytest

import tinct
from conftest import run_command

# (method, input, the command's options, the package's arguments); file
# names in the arguments stand for what tinct.read gives for them.
CASES = [
    ("InvertPicture", "rgb.png", [], {}),
    ("InvertPicture", "rgba.png", ["--mask", "mask1.png"], {"mask": "mask1.png"}),
    ("InvertPicture", "rgb.png", ["--mask", "mask.png"], {"mask": "mask.png"}),
    ("InvertPicture", "grey.png", ["--bits", "1"], {"depth": 1}),
    ("GrayScale", "rgb.png", ["--grayscaletypevalue", "0", "--mask", "mask.png"],
     {"grayscale_type_value": 0, "mask": "mask.png"}),
    ("GrayScale", "rgba.png", ["--grayscaletypevalue", "2"], {"grayscale_type_value": 2}),
    ("GrayScale", "rgb.png", ["--grayscaletypevalue", "7", "--bits", "24"], {"grayscale_type_value": 7, "depth": 24}),
    ("Brightness", "rgb.png", ["--value", "60", "--mask", "mask.png"], {"value": 60, "mask": "mask.png"}),
    ("Brightness", "photo.jpg", ["--value", "-45"], {"value": -45}),
    ("Brightness", "grey.png", ["--value", "20", "--bits", "24", "--mask", "mask.png", "--mask-bits", "32"],
     {"value": 20, "depth": 24, "mask": "mask.png", "mask_depth": 32}),
    # Masks the methods will not apply, their own results asked for.
    ("Brightness", "rgb.png", ["--value", "20", "--mask", "small-mask.png", "--mask-mismatch", "keep"],
     {"value": 20, "mask": "small-mask.png", "mask_mismatch": "keep"}),
    ("Contrast", "rgb.png", ["--value", "50", "--mask", "mask.png"], {"value": 50, "mask": "mask.png"}),
    ("Contrast", "rgb.png", ["--value", "50", "--mask", "mask.png", "--mask-bits", "8", "--mask-mismatch", "keep"],
     {"value": 50, "mask": "mask.png", "mask_depth": 8, "mask_mismatch": "keep"}),
    ("Contrast", "rgba.png", ["--value", "-70", "--bits", "24"], {"value": -70, "depth": 24}),
    ("ColorFilter", "rgb.png", ["--red", "40", "--green", "0", "--blue", "-50", "--mask", "mask.png"],
     {"red": 40, "green": 0, "blue": -50, "mask": "mask.png"}),
    ("ColorFilter", "photo.jpg", ["--red", "-255", "--green", "255", "--blue", "3"],
     {"red": -255, "green": 255, "blue": 3}),
    ("Blend", "rgb.png",
     ["--fillpicture", "fill.png", "--opacity", "0.6", "--fillmask", "fill-mask.png", "--location", "10,-5"],
     {"fill_picture": "fill.png", "opacity": 0.6, "fill_mask": "fill-mask.png", "location": (10, -5)}),
    ("Blend", "rgba.png",
     ["--fillpicture", "fill.png", "--opacity", "0.3", "--fillmask", "mask1.png", "--fillmask-bits", "1",
      "--location", "-7,20", "--size", "25,12"],
     {"fill_picture": "fill.png", "opacity": 0.3, "fill_mask": "mask1.png", "fill_mask_depth": 1,
      "location": (-7, 20), "size": (25, 12)}),
    ("Blend", "rgb.png", ["--fillpicture", "fill.png", "--opacity", "1.5", "--bits", "24"],
     {"fill_picture": "fill.png", "opacity": 1.5, "depth": 24}),
    ("Sepia", "rgb.png", ["--value", "30", "--mask", "mask.png"], {"value": 30, "mask": "mask.png"}),
    ("Sepia", "photo.jpg", ["--value", "55"], {"value": 55}),
    ("EnsurePictureBits", "rgb.png", ["--depth", "8"], {"depth": 8}),
    ("EnsurePictureBits", "rgba.png", ["--depth", "1"], {"depth": 1}),
    ("EnsurePictureBits", "rgb.png", ["--depth", "16"], {"depth": 16}),
    ("EnsurePictureBits", "grey.png", ["--depth", "24", "--src-bits", "8"], {"depth": 24, "src_depth": 8}),
    ("EnsurePictureCompatible", "rgb.png", ["--src-bits", "16"], {"src_depth": 16}),
    ("EnsurePictureCompatible", "rgba.png", ["--src-bits", "8"], {"src_depth": 8}),
]


def _id(case):
    method, source, options, _ = case
    return "-".join([method, source] + [o.lstrip("-") for o in options])


@pytest.mark.parametrize("case", CASES, ids=[_id(c) for c in CASES])
@pytest.mark.parametrize("output", ["png", "jpg"])
@pytest.mark.filterwarnings("ignore::tinct.MaskWarning")  # said of the masks kept, as the command says
def test_same_file_as_the_command(pictures, tmp_path, case, output):
    method, source, options, params = case
    expected = tmp_path / f"command.{output}"
    code, _, err = run_command(method, pictures / source, *[pictures / o if o.endswith(".png") else o
                                                          for o in options], "-o", expected)
    assert code == 0, err

    args = {k: tinct.read(pictures / v) if isinstance(v, str) and v.endswith(".png") else v
            for k, v in params.items()}
    result = tinct.function(method)(tinct.read(pictures / source), **args)
    assert isinstance(result, tinct.Image)
    got = tmp_path / f"package.{output}"
    tinct.write(got, result)
    assert got.read_bytes() == expected.read_bytes()


def test_every_method_is_compared():
    assert {c[0] for c in CASES} == {m.name for m in tinct.methods()}


def test_nine_methods_in_registration_order():
    assert [m.python_name for m in tinct.methods()] == [
        "invert_picture", "gray_scale", "brightness", "contrast", "color_filter", "blend", "sepia",
        "ensure_picture_bits", "ensure_picture_compatible"]
    assert all(getattr(tinct, m.python_name) is m.function for m in tinct.methods())


@pytest.mark.parametrize("method, options, params, reason", [
    ("Brightness", ["--value", "300"], {"value": 300}, "value 300 is outside -255 to 255"),
    ("Sepia", ["--value", "9"], {"value": 9}, "value 9 is outside 10 to 55"),
    ("Blend", ["--opacity", "0.5"], {"fill_picture": None, "opacity": 0.5}, "fill_picture is not given"),
    ("Blend", ["--fillpicture", "fill.png", "--fillpicture-bits", "24", "--opacity", "0.5"],
     {"fill_picture": "fill.png", "fill_picture_depth": 24, "opacity": 0.5}, "fill_picture is 24-bit and src 32-bit: Blend takes two pictures of one depth"),
    ("Contrast", ["--value", "20", "--bits", "8"], {"value": 20, "depth": 8},
     "src is 8-bit and Contrast takes only 32-bit or 24-bit pictures"),
])
def test_no_picture_where_the_command_has_none(pictures, tmp_path, method, options, params, reason):
    code, _, err = run_command(method, pictures / "rgb.png",
                               *[pictures / o if o.endswith(".png") else o for o in options], "-o", tmp_path / "x.png")
    assert code == 1 and f"{method} returned no picture" in err
    args = {k: tinct.read(pictures / v) if isinstance(v, str) else v for k, v in params.items()}
    with pytest.raises(tinct.NoPicture) as caught:
        tinct.function(method)(tinct.read(pictures / "rgb.png"), **args)
    assert caught.value.method == method
    assert caught.value.reason == reason
    assert str(caught.value) == f"{method} returned no picture" + (f": {reason}" if reason else "")


# A mask the method will not apply: the command's error and, kept, its
# warning, and the same words in the package's names, the package raising
# ValueError and warning.
@pytest.mark.parametrize("method, source, options, params, names", [
    ("Brightness", "rgb.png", ["--value", "20", "--mask", "small-mask.png"], {"value": 20, "mask": "small-mask.png"},
     {"--mask": "mask", "the picture": "src"}),
    ("Contrast", "rgb.png", ["--value", "50", "--mask", "mask.png", "--mask-bits", "8"],
     {"value": 50, "mask": "mask.png", "mask_depth": 8}, {"--mask-bits": "mask_depth", "--mask": "mask"}),
    ("InvertPicture", "grey.png", ["--bits", "1", "--mask", "mask1.png"], {"depth": 1, "mask": "mask1.png"},
     {"--mask": "mask"}),
])
def test_mask_mismatch_as_the_command_gives_it(pictures, tmp_path, method, source, options, params, names):
    options = [pictures / o if o.endswith(".png") else o for o in options]

    def in_package_names(line):
        for command_name, package_name in names.items():
            line = line.replace(command_name, package_name)
        return line

    code, _, err = run_command(method, pictures / source, *options, "-o", tmp_path / "x.png")
    assert code == 1 and not (tmp_path / "x.png").exists(), err
    refused = [line.removeprefix("tinct: ") for line in err.splitlines() if not line.startswith("tinct: warning")]
    assert len(refused) == 1 and refused[0].endswith(" (--mask-mismatch keep writes what it returns)"), err
    why = in_package_names(refused[0].removesuffix(" (--mask-mismatch keep writes what it returns)"))
    args = {k: tinct.read(pictures / v) if isinstance(v, str) else v for k, v in params.items()}
    fn = tinct.function(method)
    with pytest.raises(ValueError) as raised:
        fn(tinct.read(pictures / source), **args)
    assert str(raised.value) == why + ' (mask_mismatch="keep" returns what it gives)'

    code, _, err = run_command(method, pictures / source, *options, "--mask-mismatch", "keep", "-o", tmp_path / "x.png")
    assert code == 0, err
    said = [line.removeprefix("tinct: warning: ") for line in err.splitlines() if line.startswith("tinct: warning: ")]
    assert [in_package_names(line) for line in said] == [why], err
    with pytest.warns(tinct.MaskWarning) as caught:
        kept = fn(tinct.read(pictures / source), **args, mask_mismatch="keep")
    assert [str(w.message) for w in caught] == [why]
    assert caught[0].filename == __file__  # said at the caller's own call
    # The method's own result, as the command writes it.
    tinct.write(tmp_path / "kept.png", kept)
    assert (tmp_path / "kept.png").read_bytes() == (tmp_path / "x.png").read_bytes()


def test_a_mask_not_applied_raises_value_error():
    rgb = np.full((20, 30, 3), 100, np.uint8)
    before = tinct._tinct.host_state()  # refused, it leaves the host holding nothing
    # A ValueError of its own kind, as code catching those expects.
    assert issubclass(tinct.MaskMismatch, ValueError)
    with pytest.raises(tinct.MaskMismatch, match=r"mask \(10x10\) is smaller than src \(30x20\): Brightness will not apply it"):
        tinct.brightness(rgb, 80, mask=np.ones((10, 10), bool))
    assert tinct._tinct.host_state() == before
    with pytest.raises(ValueError, match="mask_mismatch"):
        tinct.brightness(rgb, 80, mask=np.ones((10, 10), bool), mask_mismatch="ignore")
    with pytest.raises(TypeError, match="mask_mismatch"):
        tinct.brightness(rgb, 80, mask_mismatch=True)
    # Kept: Brightness hands back its new picture unprocessed.
    with pytest.warns(tinct.MaskWarning):
        kept = tinct.brightness(rgb, 80, mask=np.ones((10, 10), bool), mask_mismatch="keep")
    assert kept.shape == rgb.shape and not kept.any()
    # A mask that covers the picture is applied either way.
    assert np.array_equal(tinct.brightness(rgb, 80, mask=np.ones((20, 30), bool)),
                          tinct.brightness(rgb, 80, mask=np.ones((20, 30), bool), mask_mismatch="keep"))


def test_no_mask_warning_where_every_mask_applies(pictures):
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("error", tinct.MaskWarning)
        tinct.brightness(tinct.read(pictures / "rgb.png"), 20, tinct.read(pictures / "mask.png"))


def test_docstrings_show_the_ranges_of_the_rules():
    ranged = [(m, p) for m in tinct.methods() for p in m.params if p.range is not None]
    # Brightness, Contrast, ColorFilter's three, Sepia; Blend's clamped opacity.
    assert len(ranged) == 7
    for m, p in ranged:
        least, most = p.range
        shown = f"{least} to {most}" if isinstance(least, int) else f"{least} (source only) to {most}"
        assert shown in p.text, (m.name, p.name)
        assert shown in " ".join(m.function.__doc__.split()), (m.name, p.name)
