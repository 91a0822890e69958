"""setuptools' build of the package, with the library when there is a library/ folder beside.

The source distribution disc_image-<version>.tar.gz holds in library/ the disc_image library's
CMake project: there, building the package first builds the shared library with CMake (3.21 or
later) and a C++17 compiler, against the system's zlib, bzip2, liblzma, zstd and libcrypto, and
puts it inside the package, which loads it from there. The source folder python/ has no
library/: its package loads a library installed on its own. CMAKE names the cmake to run.
"""

from __future__ import annotations

import os
import runpy
import shutil
import subprocess
import sys
import tempfile

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))
LIBRARY_PROJECT = os.path.join(HERE, "library")
# The file the package loads, as the package itself names it.
LIBRARY_NAME = runpy.run_path(os.path.join(HERE, "src", "disc_image", "_library.py"))[
    "LIBRARY_NAME"]


def has_library_project() -> bool:
    return os.path.isfile(os.path.join(LIBRARY_PROJECT, "CMakeLists.txt"))


class BuildWithLibrary(build_py):
    """The package's modules, and the library built from library/ beside them."""

    def run(self) -> None:
        super().run()
        if has_library_project():
            self.build_library(os.path.join(self.build_lib, "disc_image"))

    @staticmethod
    def build_library(package_dir: str) -> None:
        cmake = os.environ.get("CMAKE", "cmake")
        with tempfile.TemporaryDirectory(prefix="disc_image-library-") as work:
            # Inside another project, the library's builds only the library and the program.
            wrapper = os.path.join(work, "project")
            os.mkdir(wrapper)
            with open(os.path.join(wrapper, "CMakeLists.txt"), "w", encoding="utf-8") as stream:
                stream.write("cmake_minimum_required(VERSION 3.21)\n"
                             "project(disc_image_python LANGUAGES CXX)\n"
                             f"add_subdirectory([[{LIBRARY_PROJECT}]] disc_image)\n")
            build = os.path.join(work, "build")
            try:
                subprocess.run([cmake, "-S", wrapper, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                                "-DBUILD_SHARED_LIBS=ON"], check=True)
                subprocess.run([cmake, "--build", build, "--target", "disc_image", "--config",
                                "Release"], check=True)
            except (OSError, subprocess.CalledProcessError) as error:
                sys.exit(f"cannot build the disc_image library with {cmake} ({error}): it needs "
                         f"CMake 3.21 or later, a C++17 compiler and the development files of "
                         f"zlib, bzip2, liblzma, zstd and OpenSSL's libcrypto")
            for folder, _, names in os.walk(os.path.join(build, "disc_image")):
                if LIBRARY_NAME in names:
                    # The file itself, not the link a versioned library's name is.
                    shutil.copyfile(os.path.realpath(os.path.join(folder, LIBRARY_NAME)),
                                    os.path.join(package_dir, LIBRARY_NAME))
                    return
            sys.exit(f"the disc_image library's build made no {LIBRARY_NAME}")


class PackageDistribution(Distribution):
    """A platform package where it holds the library it builds."""

    def has_ext_modules(self) -> bool:
        return has_library_project()


setup(cmdclass={"build_py": BuildWithLibrary}, distclass=PackageDistribution)
