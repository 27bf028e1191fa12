"""Builds the extension oxel._core with the project's own CMake build.

The extension is the CMake target oxel_python of the tree above this folder,
configured for the interpreter that runs this script; the Python modules are
those of oxel/ here. Needs cmake, a C++ compiler and pybind11 (the Python module, or Debian's pybind11-dev).
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        build.mkdir(parents=True, exist_ok=True)
        found = []
        try:  # pybind11 installed as a Python module (as the build's requirements name it)
            import pybind11

            found = [f"-Dpybind11_DIR={pybind11.get_cmake_dir()}"]
        except ImportError:  # else CMake's own search (Debian's pybind11-dev)
            pass
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        "-DOXEL_BUILD_TESTS=OFF", "-DOXEL_BUILD_BENCH=OFF",
                        f"-DOXEL_PYTHON={sys.executable}"] + found, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4")
        subprocess.run(["cmake", "--build", str(build), "--target", "oxel_python", "-j", jobs],
                       check=True)
        built = next((build / "python" / "oxel").glob("_core*" + Path(self.get_ext_filename("x")).suffix))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)
        # the version module the build writes from the project's version
        shutil.copyfile(built.parent / "_version.py", target.parent / "_version.py")


setup(ext_modules=[Extension("oxel._core", sources=[])], cmdclass={"build_ext": CMakeBuild})
