"""Concurrent decoding, the GIL around library calls, and leaks over many decodes."""

from __future__ import annotations

import struct
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np
import pytest

import zorvik
from conftest import HELLO, HELLO_WAVE, SYNTHETIC

JOBS = [(source, options) for source in (HELLO, HELLO_WAVE, SYNTHETIC) for options in (
    {"method": 1}, {"method": 2}, {"method": 3, "bits": 8}, {"time_scale": 1.7, "pitch_shift": -4.0},
    {"echo": 4}, {"lost_frames": range(5, 50, 3)})]


def test_eight_threads_give_the_single_thread_results():
    expected = [zorvik.decode(source, **options) for source, options in JOBS]
    with ThreadPoolExecutor(max_workers=8) as pool:
        for _ in range(3):
            results = list(pool.map(lambda job: zorvik.decode(job[0], **job[1]), JOBS))
            for got, want in zip(results, expected):
                assert np.array_equal(got, want)


def test_the_gil_is_released_while_the_library_decodes():
    # A second thread counts whenever it holds the GIL and gives it back
    # at once. With a long switch interval the decoding thread lets go of
    # the GIL only in calls that release it: the count can move across a
    # conversion call only if that call ran without the GIL.
    long_speech = zorvik.encode(np.tile(zorvik.decode(HELLO), 8), 8000)
    ticks = [0]
    across: list[int] = []
    stop = threading.Event()

    def count() -> None:
        while not stop.is_set():
            ticks[0] += 1
            time.sleep(0)

    class Spy:
        def __init__(self, lib):
            self.lib = lib

        def __getattr__(self, name):
            return getattr(self.lib, name)

        def dcmpQelConvert(self, record):
            before = ticks[0]
            status = self.lib.dcmpQelConvert(record)
            across.append(ticks[0] - before)
            return status

    old = sys.getswitchinterval()
    sys.setswitchinterval(5.0)
    counter = threading.Thread(target=count)
    try:
        counter.start()
        decoder = zorvik.Decoder(time_scale=5.0)
        decoder._lib = Spy(decoder._lib)
        decoder.feed(long_speech)
        decoder.flush()
    finally:
        stop.set()
        counter.join()
        sys.setswitchinterval(old)
    assert across and max(across) > 0


def _statm_rss() -> int:
    return int(Path("/proc/self/statm").read_text().split()[1]) * 4096


def short_container(frames: int) -> bytes:
    """The first frames of hello.qel with the header's count set to them."""
    data = HELLO.read_bytes()
    head = data[:56]
    head = head[:20] + struct.pack("<I", frames) + head[24:]
    return head + data[56:56 + (frames * 54 + 7) // 8]


@pytest.mark.skipif(not Path("/proc/self/statm").exists(), reason="needs /proc to read the resident size")
def test_no_memory_is_left_after_ten_thousand_decodes():
    data = short_container(4)
    bad = b"QELh" + bytes(60)

    def one_round() -> None:
        zorvik.decode(data)
        with zorvik.Decoder(echo=2) as decoder:
            decoder.feed(data[:30])
            decoder.feed(data[30:])
        try:
            zorvik.decode(bad)
        except zorvik.Error:
            pass

    for _ in range(500):  # let the allocators reach their steady state
        one_round()
    before = _statm_rss()
    for _ in range(10_000):
        one_round()
    grown = _statm_rss() - before
    # One leaked instance is about 84 KiB: 10 000 of them would be 800 MiB.
    assert grown < 8 << 20, f"resident size grew by {grown} bytes"
