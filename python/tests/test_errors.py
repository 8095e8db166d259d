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
    ("method 0", DATA, {"method": 0}, 504, 30122),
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


# Options as numpy and Python users pass them, and what is refused.
WRONG_OPTIONS = [
    ({"method": "fast"}, TypeError), ({"method": True}, TypeError), ({"method": 2.0}, TypeError),
    ({"echo": True}, TypeError), ({"echo": "1"}, TypeError), ({"bits": "16"}, TypeError), ({"bits": True}, TypeError),
    ({"time_scale": True}, TypeError), ({"time_scale": "1.5"}, TypeError), ({"monotone": np.bool_(True)}, TypeError),
    ({"lost_frames": "12"}, TypeError), ({"lost_frames": 12}, TypeError), ({"lost_frames": [True]}, TypeError),
    ({"lost_frames": [1.5]}, TypeError),
    ({"lost_frames": [-1]}, ValueError), ({"lost_frames": [10**20]}, ValueError), ({"echo": 9}, ValueError),
    ({"monotone": 120, "pitch_shift": 2}, ValueError), ({"monotone": 120, "pitch_shift": 0}, ValueError),
    ({"method": 0}, zorvik.Error), ({"method": -1}, zorvik.Error), ({"method": 1 << 20}, zorvik.Error),
]


@pytest.mark.parametrize("options,error", WRONG_OPTIONS, ids=[repr(o) for o, _ in WRONG_OPTIONS])
def test_wrong_options_are_refused_before_the_library(options, error):
    with pytest.raises(error):
        zorvik.decode(DATA, **options)
    with pytest.raises(error):
        zorvik.Decoder(**options)


def test_numpy_numbers_are_taken_as_python_numbers():
    plain = zorvik.decode(DATA, method=2, echo=1, bits=8, time_scale=1.5, lost_frames=[3, 4])
    numpy = zorvik.decode(DATA, method=np.int64(2), echo=np.int32(1), bits=np.uint8(8), time_scale=np.float32(1.5),
                          lost_frames=np.array([3, 4]))
    assert np.array_equal(plain, numpy)
    assert np.array_equal(zorvik.decode(DATA, monotone=np.float64(150)), zorvik.decode(DATA, monotone=150))


def test_a_text_mode_file_is_a_type_error():
    with open(HELLO, encoding="utf-8") as text, pytest.raises(TypeError, match="binary"):
        zorvik.decode(text)


# (what, samples, error): what soundfile refuses, and what makes no speech.
ENCODE_REFUSALS = [
    ("channels x frames", np.zeros((2, 8000)), ValueError),
    ("more than 1024 channels", np.zeros((10, 1025)), ValueError),
    ("NaN", np.array([0.0, np.nan, 0.1] * 300), ValueError),
    ("infinity in a list", [0.0, float("inf")] * 400, ValueError),
    ("a list beyond 16 bits", [40000] * 800, ValueError),
    ("booleans", np.zeros(800, dtype=bool), TypeError),
    ("complex", np.zeros(800, dtype=complex), TypeError),
    ("three dimensions", np.zeros((2, 3, 4)), ValueError),
    ("no channels", np.zeros((10, 0)), ValueError),
]


@pytest.mark.parametrize("what,samples,error", ENCODE_REFUSALS, ids=[c[0] for c in ENCODE_REFUSALS])
def test_encode_refusals(what, samples, error):
    with pytest.raises(error):
        zorvik.encode(samples, 8000)


def test_encode_takes_any_numeric_type_and_byte_order():
    rng = np.random.default_rng(3)
    pcm = (np.sin(np.arange(8000) * 0.07) * 9000 + rng.normal(0, 300, 8000)).astype(np.int16)
    expected = zorvik.encode(pcm, 8000)
    wide = pcm.astype(np.int64)
    same = {
        "big-endian int16": pcm.astype(">i2"), "a list": pcm.tolist(),
        "big-endian int32": (wide << 16).astype(">i4"), "uint16": (wide + 32768).astype(np.uint16),
        "big-endian uint32": ((wide + 32768) << 16).astype(">u4"), "int64": wide << 48,
        "two equal channels": np.stack([pcm, pcm], axis=1), "a list of frames": np.stack([pcm, pcm], axis=1).tolist(),
    }
    for what, samples in same.items():
        assert zorvik.encode(samples, 8000) == expected, what
    # Floats are full scale at 1.0 in every width and byte order.
    floats = pcm / 32768.0
    assert zorvik.encode(floats.astype(">f8"), 8000) == zorvik.encode(floats.astype(np.float32), 8000)
    assert zorvik.encode(floats.astype(np.float16), 8000)[:4] == b"QEL!"


def test_encode_failures():
    with pytest.raises(zorvik.Error) as caught:
        zorvik.encode(np.zeros(800, dtype=np.int16), 0)
    assert caught.value.status == 8 and caught.value.encoder
    for rate in (999, 800_000):
        with pytest.raises(zorvik.Error) as caught:
            zorvik.encode(np.zeros(800, dtype=np.int16), rate)
        assert caught.value.status == 8
    for rate in (8000.5, True):
        with pytest.raises(TypeError):
            zorvik.encode(np.zeros(800), rate)


# The same input fails alike in every call that reads it.
SAME_ERROR_INPUTS = [("junk", b"junk"), ("not speech", b"NOPE" * 20), ("zeros", bytes(100)), ("three bytes", b"jun"),
                     ("RIFF not WAVE", patched(WAVE, 8, b"AVIX")), ("cut WAVE", WAVE[:40])]


@pytest.mark.parametrize("what,source", SAME_ERROR_INPUTS, ids=[c[0] for c in SAME_ERROR_INPUTS])
def test_the_same_input_gives_the_same_error_everywhere(what, source):
    errors = []
    for call in (zorvik.decode, zorvik.info, zorvik.frames, zorvik.read):
        with pytest.raises(zorvik.Error) as caught:
            call(source)
        errors.append((caught.value.status, caught.value.detail, caught.value.text))
    assert len(set(errors)) == 1, errors
    assert errors[0][0] != 0


@pytest.mark.parametrize("source,status", [(DATA[:30], 206), (DATA[:52], 205)], ids=["cut header", "cut chunk list"])
def test_frames_fails_as_decode_does(source, status):
    for call in (zorvik.decode, zorvik.frames):
        with pytest.raises(zorvik.Error) as caught:
            call(source)
        assert caught.value.status == status and not caught.value.encoder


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


def test_a_pcm_wave_is_named_as_the_tool_names_it(tool, tmp_path):
    import subprocess

    import zorvik._pcmfile

    path = tmp_path / "speech.wav"
    path.write_bytes(zorvik._pcmfile.wave_image(zorvik.decode(DATA)))
    texts = set()
    for call in (zorvik.decode, zorvik.info, zorvik.frames, zorvik.read):
        with pytest.raises(zorvik.Error) as caught:
            call(path)
        texts.add(caught.value.text)
    run = subprocess.run([tool, "decode", str(path), "-o", str(tmp_path / "out.raw")], capture_output=True, text=True)
    assert [f"zorvik: {path}: {text}\n" for text in texts] == [run.stderr]
