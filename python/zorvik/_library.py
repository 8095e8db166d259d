"""Finding and loading the shared libraries, and their C declarations.

The libraries are looked up in this order, and the first that loads wins:

1. ``ZORVIK_LIBRARY_DIR``: the directory (or several, separated by
   ``os.pathsep``) that holds ``libzorvikdcmp`` and ``libzorvikenc``. When it
   is set nothing else is tried, so a wrong setting fails loudly instead of
   falling back to another copy.
2. Beside the package: the copies that ``pip install ./python`` puts into the
   installed package when it finds a build tree.
3. The build tree of a source checkout (``build/default`` and the other
   ``build/*`` folders), for running from ``python/`` without installing.
4. System-wide: the dynamic loader's own search (``ldconfig``,
   ``LD_LIBRARY_PATH``), as after ``cmake --install``.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
from pathlib import Path
from typing import Optional

ENV_VAR = "ZORVIK_LIBRARY_DIR"

if sys.platform == "win32":
    _FILE_NAMES = {"dcmp": ["zorvikdcmp.dll", "libzorvikdcmp.dll"], "enc": ["zorvikenc.dll", "libzorvikenc.dll"]}
elif sys.platform == "darwin":
    _FILE_NAMES = {"dcmp": ["libzorvikdcmp.dylib"], "enc": ["libzorvikenc.dylib"]}
else:
    _FILE_NAMES = {"dcmp": ["libzorvikdcmp.so", "libzorvikdcmp.so.0"], "enc": ["libzorvikenc.so", "libzorvikenc.so.0"]}

_PACKAGE_DIR = Path(__file__).resolve().parent


def _build_tree_dirs() -> list[Path]:
    """Build folders of the checkout this package sits in (python/zorvik -> repo)."""
    repo = _PACKAGE_DIR.parent.parent
    build = repo / "build"
    if not (repo / "include" / "zorvik" / "dcmp.h").is_file() or not build.is_dir():
        return []
    folders = [build / "default"]
    folders += sorted(p for p in build.iterdir() if p.is_dir() and p.name != "default")
    # The encoder is built in its own sub-folder of the build tree.
    return [d for folder in folders for d in (folder, folder / "encoder")]


def search_dirs() -> list[Path]:
    """The folders tried before the system-wide search, in order."""
    explicit = os.environ.get(ENV_VAR)
    if explicit:
        return [Path(p) for p in explicit.split(os.pathsep) if p]
    return [_PACKAGE_DIR] + _build_tree_dirs()


def _load(kind: str) -> ctypes.CDLL:
    tried: list[str] = []
    for folder in search_dirs():
        for name in _FILE_NAMES[kind]:
            path = folder / name
            if path.is_file():
                # CDLL releases the GIL around every call.
                return ctypes.CDLL(str(path))
            tried.append(str(path))
    if not os.environ.get(ENV_VAR):
        system = ctypes.util.find_library("zorvikdcmp" if kind == "dcmp" else "zorvikenc")
        for name in ([system] if system else []) + _FILE_NAMES[kind]:
            try:
                return ctypes.CDLL(name)
            except OSError:
                tried.append(name)
    raise OSError(
        f"cannot find the zorvik {'decoder' if kind == 'dcmp' else 'encoder'} library; tried "
        + ", ".join(tried)
        + f". Build it with ./run test, or set {ENV_VAR} to the folder that holds it."
    )


Address = ctypes.c_size_t  # uintptr_t on every supported target


class ParamBlock(ctypes.Structure):
    """The library's packed parameter record (pointer-sized addresses)."""

    _pack_ = 1
    _fields_ = [
        ("recordSize", ctypes.c_uint16),
        ("reserved2", ctypes.c_uint8 * 6),
        ("inputType", ctypes.c_uint32),
        ("inputSource", Address),
        ("inputLength", ctypes.c_uint32),
        ("inputPosition", ctypes.c_uint32),
        ("inputSampleRate", ctypes.c_uint32),
        ("inputSampleBytes", ctypes.c_uint16),
        ("outputType", ctypes.c_uint32),
        ("outputTarget", Address),
        ("outputCapacity", ctypes.c_uint32),
        ("outputCount", ctypes.c_uint32),
        ("outputSampleRate", ctypes.c_uint32),
        ("outputSampleBytes", ctypes.c_uint16),
        ("monotoneSwitch", ctypes.c_uint16),
        ("pitchShift", ctypes.c_float),
        ("monotonePitch", ctypes.c_float),
        ("timeScale", ctypes.c_float),
        ("pitchMapping", Address),
        ("reserved70", ctypes.c_uint32),
        ("detail", ctypes.c_uint32),
        ("framesRemaining", ctypes.c_uint32),
        ("notifyRoutine", Address),
        ("instance", Address),
        ("reserved90", ctypes.c_uint32),
        ("lastEvent", ctypes.c_uint32),
        ("reserved98", ctypes.c_uint16),
        ("reserved100", ctypes.c_uint16),
        ("reserved102", ctypes.c_uint8 * 8),
        ("reserved110", ctypes.c_uint16),
        ("synthesisMethod", ctypes.c_uint16),
        ("reserved114", ctypes.c_uint8 * 8),
        ("segment", Address),
    ]


class FrameParams(ctypes.Structure):
    _fields_ = [
        ("voicing", ctypes.c_float),
        ("pitchHz", ctypes.c_float),
        ("gainLog10", ctypes.c_float),
        ("lsfHz", ctypes.c_float * 10),
    ]


# Type codes and statuses used here (zorvik/dcmp.h, zorvik/enc.h).
IN_CONTAINER_BUFFER = 0x20201
IN_WAVE_BUFFER_COMPRESSED = 0x10201
OUT_RAW_BUFFER = 0x20200
FRAME_EVENT = 19
ENC_OUTPUT_CONTAINER = 0
ENC_OUTPUT_WAVE = 1
FIELD_COUNT = 14

# The record's functions and callbacks use the callee-cleans convention,
# which differs from the default only on 32-bit Windows.
_STDCALL_32 = sys.platform == "win32" and ctypes.sizeof(ctypes.c_void_p) == 4
if _STDCALL_32:
    NotifyRoutine = ctypes.WINFUNCTYPE(ctypes.c_uint16, ctypes.c_uint32, ctypes.c_uint32, ctypes.POINTER(ParamBlock))
else:
    NotifyRoutine = ctypes.CFUNCTYPE(ctypes.c_uint16, ctypes.c_uint32, ctypes.c_uint32, ctypes.POINTER(ParamBlock))

_dcmp: Optional[ctypes.CDLL] = None
_enc: Optional[ctypes.CDLL] = None


def dcmp() -> ctypes.CDLL:
    """The decoder library, loaded and declared on first use."""
    global _dcmp
    if _dcmp is None:
        lib = _load("dcmp")
        record = ctypes.POINTER(ParamBlock)
        for name in ("dcmpQelInit", "dcmpQelConvert", "dcmpQelFree", "dcmpZorvikDecompress"):
            if _STDCALL_32:
                # Callee-cleans, which only 32-bit Windows tells apart.
                setattr(lib, name, ctypes.WINFUNCTYPE(ctypes.c_uint16, record)((name, lib)))
            else:
                fn = getattr(lib, name)
                fn.argtypes = [record]
                fn.restype = ctypes.c_uint16
        for name in ("dcmpSetVoiceEffects", "dcmpIndicateLostFrame"):
            fn = getattr(lib, name)
            fn.argtypes = [record, ctypes.c_uint32]
            fn.restype = ctypes.c_uint16
        lib.dcmpStatusText.argtypes = [ctypes.c_uint32]
        lib.dcmpStatusText.restype = ctypes.c_char_p
        lib.dcmpVersionString.argtypes = []
        lib.dcmpVersionString.restype = ctypes.c_char_p
        if ctypes.sizeof(ParamBlock) != (126 if ctypes.sizeof(Address) == 4 else 150):
            raise RuntimeError("the parameter record's layout does not match the library's")
        _dcmp = lib
    return _dcmp


def enc() -> ctypes.CDLL:
    """The encoder library, loaded and declared on first use."""
    global _enc
    if _enc is None:
        lib = _load("enc")
        u8p = ctypes.POINTER(ctypes.c_uint8)
        lib.zencEncode.argtypes = [ctypes.POINTER(ctypes.c_int16), ctypes.c_size_t, ctypes.c_uint,
                                   ctypes.POINTER(u8p), ctypes.POINTER(ctypes.c_size_t)]
        lib.zencEncode.restype = ctypes.c_uint16
        lib.zencReadAudio.argtypes = [u8p, ctypes.c_size_t, ctypes.c_void_p,
                                      ctypes.POINTER(ctypes.POINTER(ctypes.c_int16)), ctypes.POINTER(ctypes.c_size_t)]
        lib.zencReadAudio.restype = ctypes.c_uint16
        lib.zencFree.argtypes = [ctypes.c_void_p]
        lib.zencFree.restype = None
        lib.zencStatusText.argtypes = [ctypes.c_uint16]
        lib.zencStatusText.restype = ctypes.c_char_p
        if hasattr(lib, "zencReadFrames"):
            lib.zencReadFrames.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(u8p),
                                           ctypes.POINTER(ctypes.c_size_t)]
            lib.zencReadFrames.restype = ctypes.c_uint16
        if hasattr(lib, "zencFrameParams"):
            lib.zencFrameParams.argtypes = [u8p, ctypes.POINTER(FrameParams)]
            lib.zencFrameParams.restype = ctypes.c_uint16
        if hasattr(lib, "zencStreamOpen"):
            size_p = ctypes.POINTER(ctypes.c_size_t)
            for name, args in (("zencStreamOpen", [ctypes.c_uint, ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p)]),
                               ("zencStreamFeed", [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]),
                               ("zencStreamFeedAudio", [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]),
                               ("zencStreamFlush", [ctypes.c_void_p]),
                               ("zencStreamTakeBytes", [ctypes.c_void_p, u8p, ctypes.c_size_t, size_p]),
                               ("zencStreamHeader", [ctypes.c_void_p, u8p, ctypes.c_size_t, size_p])):
                getattr(lib, name).argtypes = args
                getattr(lib, name).restype = ctypes.c_uint16
            lib.zencStreamClose.argtypes = [ctypes.c_void_p]
            lib.zencStreamClose.restype = None
        _enc = lib
    return _enc
