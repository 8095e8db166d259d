"""read() and info() read as soundfile's do."""

from __future__ import annotations

import io
import json
import subprocess

import numpy as np
import pytest

import zorvik
from conftest import HELLO, HELLO_WAVE, PROBLEM_FILES, SYNTHETIC


@pytest.mark.parametrize("dtype,scale", [("float64", 1 / 32768), ("float32", 1 / 32768), ("int16", 1),
                                         ("int32", 65536)])
def test_read_gives_samples_and_rate_in_the_dtype_asked(dtype, scale):
    pcm = zorvik.decode(HELLO, time_scale=1.5)
    samples, rate = zorvik.read(HELLO, dtype=dtype, time_scale=1.5)
    assert rate == 8000 and samples.dtype == np.dtype(dtype)
    assert np.array_equal(samples, (pcm.astype(np.float64) * scale).astype(dtype))
    default, _ = zorvik.read(HELLO)
    assert default.dtype == np.float64 and np.abs(default).max() <= 1.0
    two_d, _ = zorvik.read(HELLO, always_2d=True)
    assert two_d.shape == (default.size, 1)


def test_read_refuses_what_it_cannot_give():
    with pytest.raises(ValueError):
        zorvik.read(HELLO, dtype="uint8")
    with pytest.raises(TypeError):
        zorvik.read(HELLO, bits=8)


@pytest.mark.parametrize("source", [HELLO, HELLO_WAVE, SYNTHETIC], ids=lambda p: p.name)
def test_info_counts_what_read_gives(source):
    facts = zorvik.info(source)
    samples, rate = zorvik.read(source)
    assert (facts.frames, facts.samplerate, facts.channels) == (samples.size, rate, 1)
    assert facts.duration == pytest.approx(samples.size / rate)
    assert facts.codec_frames * 180 == facts.frames
    assert facts.facts["frames"] == facts.codec_frames and facts.facts["schema"] == 1
    assert facts.format == ("WAVE" if source == HELLO_WAVE else "container")


def test_info_agrees_with_soundfile_on_the_decoded_file(tmp_path):
    soundfile = pytest.importorskip("soundfile")
    wav = tmp_path / "decoded.wav"
    samples, rate = zorvik.read(HELLO)
    soundfile.write(wav, samples, rate, subtype="PCM_16")
    theirs, ours = soundfile.info(str(wav)), zorvik.info(HELLO)
    assert (ours.frames, ours.samplerate, ours.channels) == (theirs.frames, theirs.samplerate, theirs.channels)
    assert ours.duration == pytest.approx(theirs.duration)
    assert np.array_equal(soundfile.read(wav, dtype="int16")[0], zorvik.read(HELLO, dtype="int16")[0])


@pytest.mark.parametrize("name", ["cut", "frames beyond the data", "WAVE data cut", "older header"])
def test_info_counts_the_frames_a_damaged_file_decodes_to(name):
    data = PROBLEM_FILES[name]
    facts = zorvik.info(io.BytesIO(data))
    assert facts.frames == zorvik.decode(data).size
    assert facts.problems == facts.facts["problems"]


def test_info_of_a_stream_header_counts_no_frames():
    stream = b"qel!" + bytes([16, 0]) + HELLO.read_bytes()[8:10] + bytes(4) + bytes([180, 0, 0, 0]) + bytes(70)
    facts = zorvik.info(stream)
    assert (facts.header, facts.frames, facts.codec_frames, facts.duration) == ("qel!", None, None, None)
    assert "frames" not in facts.facts


@pytest.mark.parametrize("wave", [False, True], ids=["container", "WAVE"])
def test_info_of_an_open_ended_count_says_so_as_the_tool_does(wave, tool, tmp_path):
    # The header `zorvik encode` writes on a pipe: 0xFFFFFFFF frames and chunk sizes.
    pcm = np.sin(np.arange(16000) * 2 * np.pi * 200 / 8000) * 8000
    encoded = subprocess.run([tool, "encode", "-q", "--rate", "8000", "-", "-o", "-", *(["--wave"] if wave else [])],
                             input=pcm.astype("<i2").tobytes(), capture_output=True, check=True).stdout
    path = tmp_path / "open.qel"
    path.write_bytes(encoded)
    facts = zorvik.info(path)
    stated = json.loads(subprocess.run([tool, "info", "--json", str(path)], capture_output=True, check=True).stdout)
    assert facts.facts == stated
    assert facts.facts["framesOpenEnded"] and facts.problems == []
    assert facts.codec_frames == facts.facts["frames"] == zorvik.decode(encoded).size // 180
