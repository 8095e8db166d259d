"""Copies the shared libraries of a build tree into the package as it is
built, so an installed package finds them beside itself.

The build tree is ZORVIK_BUILD_DIR, or ../build/default (what ./run test
builds). Without one the package installs alone and finds the libraries
system-wide (see zorvik/_library.py).
"""

import os
import shutil
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py

HERE = Path(__file__).resolve().parent
LIBRARIES = {"libzorvikdcmp.so": ".", "libzorvikenc.so": "encoder",
             "zorvikdcmp.dll": ".", "zorvikenc.dll": "encoder",
             "libzorvikdcmp.dylib": ".", "libzorvikenc.dylib": "encoder"}


class BuildWithLibraries(build_py):
    def run(self):
        super().run()
        build = Path(os.environ.get("ZORVIK_BUILD_DIR", HERE.parent / "build" / "default"))
        target = Path(self.build_lib) / "zorvik"
        copied = []
        for name, folder in LIBRARIES.items():
            found = build / folder / name
            if found.is_file():
                shutil.copyfile(found.resolve(), target / name)  # the file itself, not the link
                copied.append(name)
        print(f"zorvik: libraries from {build}: {', '.join(copied) or 'none (found system-wide at run time)'}")


setup(cmdclass={"build_py": BuildWithLibraries})
