"""Shared fixtures: the sample files and the command-line tool to compare with."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "python"))

HELLO = REPO / "examples" / "hello.qel"
HELLO_WAVE = REPO / "examples" / "hello-wave.wav"
SYNTHETIC = REPO / "examples" / "synthetic.qel"


def _tool_path() -> str | None:
    path = os.environ.get("ZORVIK_TOOL")
    if path and Path(path).is_file():
        return path
    built = REPO / "build" / "default" / "tools" / "zorvik" / "zorvik"
    return str(built) if built.is_file() else shutil.which("zorvik")


@pytest.fixture(scope="session")
def tool() -> str:
    path = _tool_path()
    if path is None:
        pytest.skip("the zorvik tool is not built")
    return path


def tool_decode(tool: str, source: Path, args: list[str], tmp_path: Path, bits: int = 16) -> np.ndarray:
    """The tool's samples for `source` (headerless output)."""
    out = tmp_path / "tool.raw"
    subprocess.run([tool, "decode", str(source), "-o", str(out), "-f", "-q", *args], check=True)
    return np.fromfile(out, dtype="<i2" if bits == 16 else np.uint8)


@pytest.fixture
def tool_pcm(tool, tmp_path):
    return lambda source, args, bits=16: tool_decode(tool, source, args, tmp_path, bits)
