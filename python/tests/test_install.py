"""The install line of the README and docs/python.md in a fresh virtual
environment with the system's packages: built from a copy of the tree,
nothing downloaded, and working once the build is gone."""

import os
import re
import shutil
import subprocess
from pathlib import Path

from conftest import ROOT

CHECK = """
import numpy as np, tinct, os
names = [m.name for m in tinct.methods()]
assert len(names) == 9, names
a = np.random.default_rng(0).integers(0, 256, (33, 47, 3), dtype=np.uint8)
assert np.array_equal(tinct.invert_picture(a), 255 - a)
tinct.write("x.png", tinct.sepia(a, 30))
assert np.array_equal(tinct.read("x.png").array, tinct.sepia(a, 30))
here = os.path.dirname(tinct.__file__)
assert here.startswith(os.environ["VENV"]), here
assert {"libtinct_pixmap.so." + os.environ["SOVERSION"], "tinct_plugin.so"} <= set(os.listdir(here))
from importlib.metadata import version
assert version("tinct") == tinct.__version__ == os.environ["VERSION"], version("tinct")
print(tinct.methods())
"""


def _ignore(folder, names):
    top = Path(folder) == ROOT
    return [n for n in names if n in ("__pycache__", ".git") or n.endswith(".egg-info")
            or (top and n.startswith("build")) or (Path(folder).name == "python" and n == "build")]


def test_pip_install_in_a_fresh_venv(tmp_path):
    source = tmp_path / "source"
    shutil.copytree(ROOT, source, ignore=_ignore, symlinks=True)
    venv = tmp_path / "venv"
    subprocess.run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", venv], check=True)
    # The package's version and library names follow the project's one version.
    version = re.search(r"project\(tinct VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text()).group(1)
    env = dict(os.environ, TINCT_CMAKE_BUILD_DIR=str(tmp_path / "cmake"), TINCT_JOBS="4", VENV=str(venv),
               VERSION=version, SOVERSION=version.split(".")[0])
    for key in ("PYTHONPATH", "TINCT_PLUGIN"):
        env.pop(key, None)
    # --no-index: nothing may come from a package index.
    subprocess.run([venv / "bin" / "pip", "install", "--no-index", "--no-build-isolation", "-q", source / "python"],
                   check=True, env=env, cwd=tmp_path)
    shutil.rmtree(tmp_path / "cmake")
    shutil.rmtree(source)
    work = tmp_path / "work"
    work.mkdir()
    ran = subprocess.run([venv / "bin" / "python", "-c", CHECK], env=env, cwd=work, capture_output=True, text=True)
    assert ran.returncode == 0, ran.stderr
    assert ran.stdout.count("Method(") == 9
