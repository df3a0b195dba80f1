"""Builds the package with the project's own CMake build.

The extension module, the plug-in and the pixel-map library come out of one
CMake build of the whole project (the parent folder), configured for the
Python that runs this, and are copied into the package. Environment:

  TINCT_CMAKE_BUILD_DIR  the CMake build folder (default: under build/ here);
                         an already configured folder is built in place
  TINCT_CMAKE_ARGS       more arguments for the configure step
  TINCT_JOBS             parallel build jobs (default: the cores, at most 8)
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
# What the package carries beside its Python files: the plug-in, and the
# pixel-map library under its SONAME.
LIBRARIES = ("tinct_plugin.so", "libtinct_pixmap.so.*")


def project_version():
    """The version is written once, in the project's CMakeLists.txt."""
    text = (ROOT / "CMakeLists.txt").read_text()
    found = re.search(r"project\(tinct\s+VERSION\s+([0-9.]+)", text)
    if not found:
        raise RuntimeError("no project(tinct VERSION ...) in " + str(ROOT / "CMakeLists.txt"))
    return found.group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = Path(os.environ.get("TINCT_CMAKE_BUILD_DIR") or Path(self.build_temp) / "cmake").resolve()
        if not (build / "CMakeCache.txt").exists():
            generator = ["-G", "Ninja"] if shutil.which("ninja") else []
            subprocess.check_call([
                "cmake", "-S", str(ROOT), "-B", str(build), *generator,
                "-DCMAKE_BUILD_TYPE=Release", "-DTINCT_PYTHON=ON", "-DTINCT_TESTS=OFF",
                "-DTINCT_WERROR=OFF", f"-DPython_EXECUTABLE={sys.executable}",
                *shlex.split(os.environ.get("TINCT_CMAKE_ARGS", "")),
            ])
        jobs = os.environ.get("TINCT_JOBS") or str(min(os.cpu_count() or 1, 8))
        subprocess.check_call(["cmake", "--build", str(build), "--target", "tinct_python_package",
                               "--parallel", jobs])
        package = build / "python" / "tinct"
        target = Path(self.get_ext_fullpath(ext.name)).parent
        target.mkdir(parents=True, exist_ok=True)
        shutil.copy2(next(package.glob("_tinct*.so")), self.get_ext_fullpath(ext.name))
        for pattern in LIBRARIES:
            for library in package.glob(pattern):
                shutil.copy2(library, target / library.name)


setup(
    version=project_version(),
    ext_modules=[Extension("tinct._tinct", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
