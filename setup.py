"""The compiled part of the Python package: CMake builds tessavo._tessavo and
installs it, with the register map and the power-up configuration, into the
package (the wheel component of src/python/CMakeLists.txt). The rest of the
package's description is pyproject.toml.

TESSAVO_CMAKE_BUILD_DIR, when set, is the CMake build directory (kept between
builds); TESSAVO_CMAKE_ARGS adds arguments to its configuration.
"""
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


def version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(\w+ VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        package = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve().parent
        build = pathlib.Path(os.environ.get("TESSAVO_CMAKE_BUILD_DIR") or pathlib.Path(self.build_temp) / "cmake")
        build = build.resolve()
        configure = ["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                     "-DTESSAVO_WHEEL=ON", "-DTESSAVO_BUILD_TESTS=OFF", f"-DPython_EXECUTABLE={sys.executable}"]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        if shutil.which("ccache"):
            configure += ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache", "-DCMAKE_C_COMPILER_LAUNCHER=ccache"]
        configure += shlex.split(os.environ.get("TESSAVO_CMAKE_ARGS", ""))
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "5")
        subprocess.run(["cmake", "--build", str(build), "--target", "tessavo_python", "-j", jobs], check=True)
        subprocess.run(["cmake", "--install", str(build), "--component", "wheel", "--prefix", str(package.parent)],
                       check=True)


setup(version=version(), ext_modules=[Extension("tessavo._tessavo", sources=[])], cmdclass={"build_ext": CMakeBuild})
