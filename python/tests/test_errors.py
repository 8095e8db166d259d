"""Every class of failure raises zorvik.Error with the library's status."""

from __future__ import annotations

import struct

import numpy as np
import pytest

import zorvik
from conftest import HELLO, HELLO_WAVE

DATA = HELLO.read_bytes()
WAVE = HELLO_WAVE.read_bytes()


def patched(data: bytes, at: int, value: bytes) -> bytes:
    return data[:at] + value + data[at + len(value):]


# (what, source, options, status, detail); detail None: not checked.
DECODE_FAILURES = [
    ("empty input", b"", {}, 222, 0),
    ("not a container", b"RIFX" + DATA[4:], {}, 205, struct.unpack("<I", b"RIFX")[0]),
    ("header chunk of the wrong size", patched(DATA, 4, struct.pack("<I", 44)), {}, 206, 44),
    ("another codec", patched(DATA, 8, struct.pack("<H", 1000)), {}, 501, 10041),
    ("a WAVE file that is not WAVE", patched(WAVE, 8, b"AVIX"), {}, 204, None),
    ("missing file", "/nonexistent/speech.qel", {}, 226, 2),
    ("time scale too high", DATA, {"time_scale": 5.5}, 119, 0),
    ("time scale too low", DATA, {"time_scale": 0.1}, 120, 0),
    ("time scale not a number", DATA, {"time_scale": float("nan")}, 119, 0),
    ("pitch shift too high", DATA, {"pitch_shift": 24.5}, 123, 0),
    ("pitch shift too low", DATA, {"pitch_shift": -30.0}, 124, 0),
    ("monotone too high", DATA, {"monotone": 401.0}, 121, 0),
    ("monotone too low", DATA, {"monotone": 69.0}, 122, 0),
    ("24-bit samples", DATA, {"bits": 24}, 127, 3),
    ("unknown method", DATA, {"method": 4}, 504, 30122),
]


@pytest.mark.parametrize("what,source,options,status,detail", DECODE_FAILURES, ids=[c[0] for c in DECODE_FAILURES])
def test_decode_failures(what, source, options, status, detail):
    with pytest.raises(zorvik.Error) as caught:
        zorvik.decode(source, **options)
    error = caught.value
    assert error.status == status
    if detail is not None:
        assert error.detail == detail
    assert error.text and error.text in str(error)


@pytest.mark.parametrize("length", [0, 3, 30, 52, 60])
def test_truncated_input_never_crashes(length):
    # Whatever the cut, a status or a (short) result, never a crash.
    try:
        samples = zorvik.decode(DATA[:length])
    except zorvik.Error as error:
        assert error.status != 0
    else:
        assert samples.size <= 180 * ((length * 8) // 54)


@pytest.mark.parametrize("source", [None, 42, 3.5, ["a"], {"b": 1}])
def test_wrong_source_types_are_refused_in_python(source):
    with pytest.raises(TypeError):
        zorvik.decode(source)


def test_huge_inputs_are_refused_before_they_are_copied():
    import mmap

    try:
        huge = mmap.mmap(-1, (1 << 32) + 1)  # pages are never touched
    except (OSError, OverflowError, ValueError) as error:
        pytest.skip(f"no 4 GiB mapping here: {error}")
    with huge:
        with pytest.raises(ValueError, match="more"):
            zorvik.decode(huge)
        with pytest.raises(ValueError, match="more"):
            zorvik.Decoder().feed(huge)


def test_wrong_option_types_are_refused_in_python():
    for options in ({"method": "fast"}, {"method": -1}, {"method": 1 << 20}, {"echo": 9}):
        with pytest.raises(ValueError):
            zorvik.decode(DATA, **options)


def test_encode_failures():
    with pytest.raises(zorvik.Error) as caught:
        zorvik.encode(np.zeros(800, dtype=np.int16), 0)
    assert caught.value.status == 8 and caught.value.encoder
    for rate in (999, 800_000):
        with pytest.raises(zorvik.Error) as caught:
            zorvik.encode(np.zeros(800, dtype=np.int16), rate)
        assert caught.value.status == 8
    for samples, error in ((np.zeros(800, dtype=np.uint16), TypeError), (np.zeros((2, 3, 4)), ValueError),
                           (np.zeros((10, 0)), ValueError)):
        with pytest.raises(error):
            zorvik.encode(samples, 8000)
    with pytest.raises(TypeError):
        zorvik.encode(np.zeros(800), 8000.5)


@pytest.mark.parametrize("source,status", [(b"NOPE" * 20, 5), (DATA[:30], 6), (WAVE[:40], 6)],
                         ids=["not speech", "cut header", "cut WAVE"])
def test_frames_failures(source, status):
    with pytest.raises(zorvik.Error) as caught:
        zorvik.frames(source)
    assert caught.value.status == status and caught.value.encoder


def test_info_failure():
    with pytest.raises(zorvik.Error) as caught:
        zorvik.info(b"NOPE" * 20)
    assert caught.value.status == 205
    assert "NOPE" in caught.value.text


def test_errors_survive_pickling():
    import pickle

    error = zorvik.Error(205, 7, "the input is not a compressed speech container")
    copy = pickle.loads(pickle.dumps(error))
    assert (copy.status, copy.detail, copy.text, str(copy)) == (205, 7, error.text, str(error))


def test_mangled_inputs_give_results_or_errors():
    # Bytes flipped, cut and spliced at random (fixed seed): every call ends
    # in samples or a zorvik.Error, never a crash or another exception.
    rng = np.random.default_rng(21)
    originals = [DATA, WAVE]
    for _ in range(300):
        data = bytearray(originals[rng.integers(2)])
        for at in rng.integers(0, len(data), rng.integers(1, 6)):
            data[at] = rng.integers(256)
        if rng.random() < 0.3:
            data = data[: rng.integers(0, len(data))]
        if rng.random() < 0.2:
            at = int(rng.integers(0, 120))
            data[at:at + 4] = struct.pack("<I", int(rng.choice([0, 39, 40, 0x7FFFFFFF, 0xFFFFFFFF])))
        for call in (zorvik.decode, zorvik.info, zorvik.frames,
                     lambda d: zorvik.decode(d, time_scale=0.2, echo=1, lost_frames=[0, 2])):
            try:
                call(bytes(data))
            except zorvik.Error:
                pass
