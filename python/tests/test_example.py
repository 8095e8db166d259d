"""The plotting example writes a PNG, with matplotlib and without."""

from __future__ import annotations

import struct
import subprocess
import sys

import pytest

from conftest import HELLO, REPO

SCRIPT = REPO / "examples" / "python" / "plot_tracks.py"


def png_size(data: bytes) -> tuple[int, int]:
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR"
    return struct.unpack(">II", data[16:24])


@pytest.mark.parametrize("plain", [True, False], ids=["plain", "matplotlib"])
def test_example_saves_a_png(plain, tmp_path):
    if not plain:
        pytest.importorskip("matplotlib")
    out = tmp_path / "tracks.png"
    wav = tmp_path / "hello.wav"
    args = [sys.executable, str(SCRIPT), str(HELLO), "-o", str(out), "--wav", str(wav)] + (["--plain"] if plain else [])
    result = subprocess.run(args, capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    width, height = png_size(out.read_bytes())
    assert width >= 400 and height >= 200
    assert wav.stat().st_size == 44 + 2 * 37980
