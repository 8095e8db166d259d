"""frames(): the raw fields as the bit stream holds them, and the tool's dump."""

from __future__ import annotations

import csv
import io
import json
import subprocess

import numpy as np
import pytest

import zorvik
from conftest import HELLO, HELLO_WAVE, SYNTHETIC

WIDTHS = [4, 8, 6, 3, 4, 4, 4, 4, 4, 3, 3, 3, 3, 1]


def unpack(data: bytes, count: int) -> np.ndarray:
    """Fields read bit by bit, least significant first: an independent reader."""
    bits = np.unpackbits(np.frombuffer(data, dtype=np.uint8), bitorder="little")
    out = np.zeros((count, len(WIDTHS)), dtype=np.uint8)
    at = 0
    for frame in range(count):
        for i, width in enumerate(WIDTHS):
            out[frame, i] = sum(int(bits[at + b]) << b for b in range(width))
            at += width
    return out


@pytest.mark.parametrize("source", [HELLO, SYNTHETIC], ids=lambda p: p.name)
def test_fields_are_the_bit_stream(source):
    facts = zorvik.info(source)
    dump = zorvik.frames(source)
    assert dump.dtype == zorvik.FRAME_DTYPE
    assert dump.size == facts.codec_frames
    data = source.read_bytes()[facts.facts["dataOffset"]:]
    assert np.array_equal(dump["fields"], unpack(data, dump.size))
    assert np.array_equal(dump["frame"], np.arange(dump.size))
    assert np.array_equal(dump["time_s"], np.arange(dump.size) * 0.0225)


def test_parameters_are_plausible():
    dump = zorvik.frames(HELLO)
    assert np.all(np.diff(dump["lsf_hz"], axis=1) > 0)
    assert np.all((dump["lsf_hz"] > 0) & (dump["lsf_hz"] < 4000))
    assert np.all((dump["voicing"] >= 0) & (dump["voicing"] <= 1))
    voiced = dump["voicing"] > 0.5
    assert voiced.any() and (~voiced).any()
    assert np.all((dump["pitch_hz"][voiced] > 50) & (dump["pitch_hz"][voiced] <= 500))
    # Louder frames have larger gain indices.
    order = np.argsort(dump["fields"][:, 2], kind="stable")
    assert np.all(np.diff(dump["gain_log10"][order]) >= 0)


def test_wave_and_container_give_the_same_frames():
    assert np.array_equal(zorvik.frames(HELLO), zorvik.frames(HELLO_WAVE))


def test_frames_equal_the_tools_dump(frame_dump_tool):
    tool = frame_dump_tool
    dump = zorvik.frames(HELLO)
    text = subprocess.run([tool, "info", "--frames", "--csv", str(HELLO)], capture_output=True, text=True,
                          check=True).stdout
    rows = list(csv.DictReader(io.StringIO(text)))
    assert len(rows) == dump.size
    for row, ours in zip(rows, dump):
        assert int(row["frame"]) == ours["frame"]
        assert row["time_s"] == f"{ours['time_s']:.9g}"
        assert [int(row[k]) for k in list(row)[2:16]] == list(ours["fields"])
        # %.9g round-trips a float32 exactly.
        assert np.float32(row["voicing"]) == ours["voicing"]
        assert np.float32(row["pitch_hz"]) == ours["pitch_hz"]
        assert np.float32(row["gain_log10"]) == ours["gain_log10"]
        assert [np.float32(row[f"lsf_hz_{i}"]) for i in range(1, 11)] == list(ours["lsf_hz"])
    parsed = json.loads(subprocess.run([tool, "info", "--frames", "--json", str(HELLO)], capture_output=True,
                                       text=True, check=True).stdout)
    assert parsed["schema"] == 1 and len(parsed["frames"]) == dump.size
    assert [f["fields"] for f in parsed["frames"]] == dump["fields"].tolist()
