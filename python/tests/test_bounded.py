"""Reads stop where they must: at what the header decides, at the end of the
counted frames, and at the tool's caps for inputs that do not end."""

from __future__ import annotations

import os
import subprocess
import sys
import threading

import numpy as np
import pytest

import zorvik
import zorvik._source
from conftest import HELLO, REPO

DATA = HELLO.read_bytes()


class Endless:
    """A binary stream of `head`, then zeros for ever; counts what is read."""

    def __init__(self, head: bytes = b"") -> None:
        self.head, self.read_bytes = head, 0

    def read(self, size: int = -1) -> bytes:
        assert size is not None and size >= 0, "a read to the end never returns"
        at = self.read_bytes
        piece = self.head[at:at + size]
        piece += bytes(size - len(piece))
        self.read_bytes += size
        return piece


@pytest.fixture
def endless_fifo(tmp_path):
    """A named pipe that gives hello.qel and then zeros until its reader leaves."""
    path = tmp_path / "endless"
    os.mkfifo(path)

    def feed() -> None:
        try:
            with open(path, "wb") as f:
                f.write(DATA)
                while True:
                    f.write(bytes(65536))
        except (BrokenPipeError, OSError):
            pass

    writers = []

    def start():
        writer = threading.Thread(target=feed, daemon=True)
        writer.start()
        writers.append(writer)
        return path

    yield start
    for writer in writers:
        writer.join(timeout=10)


@pytest.mark.skipif(not os.path.exists("/dev/zero"), reason="no /dev/zero")
def test_dev_zero_fails_at_once_everywhere():
    for call in (zorvik.decode, zorvik.info, zorvik.frames, zorvik.read):
        with pytest.raises(zorvik.Error) as caught:
            call("/dev/zero")
        assert caught.value.status == 205, call


def test_an_endless_stream_decodes_its_counted_frames():
    expected = zorvik.decode(DATA)
    for call, check in ((zorvik.decode, lambda got: np.array_equal(got, expected)),
                        (zorvik.frames, lambda got: np.array_equal(got, zorvik.frames(DATA)))):
        stream = Endless(DATA)
        assert check(call(stream))
        assert stream.read_bytes < 1 << 20


def test_info_examines_the_front_of_an_endless_stream():
    stream = Endless(DATA)
    facts = zorvik.info(stream)
    assert stream.read_bytes <= zorvik._source.EXAMINE_LIMIT + 1
    assert facts.codec_frames == 211 and facts.frames == 37980
    assert any("goes on beyond" in p for p in facts.problems)


def test_an_endless_stream_without_a_count_is_refused_at_the_cap(monkeypatch):
    monkeypatch.setattr(zorvik._source, "WHOLE_LIMIT", 1 << 20)
    stream_header = b"qel!" + bytes([16, 0]) + DATA[8:10] + bytes(4) + bytes([180, 0, 0, 0])
    for call in (zorvik.decode, zorvik.frames):
        stream = Endless(stream_header)
        with pytest.raises(ValueError, match="larger than 1 MiB"):
            call(stream)
        assert stream.read_bytes <= (1 << 20) + 1


def test_an_endless_pipe_is_read_to_its_frames(endless_fifo):
    assert np.array_equal(zorvik.decode(endless_fifo()), zorvik.decode(DATA))
    assert zorvik.info(endless_fifo()).codec_frames == 211


@pytest.mark.skipif(not os.path.exists("/dev/zero"), reason="no /dev/zero")
def test_python_m_zorvik_info_on_dev_zero(tool):
    result = subprocess.run([sys.executable, "-m", "zorvik", "info", "/dev/zero"], capture_output=True, text=True,
                            env={**os.environ, "PYTHONPATH": str(REPO / "python"), "ZORVIK_TOOL": tool}, timeout=60)
    assert result.returncode == 1 and result.stderr.startswith("zorvik: /dev/zero: ")


def test_encode_tree_reads_all_the_audio_of_a_pipe_or_refuses_it(tmp_path, monkeypatch):
    # The early stop of compressed reads must not cut audio short: a WAVE
    # of PCM is no compressed header, and its read went on 64 KiB only.
    import zorvik._pcmfile
    import zorvik.batch

    pcm = np.tile(zorvik.decode(DATA), 10)
    image = zorvik._pcmfile.wave_image(pcm)
    fifo = tmp_path / "in.wav"
    os.mkfifo(fifo)
    writer = threading.Thread(target=fifo.write_bytes, args=(image,), daemon=True)
    writer.start()
    summary = zorvik.batch.encode_tree([str(fifo)], str(tmp_path / "out"))
    writer.join(timeout=10)
    assert summary.written == 1, summary.failures
    assert (tmp_path / "out" / "in.qel").read_bytes() == zorvik.encode(pcm, 8000)

    # A regular file past the cap is refused, not encoded in part.
    (tmp_path / "big.wav").write_bytes(image)
    monkeypatch.setattr(zorvik.batch, "_ENCODE_LIMIT", len(image) - 1)
    summary = zorvik.batch.encode_tree([str(tmp_path / "big.wav")])
    assert summary.written == 0 and "larger than" in summary.failures[0].message
    assert not (tmp_path / "big.qel").exists()


def test_info_of_a_stream_longer_than_it_examines_counts_all_frames(monkeypatch, tmp_path):
    # A stream goes on beyond the examined front, and a decode of it reads
    # the frames there: the count is the header's, not the front's.
    import zorvik._info

    monkeypatch.setattr(zorvik._info, "EXAMINE_LIMIT", 1000)
    facts = zorvik.info(Endless(DATA))
    assert (facts.codec_frames, facts.frames) == (211, zorvik.decode(Endless(DATA)).size)
    assert any("goes on beyond" in p for p in facts.problems)
    # A file has a known end, also past the examined front: a cut one
    # counts the frames it holds.
    cut = tmp_path / "cut.qel"
    cut.write_bytes(DATA[:1200])
    assert zorvik.info(cut).frames == zorvik.decode(cut).size < 37980
