"""Archive-scale decoding and encoding on Dask.

    from dask.distributed import Client
    import zorvik.batch

    client = Client("tcp://scheduler:8786")        # or Client() for a local cluster
    summary = zorvik.batch.decode_tree("/archive/qel", "/archive/wav", client=client, method=2)
    print(summary)                                  # files, audio hours, failures, throughput
    for failure in summary.failures:
        print(failure.input, failure.message)

Each file is one task; tasks are grouped into partitions of a ``dask.bag``
and run wherever the scheduler places them. A file that fails is reported
in the summary and the rest go on. Inputs and outputs are local paths (on a
cluster: paths every worker sees, such as a shared file system) or URLs that
fsspec opens (``s3://``, ``gcs://``, ``http://`` for inputs, ...), given the
matching fsspec back-end on every worker.
"""

from __future__ import annotations

import os
import time
from dataclasses import dataclass, field
from pathlib import PurePosixPath
from typing import Any, Iterable, Optional, Sequence, Union

from . import _pcmfile

DECODE_SUFFIXES = (".qel", ".wav")
ENCODE_SUFFIXES = (".wav", ".aif", ".aiff", ".aifc", ".flac", ".ogg")
_PARTITION_FILES = 32


@dataclass
class Failure:
    input: str
    message: str
    status: Optional[int] = None  # the library's status, when it gave one
    detail: Optional[int] = None


@dataclass
class Summary:
    """What a batch did. ``audio_hours`` counts the speech written by a
    decode (the output's duration) or read by an encode (at 8000 Hz);
    ``throughput`` is audio seconds per second of wall time."""

    files: int = 0
    written: int = 0
    audio_hours: float = 0.0
    input_bytes: int = 0
    seconds: float = 0.0
    failures: list[Failure] = field(default_factory=list)
    outputs: list[str] = field(default_factory=list)

    @property
    def throughput(self) -> float:
        return self.audio_hours * 3600.0 / self.seconds if self.seconds > 0 else 0.0

    def __str__(self) -> str:
        return (f"{self.files} files, {self.written} written, {len(self.failures)} failed; "
                f"{self.audio_hours:.4f} h of audio in {self.seconds:.2f} s "
                f"({self.throughput:.0f}x real time, {self.files / self.seconds if self.seconds else 0:.1f} files/s)")


def _is_url(path: str) -> bool:
    return "://" in path


def _read(path: str) -> bytes:
    if _is_url(path):
        import fsspec

        with fsspec.open(path, "rb") as f:
            return f.read()
    with open(path, "rb") as f:
        return f.read()


def _write(path: str, data: bytes, overwrite: bool) -> None:
    if _is_url(path):
        import fsspec

        fs, target = fsspec.core.url_to_fs(path)
        if fs.exists(target) and not overwrite:
            raise FileExistsError(f"{path} exists")
        fs.makedirs(fs._parent(target), exist_ok=True)
        with fs.open(target, "wb") as f:
            f.write(data)
        return
    if os.path.exists(path) and not overwrite:
        raise FileExistsError(f"{path} exists")
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    # Written beside and renamed, so a failed task leaves no partial file.
    temp = f"{path}.part-{os.getpid()}"
    try:
        with open(temp, "wb") as f:
            f.write(data)
        os.replace(temp, path)
    except BaseException:
        if os.path.exists(temp):
            os.unlink(temp)
        raise


def _list(source: Union[str, "os.PathLike[str]", Sequence[str]], suffixes: Sequence[str],
          output_dir: Optional[str]) -> list[tuple[str, str]]:
    """(input, its path relative to the tree) for a directory or a list; an
    output tree inside the input tree is not read as input."""
    if isinstance(source, (str, os.PathLike)) and not _is_url(os.fspath(source)):
        root = os.fspath(source)
        if os.path.isfile(root):
            return [(root, os.path.basename(root))]
        skip = os.path.realpath(output_dir) if output_dir and not _is_url(output_dir) else None
        found = []
        for folder, dirs, names in os.walk(root):
            dirs[:] = sorted(d for d in dirs if os.path.realpath(os.path.join(folder, d)) != skip)
            for name in sorted(names):
                if name.lower().endswith(tuple(suffixes)) and not name.startswith("."):
                    path = os.path.join(folder, name)
                    found.append((path, os.path.relpath(path, root)))
        return found
    items = [os.fspath(source)] if isinstance(source, (str, os.PathLike)) else [os.fspath(s) for s in source]
    return [(item, PurePosixPath(item.split("://", 1)[-1]).name) for item in items]


def _target(item: tuple[str, str], output_dir: Optional[str], extension: str) -> str:
    path, relative = item
    if output_dir is None:
        base = path
    elif _is_url(output_dir):
        return output_dir.rstrip("/") + "/" + str(PurePosixPath(relative).with_suffix(extension))
    else:
        base = os.path.join(output_dir, relative)
    return os.path.splitext(base)[0] + extension


def _failure(path: str, error: BaseException) -> dict[str, Any]:
    from .errors import Error

    if isinstance(error, Error):
        return {"input": path, "message": error.text, "status": error.status, "detail": error.detail}
    return {"input": path, "message": f"{type(error).__name__}: {error}", "status": None, "detail": None}


def _decode_task(job: tuple[str, str, str, bool, dict[str, Any]]) -> dict[str, Any]:
    from . import decode

    path, target, kind, overwrite, options = job
    try:
        if target == path:
            raise FileExistsError("the output would replace the input")
        data = _read(path)
        samples = decode(data, **options)
        _write(target, _pcmfile.IMAGES[kind](samples), overwrite)
        return {"input": path, "output": target, "audio_s": samples.size / 8000.0, "bytes": len(data)}
    except Exception as error:  # noqa: BLE001 - every failure is the file's, not the batch's
        return _failure(path, error)


def _encode_task(job: tuple[str, str, bool, bool]) -> dict[str, Any]:
    from ._encode import encode_image

    path, target, wave, overwrite = job
    try:
        if target == path:
            raise FileExistsError("the output would replace the input")
        data = _read(path)
        encoded, samples_8k = encode_image(data, wave=wave)
        _write(target, encoded, overwrite)
        return {"input": path, "output": target, "audio_s": samples_8k / 8000.0, "bytes": len(data)}
    except Exception as error:  # noqa: BLE001
        return _failure(path, error)


def _run(jobs: list[Any], task: Any, client: Any) -> Summary:
    import dask.bag as db

    start = time.perf_counter()
    results: list[dict[str, Any]] = []
    if jobs:
        bag = db.from_sequence(jobs, partition_size=_PARTITION_FILES).map(task)
        results = bag.compute(scheduler=client) if client is not None else bag.compute()
    summary = Summary(files=len(jobs), seconds=time.perf_counter() - start)
    for r in results:
        if "output" in r:
            summary.written += 1
            summary.outputs.append(r["output"])
            summary.audio_hours += r["audio_s"] / 3600.0
            summary.input_bytes += r["bytes"]
        else:
            summary.failures.append(Failure(r["input"], r["message"], r["status"], r["detail"]))
    return summary


def decode_tree(source: Union[str, "os.PathLike[str]", Iterable[str]], output_dir: Optional[str] = None, *,
                client: Any = None, format: str = "wav", overwrite: bool = False,
                suffixes: Sequence[str] = DECODE_SUFFIXES, **decode_options: Any) -> Summary:
    """Decodes every compressed file of a directory tree (or of a list of
    paths and URLs) into ``output_dir``, keeping the tree's layout, or
    beside each input when ``output_dir`` is None.

    ``format`` is ``"wav"``, ``"aiff"`` or ``"raw"``; ``decode_options`` are
    those of :func:`zorvik.decode`. ``client`` is a ``dask.distributed``
    Client (or any Dask scheduler); None uses Dask's current default.
    Existing outputs are kept (and counted as failures) unless ``overwrite``.
    """
    if format not in _pcmfile.IMAGES:
        raise ValueError(f"format must be one of {sorted(_pcmfile.IMAGES)}")
    extension = {"wav": ".wav", "aiff": ".aif", "raw": ".raw"}[format]
    out = None if output_dir is None else os.fspath(output_dir)
    items = _list(source if isinstance(source, (str, os.PathLike)) else list(source), suffixes, out)
    jobs = [(path, _target((path, rel), out, extension), format, overwrite, dict(decode_options))
            for path, rel in items]
    return _run(jobs, _decode_task, client)


def encode_tree(source: Union[str, "os.PathLike[str]", Iterable[str]], output_dir: Optional[str] = None, *,
                client: Any = None, wave: bool = False, overwrite: bool = False,
                suffixes: Sequence[str] = ENCODE_SUFFIXES) -> Summary:
    """Encodes every audio file of a tree (or list) into containers (``.qel``),
    or compressed WAVE files (``.wav``, with ``wave``), as :func:`decode_tree`
    decodes. WAVE and AIFF are read by the encoder itself (any rate, any
    channel count); other formats through soundfile where it is installed."""
    out = None if output_dir is None else os.fspath(output_dir)
    items = _list(source if isinstance(source, (str, os.PathLike)) else list(source), suffixes, out)
    jobs = [(path, _target((path, rel), out, ".wav" if wave else ".qel"), wave, overwrite) for path, rel in items]
    return _run(jobs, _encode_task, client)
