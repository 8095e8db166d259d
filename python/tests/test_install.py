"""pip install --no-build-isolation of the package, offline, into a fresh
environment that sees Debian's numpy: the installed package finds the
libraries copied beside it."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import REPO


def _build_dir() -> Path:
    explicit = os.environ.get("ZORVIK_LIBRARY_DIR", "").split(os.pathsep)[0]
    return Path(explicit) if explicit else REPO / "build" / "default"


def test_pip_install_offline(tmp_path):
    if subprocess.run([sys.executable, "-m", "pip", "--version"], capture_output=True).returncode != 0:
        pytest.skip("no pip for this interpreter (python3-pip)")
    if subprocess.run([sys.executable, "-c", "import venv, ensurepip"], capture_output=True).returncode != 0:
        pytest.skip("no venv for this interpreter (python3-venv)")
    # A copy, so the build leaves nothing in the source tree.
    source = tmp_path / "src"
    shutil.copytree(REPO / "python", source, ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__",
                                                                             "*.so"))
    env_dir = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", "--without-pip", str(env_dir)],
                   check=True)
    python = env_dir / "bin" / "python"
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "ZORVIK_LIBRARY_DIR")}
    env["ZORVIK_BUILD_DIR"] = str(_build_dir())
    # Debian's pip, seen through the system site packages, installs into the environment.
    result = subprocess.run([str(python), "-m", "pip", "install", "--no-build-isolation", "--no-index", str(source)],
                            capture_output=True, text=True, env=env, cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
    check = subprocess.run([str(python), "-c", "import zorvik, sys; print(zorvik.decode(sys.argv[1]).shape); "
                            "print(zorvik._library.dcmp()._name)", str(REPO / "examples" / "hello.qel")],
                           capture_output=True, text=True, env=env, cwd=tmp_path)
    assert check.returncode == 0, check.stderr
    shape, library = check.stdout.split()
    assert shape == "(37980,)"
    assert Path(library).is_relative_to(env_dir)  # the copy beside the installed package
