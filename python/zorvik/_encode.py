"""Encoding numpy samples into compressed speech."""

from __future__ import annotations

import ctypes
import struct

import numpy as np

from . import _library as L
from .errors import Error

_ARGUMENT, _RATE = 1, 8  # zorvik/enc.h
_MAX_RATE = 768000
_MAX_DATA = 0xFFFFFFFF - 44  # a WAVE image counts its bytes in 32 bits
_MAX_CHANNELS = 1024  # as soundfile (libsndfile) allows


def encoder_error(status: int) -> Error:
    text = L.enc().zencStatusText(status).decode("utf-8", "replace")
    return Error(status, 0, text, encoder=True)


def _wave_image(samples: np.ndarray, rate: int) -> bytes:
    """A WAVE image of interleaved samples (frames x channels), for the
    encoder's reader, which mixes channels down and resamples to 8000 Hz.
    Integers keep their values where a WAVE sample type holds them."""
    frames, channels = samples.shape
    kind, width = samples.dtype.kind, samples.dtype.itemsize
    if kind == "f":
        data, tag, width = samples.astype("<f4"), 3, 4
    elif kind == "u" and width == 1:
        data, tag = samples, 1
    elif kind == "i" and width in (2, 4):
        data, tag = samples.astype(f"<i{width}"), 1
    elif kind == "i" and width == 1:
        data, tag, width = samples.astype("<i2") << 8, 1, 2
    elif kind == "u" and width in (2, 4):
        # Unsigned samples centre on half their range.
        data, tag = (samples.astype(np.int64) - (1 << (8 * width - 1))).astype(f"<i{width}"), 1
    else:  # 64-bit integers: at their own full scale, as floats
        scale = float(1 << (8 * width - 1))
        centre = scale if kind == "u" else 0.0
        data, tag, width = ((samples.astype(np.float64) - centre) / scale).astype("<f4"), 3, 4
    size = frames * channels * width
    if size > _MAX_DATA:
        raise encoder_error(4)  # more than a container can hold
    header = b"RIFF" + struct.pack("<I", 36 + size) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, tag, channels, rate, rate * channels * width, channels * width,
                                    8 * width)
    header += b"data" + struct.pack("<I", size)
    return header + np.ascontiguousarray(data).tobytes()


def _as_samples(samples: object) -> np.ndarray:
    """Samples as soundfile takes them: frames x channels (or one channel
    as 1-D), any integer or float type in any byte order. A list of
    Python integers holds 16-bit samples: a list has no sample type, and
    16 bits is the codec's."""
    from_list = not isinstance(samples, np.ndarray)
    array = np.asarray(samples)
    if array.dtype.kind not in "iuf":
        raise TypeError(f"samples must be integers or floats, not {array.dtype}")
    if array.ndim == 1:
        array = array[:, None]
    if array.ndim != 2 or array.shape[1] == 0:
        raise ValueError("samples must be a 1-D array or a 2-D array of frames x channels")
    if array.shape[1] > _MAX_CHANNELS:
        raise ValueError(f"{array.shape[1]} channels is more than {_MAX_CHANNELS}; samples are frames x channels "
                         f"(an array of channels x frames needs .T)")
    if array.dtype.kind == "f" and not np.isfinite(array).all():
        raise ValueError("samples must be finite (NaN or infinity found)")
    if from_list and array.dtype.kind in "iu":
        if array.size and (array.min() < -32768 or array.max() > 32767):
            raise ValueError("a list of integers holds 16-bit samples, -32768 to 32767")
        array = array.astype(np.int16)
    return array


def encode(samples: object, rate: int, *, wave: bool = False) -> bytes:
    """Compresses speech into a container (or, with ``wave``, a compressed
    WAVE file) and returns its bytes.

    ``samples`` is what soundfile writes: a numpy array (or a list) of one
    channel as 1-D, or of frames x channels (at most 1024), of any integer
    or float type and byte order. Floats are full scale at 1.0 and must be
    finite; integers at their type's full scale (unsigned ones centred on
    half of it); a list of Python integers holds 16-bit samples. ``rate``
    is the sample rate in Hz (1000 to 768000: the encoder resamples to
    8000 Hz); channels are averaged.
    """
    lib = L.enc()
    if isinstance(rate, (bool, np.bool_)) or not isinstance(rate, (int, np.integer)):
        raise TypeError("rate must be an integer number of Hz")
    array = _as_samples(samples)
    if not 0 < rate <= _MAX_RATE:
        raise encoder_error(_RATE)
    form = L.ENC_OUTPUT_WAVE if wave else L.ENC_OUTPUT_CONTAINER
    if rate == 8000 and array.shape[1] == 1 and array.dtype.kind == "i" and array.dtype.itemsize == 2:
        pcm = np.ascontiguousarray(array[:, 0], dtype=np.int16)
        if pcm.nbytes > _STREAM_ABOVE:
            return _encode_streamed(lib, memoryview(pcm).cast("B"), form, audio=False)
        return _encode_pcm(lib, pcm.ctypes.data_as(ctypes.POINTER(ctypes.c_int16)), pcm.size, form)
    image = _wave_image(array, int(rate))
    if len(image) > _STREAM_ABOVE:
        return _encode_streamed(lib, memoryview(image), form, audio=True)
    return encode_image(image, wave=wave)[0]


# Inputs larger than this are fed to the encoder a piece at a time, so that
# no second copy of them (the samples at 8000 Hz) is made; the bytes are
# the same either way.
_STREAM_ABOVE = 16 << 20
_PIECE = 1 << 20


def _encode_streamed(lib: ctypes.CDLL, data: memoryview, form: int, *, audio: bool) -> bytes:
    """Encodes 8000 Hz int16 samples, or (``audio``) a WAVE image, through
    the library's incremental encoder."""
    stream = ctypes.c_void_p()
    status = lib.zencStreamOpen(form, None, ctypes.byref(stream))
    if status:
        raise encoder_error(status)
    feed = lib.zencStreamFeedAudio if audio else lib.zencStreamFeed
    out = bytearray()
    buffer = (ctypes.c_uint8 * 65536)()
    written = ctypes.c_size_t()

    def take() -> None:
        while True:
            st = lib.zencStreamTakeBytes(stream, buffer, len(buffer), ctypes.byref(written))
            if st:
                raise encoder_error(st)
            if not written.value:
                return
            out.extend(memoryview(buffer)[: written.value])

    try:
        for start in range(0, len(data), _PIECE):
            piece = data[start:start + _PIECE]
            chunk = (ctypes.c_uint8 * len(piece)).from_buffer_copy(piece)
            status = feed(stream, chunk, len(piece) if audio else len(piece) // 2)
            if status:
                raise encoder_error(status)
            take()
        status = lib.zencStreamFlush(stream)
        if status:
            raise encoder_error(status)
        take()
        status = lib.zencStreamHeader(stream, buffer, len(buffer), ctypes.byref(written))
        if status:
            raise encoder_error(status)
        out[: written.value] = bytes(buffer[: written.value])
        return bytes(out)
    finally:
        lib.zencStreamClose(stream)


def _encode_pcm(lib: ctypes.CDLL, pcm: "ctypes._Pointer[ctypes.c_int16]", count: int, form: int) -> bytes:
    out = ctypes.POINTER(ctypes.c_uint8)()
    size = ctypes.c_size_t()
    status = lib.zencEncode(pcm, count, form, ctypes.byref(out), ctypes.byref(size))
    if status:
        raise encoder_error(status)
    try:
        return ctypes.string_at(out, size.value)
    finally:
        lib.zencFree(out)


def encode_image(data: bytes, *, wave: bool = False) -> tuple[bytes, int]:
    """Encodes a WAVE or AIFF file image as the tool's ``encode`` does (other
    formats through soundfile); returns the bytes and the 8000 Hz sample count."""
    lib = L.enc()
    u8p = ctypes.POINTER(ctypes.c_uint8)
    form = L.ENC_OUTPUT_WAVE if wave else L.ENC_OUTPUT_CONTAINER
    if data[:4] not in (b"RIFF", b"FORM"):
        import io

        import soundfile  # only for formats the encoder does not read itself

        samples, rate = soundfile.read(io.BytesIO(data), dtype="float32", always_2d=True)
        data = _wave_image(samples, rate)
    raw = (ctypes.c_uint8 * max(1, len(data))).from_buffer_copy(data or b"\0")
    pcm = ctypes.POINTER(ctypes.c_int16)()
    count = ctypes.c_size_t()
    status = lib.zencReadAudio(ctypes.cast(raw, u8p), len(data), None, ctypes.byref(pcm), ctypes.byref(count))
    if status:
        raise encoder_error(status)
    try:
        return _encode_pcm(lib, pcm, count.value, form), count.value
    finally:
        lib.zencFree(pcm)
