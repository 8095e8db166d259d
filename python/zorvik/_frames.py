"""The per-frame dump: every frame's fields and the parameters the decoder
makes of them, as ``zorvik info --frames`` prints them."""

from __future__ import annotations

import ctypes

import numpy as np

from . import _library as L
from ._encode import encoder_error
from ._decode import decoder_error, header_error
from ._source import Source, read_source

FRAME_SECONDS = 0.0225

FRAME_DTYPE = np.dtype([
    ("frame", np.uint32),
    ("time_s", np.float64),
    ("fields", np.uint8, (14,)),
    ("voicing", np.float32),
    ("pitch_hz", np.float32),
    ("gain_log10", np.float32),
    ("lsf_hz", np.float32, (10,)),
])


def frames(source: Source) -> np.ndarray:
    """Every whole frame of a container or compressed WAVE file, as a numpy
    structured array with the fields ``frame``, ``time_s``, ``fields`` (the
    fourteen raw fields), ``voicing``, ``pitch_hz``, ``gain_log10`` and
    ``lsf_hz`` (ten line spectral frequencies, Hz). Sources larger than
    256 MiB are refused (ValueError), as the tool's frame dump refuses them."""
    data, _ = read_source(source, what="the frame dump")
    refused = header_error(data)
    if refused:
        raise refused
    lib = L.enc()
    if not hasattr(lib, "zencReadFrames"):
        raise NotImplementedError("this encoder library has no frame dump (zencReadFrames); rebuild it")
    u8p = ctypes.POINTER(ctypes.c_uint8)
    image = (ctypes.c_uint8 * max(1, len(data))).from_buffer_copy(data or b"\0")
    fields = u8p()
    count = ctypes.c_size_t()
    status = lib.zencReadFrames(image, len(data), ctypes.byref(fields), ctypes.byref(count))
    if status:
        # The decoder's error where it refuses the input too, so a file
        # fails alike in frames() and decode().
        raise decoder_error(data) or encoder_error(status)
    try:
        n = count.value
        raw = np.ctypeslib.as_array(fields, shape=(n * L.FIELD_COUNT,)).reshape(n, L.FIELD_COUNT).copy() if n \
            else np.empty((0, L.FIELD_COUNT), dtype=np.uint8)
    finally:
        lib.zencFree(fields)
    out = np.zeros(n, dtype=FRAME_DTYPE)
    out["frame"] = np.arange(n, dtype=np.uint32)
    out["time_s"] = out["frame"] * FRAME_SECONDS
    out["fields"] = raw
    params = L.FrameParams()
    row = (ctypes.c_uint8 * L.FIELD_COUNT)()
    for i in range(n):
        ctypes.memmove(row, raw[i].ctypes.data, L.FIELD_COUNT)
        status = lib.zencFrameParams(row, ctypes.byref(params))
        if status:
            raise encoder_error(status)
        out[i]["voicing"] = params.voicing
        out[i]["pitch_hz"] = params.pitchHz
        out[i]["gain_log10"] = params.gainLog10
        out[i]["lsf_hz"] = np.ctypeslib.as_array(params.lsfHz)
    return out
