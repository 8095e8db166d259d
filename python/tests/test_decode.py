"""decode() and Decoder against the command-line tool and each other."""

from __future__ import annotations

import io

import numpy as np
import pytest

import zorvik
from conftest import HELLO, HELLO_WAVE, PROBLEM_FILES, SYNTHETIC

# (decode options, the tool's options): every method, both sample sizes and
# every effect the tool has.
CASES = [
    ({}, []),
    ({"method": 1}, ["--method", "1"]),
    ({"method": 2}, ["--method", "2"]),
    ({"method": 3}, ["--method", "3"]),
    ({"bits": 8, "method": 1}, ["--bits", "8", "--method", "1"]),
    ({"bits": 8, "method": 3}, ["--bits", "8", "--method", "3"]),
    ({"time_scale": 0.3}, ["--time-scale", "0.3"]),
    ({"time_scale": 2.0, "method": 2}, ["--time-scale", "2", "--method", "2"]),
    ({"time_scale": 5.0, "bits": 8}, ["--time-scale", "5", "--bits", "8"]),
    ({"pitch_shift": -3.5}, ["--pitch-shift", "-3.5"]),
    ({"pitch_shift": 12.0, "method": 3}, ["--pitch-shift", "12", "--method", "3"]),
    ({"monotone": 120.0}, ["--monotone", "120"]),
    ({"monotone": 300.0, "time_scale": 1.5}, ["--monotone", "300", "--time-scale", "1.5"]),
    ({"echo": 1}, ["--echo", "1"]),
    ({"echo": 3, "method": 2}, ["--echo", "3", "--method", "2"]),
    ({"echo": 5, "bits": 8}, ["--echo", "5", "--bits", "8"]),
    # Lost frames, among them the last ones before the tool's 8 KiB output
    # buffer fills (frames 21, 43, 65, 87, 109, ...).
    ({"lost_frames": [3, 4, 5, 6, 30, 31, 32]}, ["--lose-frames", "3-6,30-32"]),
    ({"lost_frames": range(100, 110), "method": 2}, ["--lose-frames", "100-109", "--method", "2"]),
    ({"lost_frames": [21, 43, 44, 65], "bits": 8}, ["--lose-frames", "21,43-44,65", "--bits", "8"]),
]


@pytest.mark.parametrize("source", [HELLO, HELLO_WAVE, SYNTHETIC], ids=lambda p: p.name)
@pytest.mark.parametrize("options,args", CASES, ids=[" ".join(a) or "default" for _, a in CASES])
def test_decode_equals_the_tool(source, options, args, tool_pcm):
    ours = zorvik.decode(source, **options)
    theirs = tool_pcm(source, args, options.get("bits", 16))
    assert ours.dtype == (np.uint8 if options.get("bits") == 8 else np.int16)
    assert ours.shape == theirs.shape
    assert np.array_equal(ours, theirs)


def test_lost_frames_conceal_exactly_the_frames_listed():
    # The library conceals the last frame again whenever a conversion call
    # starts while the loss flag is still set; decode() clears it before
    # every call, so only the listed frames are lost, however the calls fall.
    plain = zorvik.decode(HELLO)
    lost = zorvik.decode(HELLO, lost_frames=[21])
    assert lost.shape == plain.shape
    assert np.array_equal(lost[: 21 * 180], plain[: 21 * 180])
    assert not np.array_equal(lost[21 * 180: 22 * 180], plain[21 * 180: 22 * 180])


def test_every_kind_of_source_gives_the_same_samples():
    data = HELLO.read_bytes()
    expected = zorvik.decode(str(HELLO))
    for source in (HELLO, data, bytearray(data), memoryview(data), io.BytesIO(data),
                   np.frombuffer(data, dtype=np.uint8)):
        assert np.array_equal(zorvik.decode(source), expected), type(source)
    assert expected.shape == (37980,)


OPTION_SETS = [{}, {"time_scale": 0.5, "bits": 8}, {"time_scale": 3.0, "pitch_shift": 5.0, "method": 3},
               {"echo": 3, "lost_frames": range(0, 211, 2)}]


@pytest.mark.parametrize("source", [HELLO, HELLO_WAVE], ids=lambda p: p.name)
@pytest.mark.parametrize("piece", [1, 7, 4096])
@pytest.mark.parametrize("options", OPTION_SETS, ids=["default", "half-8bit", "slow-shifted", "echo-lost"])
def test_pieces_equal_the_whole(source, piece, options):
    data = source.read_bytes()
    whole = zorvik.decode(data, **options)
    out = []
    with zorvik.Decoder(**options) as decoder:
        for at in range(0, len(data), piece):
            out.append(decoder.feed(data[at:at + piece]))
        out.append(decoder.flush())
    assert np.array_equal(np.concatenate(out), whole)


def test_decoder_returns_samples_as_the_frames_complete():
    data = HELLO.read_bytes()
    with zorvik.Decoder() as decoder:
        # The header and the first two frames (56 + 14 bytes): two blocks.
        assert decoder.feed(data[:56]).size == 0
        assert decoder.feed(data[56:70]).size == 2 * 180
        rest = decoder.feed(data[70:])
        tail = decoder.flush()
    assert 2 * 180 + rest.size + tail.size == 37980


def test_bytes_after_the_counted_frames_are_ignored():
    data = HELLO.read_bytes()
    assert np.array_equal(zorvik.decode(data + bytes(range(256)) * 8), zorvik.decode(data))


def test_decoder_frees_its_instance_on_every_way_out():
    data = HELLO.read_bytes()
    with zorvik.Decoder() as decoder:
        decoder.feed(data[:500])
        assert decoder._record.instance != 0
    assert decoder._record.instance == 0
    with pytest.raises(ValueError):
        decoder.feed(data)

    broken = zorvik.Decoder()
    with pytest.raises(zorvik.Error):
        broken.feed(b"NOPE" + data[4:])
    assert broken._record.instance == 0


@pytest.mark.parametrize("form", ["marker chunk before the data", "older header", "frames beyond the data", "WAVE data cut"])
def test_other_header_forms_and_cut_files_decode_as_the_tool(form, tool_pcm, tmp_path):
    path = tmp_path / "speech.qel"
    path.write_bytes(PROBLEM_FILES[form])
    ours = zorvik.decode(path)
    assert np.array_equal(ours, tool_pcm(path, []))
    if form in ("marker chunk before the data", "older header"):
        assert np.array_equal(ours, zorvik.decode(HELLO))
