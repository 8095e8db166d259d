"""info() says of a header what the tool's info says: the same facts and
problems, or the same sentence for a file it cannot read (a header cut
short and where, a WAVE file of another format); decode() refuses a cut
header in the words of the tool's decode."""

from __future__ import annotations

import json
import struct
import subprocess

import numpy as np
import pytest

import zorvik
import zorvik._pcmfile
from conftest import HELLO, HELLO_WAVE

DATA = HELLO.read_bytes()
WAVE = HELLO_WAVE.read_bytes()


def _chunk(tag: bytes, body: bytes, size: int | None = None) -> bytes:
    return tag + struct.pack("<I", len(body) if size is None else size) + body


def _wave(fmt: bytes, data: bytes, data_size: int | None = None) -> bytes:
    body = b"WAVE" + _chunk(b"fmt ", fmt) + _chunk(b"data", data, data_size)
    return b"RIFF" + struct.pack("<I", len(body)) + body


COMPRESSED_FMT = struct.pack("<HHIIHH", 98, 1, 8000, 300, 1, 0)
FLOAT_FMT = struct.pack("<HHIIHH", 3, 1, 8000, 32000, 4, 32)

CASES = {
    "empty": b"",
    "cut at 3": DATA[:3],
    "cut in the header chunk": DATA[:30],
    "cut before the data chunk": DATA[:48],
    "cut in the data chunk header": DATA[:52],
    "cut in the frames": DATA[:900],
    "WAVE cut in the RIFF header": WAVE[:8],
    "WAVE cut in fmt": WAVE[:30],
    "WAVE cut in a chunk header": WAVE[:40],
    "WAVE cut in the container": WAVE[:60],
    "data chunk of 10 bytes": _wave(COMPRESSED_FMT, DATA, 10),
    "older header cut": b"QELh" + struct.pack("<I", 44) + DATA[8:30],
    "PCM WAVE": zorvik._pcmfile.wave_image(np.full(800, 1000, dtype=np.int16)),
    "float WAVE": _wave(FLOAT_FMT, b"\x3f" * 3200),
    "frames beyond the data": DATA[:20] + struct.pack("<I", 5000) + DATA[24:],
}


def tool_info(tool: str, args: list[str], stdin: bytes | None = None) -> subprocess.CompletedProcess:
    return subprocess.run([tool, "info", *args, "--json"], input=stdin, capture_output=True, timeout=60)


def same_as_the_tool(run: subprocess.CompletedProcess, name: str, call) -> None:
    if run.returncode == 1:
        with pytest.raises(zorvik.Error) as caught:
            call()
        assert run.stderr.decode() == f"zorvik: {name}: {caught.value.text}\n"
    else:
        assert run.returncode == 0, run.stderr
        theirs, ours = json.loads(run.stdout), call().facts
        del theirs["file"], ours["file"]
        assert _rounded(ours) == _rounded(theirs)


def _rounded(value):
    # The tool writes floats in fewer digits than Python's repr.
    if isinstance(value, float):
        return float(f"{value:.6g}")
    if isinstance(value, dict):
        return {k: _rounded(v) for k, v in value.items()}
    if isinstance(value, list):
        return [_rounded(v) for v in value]
    return value


@pytest.mark.parametrize("case", CASES, ids=list(CASES))
def test_info_says_what_the_tools_info_says(case, tool, tmp_path):
    path = tmp_path / "input.bin"
    path.write_bytes(CASES[case])
    same_as_the_tool(tool_info(tool, [str(path)]), str(path), lambda: zorvik.info(path))


# A data chunk that ends inside the container is left out: decode() takes
# the frames beyond it, where the tool stops at the chunk's end.
@pytest.mark.parametrize("case", [c for c in CASES if c.startswith(("cut", "WAVE cut"))])
def test_a_cut_header_is_refused_in_the_words_of_the_tools_decode(case, tool, tmp_path):
    path = tmp_path / "input.bin"
    path.write_bytes(CASES[case])
    run = subprocess.run([tool, "decode", "-q", str(path), "-o", str(tmp_path / "out.raw")], capture_output=True,
                         timeout=60)
    if run.returncode == 0:  # cut in the frames: a shorter decode
        assert zorvik.decode(path).size * 2 == (tmp_path / "out.raw").stat().st_size
        return
    with pytest.raises(zorvik.Error) as caught:
        zorvik.decode(path)
    assert run.stderr.decode() == f"zorvik: {path}: {caught.value.text}\n"


# Streams longer than the 16 MiB that info examines: sizes that reach
# further are not flagged, as the same bytes from a file are whole.
FRAMES = 3_000_000
FRAME_DATA = bytes(FRAMES * 54 // 8)
LONG = {
    "chunked": DATA[:20] + struct.pack("<I", FRAMES) + DATA[24:48] + _chunk(b"QELd", FRAME_DATA),
    "older header": b"QELh" + struct.pack("<I", 44) + DATA[8:12] + bytes(4) + struct.pack("<I", FRAMES) + bytes(4) +
                    DATA[28:48] + FRAME_DATA,
}
LONG["wrapped"] = _wave(COMPRESSED_FMT, LONG["chunked"])


@pytest.mark.parametrize("case", LONG, ids=list(LONG))
def test_info_of_a_long_stream_flags_nothing_it_could_not_check(case, tool, tmp_path):
    path = tmp_path / "long.bin"
    path.write_bytes(LONG[case])
    with subprocess.Popen(["cat", str(path)], stdout=subprocess.PIPE) as cat:
        ours = zorvik.info(cat.stdout)
        cat.stdout.close()
    run = tool_info(tool, ["-"], LONG[case])
    assert run.returncode == 0, run.stderr
    theirs = json.loads(run.stdout)
    assert ours.problems == theirs["problems"] == [
        "only the first 16 MiB (16777216 bytes) were examined: the stream goes on beyond them, "
        "and sizes that reach further are not checked"]
    del theirs["file"], ours.facts["file"]
    assert _rounded(ours.facts) == _rounded(theirs)
    assert ours.codec_frames == FRAMES
    assert zorvik.info(path).problems == []
