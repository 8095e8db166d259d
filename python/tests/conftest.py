"""Shared fixtures: the sample files and the command-line tool to compare with."""

from __future__ import annotations

import os
import shutil
import struct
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


def _mangled(data: bytes, at: int, value: bytes) -> bytes:
    return data[:at] + value + data[at + len(value):]


HELLO_BYTES, WAVE_BYTES = HELLO.read_bytes(), HELLO_WAVE.read_bytes()
# Files whose headers the tool's info flags, or other header forms.
PROBLEM_FILES = {
    "cut": HELLO_BYTES[:900],
    "another codec and rate": _mangled(_mangled(HELLO_BYTES, 8, b"\x10\x00"), 28, struct.pack("<I", 16000)),
    "frames beyond the data": _mangled(HELLO_BYTES, 20, struct.pack("<I", 5000)),
    "data chunk too long": _mangled(HELLO_BYTES, 52, struct.pack("<I", 99999)),
    "header chunk of size 44": _mangled(HELLO_BYTES, 4, struct.pack("<I", 44)),
    "marker chunk before the data": HELLO_BYTES[:48] + b"QELm" + struct.pack("<I", 3) + b"abc" + HELLO_BYTES[48:],
    "older header": b"QELh" + struct.pack("<I", 44) + HELLO_BYTES[8:12] + b"\0\0\0\0" + HELLO_BYTES[20:24] +
                    b"\0" * 4 + HELLO_BYTES[28:48] + HELLO_BYTES[56:],
    "WAVE data cut": WAVE_BYTES[:700],
    "WAVE of another format": _mangled(WAVE_BYTES, 20, b"\x01\x00"),
    "WAVE without data": WAVE_BYTES[:44],
    "not speech": b"hello world, not speech at all",
}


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


@pytest.fixture(scope="session")
def frame_dump_tool(tool) -> str:
    """The tool, when it has the frame dump (info --frames)."""
    help_text = subprocess.run([tool, "info", "--help"], capture_output=True, text=True).stdout
    if "--frames" not in help_text:
        pytest.skip("this build's tool has no info --frames")
    return tool


@pytest.fixture
def tool_pcm(tool, tmp_path):
    return lambda source, args, bits=16: tool_decode(tool, source, args, tmp_path, bits)
