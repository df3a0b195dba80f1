"""Pictures made at test time, and the tinct command run on them."""

import functools
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

import tinct

ROOT = Path(__file__).resolve().parents[2]


def command_path():
    path = os.environ.get("TINCT_COMMAND") or str(ROOT / "build" / "tinct")
    if not os.access(path, os.X_OK):
        pytest.fail(f"no tinct command at {path} (set TINCT_COMMAND)")
    return path


def run_command(*args):
    """The command's exit status, standard output and standard error."""
    ran = subprocess.run([command_path(), *map(str, args)], capture_output=True, text=True,
                         stdin=subprocess.DEVNULL)
    return ran.returncode, ran.stdout, ran.stderr


def patterned(height, width, channels=3, seed=0):
    """Colours that differ from pixel to pixel: gradients with noise, every
    byte value somewhere."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width]
    planes = [(x * 255 // max(width - 1, 1)), (y * 255 // max(height - 1, 1)), ((x + 2 * y) * 37) % 256]
    a = np.stack(planes[:3], axis=-1).astype(np.int32) + rng.integers(-40, 41, (height, width, 3))
    a = np.clip(a, 0, 255).astype(np.uint8)
    if channels == 1:
        return a[..., 0].copy()
    if channels == 2:
        return np.stack([a[..., 0], a[..., 1]], axis=-1)
    if channels == 4:
        return np.concatenate([a, rng.integers(0, 256, (height, width, 1), dtype=np.uint8)], axis=-1)
    return a


def animated_gif(path, frames=2, seed=0, transparency=True, size=(45, 67)):
    """A GIF of a few frames of 16 colours, colour 0 transparent."""
    from PIL import Image as PILImage

    images = [PILImage.fromarray(patterned(*size, seed=seed + i)).quantize(16) for i in range(frames)]
    options = {"transparency": 0} if transparency else {}
    images[0].save(path, save_all=frames > 1, append_images=images[1:], duration=100, loop=0, **options)


@functools.cache
def icc_profile():
    """An sRGB profile; one per run, as each carries the time it was made."""
    from PIL import ImageCms

    return ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()


def exif_block():
    from PIL import Image as PILImage

    exif = PILImage.Exif()
    exif[0x010F] = "tinct"  # Make
    exif[0x0131] = "the test suite"  # Software
    data = exif.tobytes()
    return data[6:] if data.startswith(b"Exif\x00\x00") else data


@pytest.fixture(scope="session")
def pictures(tmp_path_factory):
    """Input files for the command and the package alike: colour with an
    ICC profile and EXIF, colour with alpha, grey, a JPEG, a TIFF, a WebP,
    an animated GIF, masks and a fill picture, in sizes that leave rows
    over and cross the progress cadence."""
    d = tmp_path_factory.mktemp("pictures")
    icc, exif = icc_profile(), exif_block()
    files = {
        "rgb.png": tinct.Image(patterned(45, 67), icc=icc, exif=exif),
        "rgba.png": patterned(45, 67, 4, seed=1),
        "grey.png": patterned(45, 67, 1, seed=2),
        "photo.jpg": tinct.Image(patterned(45, 67, seed=3), icc=icc, exif=exif),
        "mask.png": patterned(45, 67, seed=4),
        "mask1.png": np.where(patterned(45, 67, 1, seed=5) < 128, 0, 255).astype(np.uint8),
        "small-mask.png": patterned(20, 30, seed=6),
        "fill.png": patterned(30, 40, seed=7),
        "fill-mask.png": patterned(30, 40, seed=8),
        "scan.tif": tinct.Image(patterned(45, 67, seed=9), icc=icc, resolution=(300, 300, "inch")),
        "icon.webp": patterned(45, 67, 4, seed=10),
    }
    for name, image in files.items():
        tinct.write(d / name, image)
    animated_gif(d / "anim.gif", seed=11)
    return d
