"""Archive-scale decoding and encoding, on the threads of this process or
on a Dask cluster.

    from dask.distributed import Client
    import zorvik.batch

    summary = zorvik.batch.decode_tree("/archive/qel", "/archive/wav")   # threads, no Dask needed
    client = Client("tcp://scheduler:8786")        # or Client() for a local cluster
    summary = zorvik.batch.decode_tree("/archive/qel", "/archive/wav", client=client, method=2)
    print(summary)                                  # files, audio hours, failures, throughput
    for failure in summary.failures:
        print(failure.input, failure.message)

Every output is planned before any task runs (the rules of ``_files``, the
tool's). Without a client each file is one task on a thread pool; with one,
files go in partitions of a few as futures. A file that fails is reported
in the summary and the rest go on; Ctrl-C cancels what has not started. Inputs and outputs are local paths (on a
cluster: paths every worker sees, such as a shared file system) or URLs that
fsspec opens (``s3://``, ``gcs://``, ``http://`` for inputs, ...), given the
matching fsspec back-end on every worker.
"""

from __future__ import annotations

import functools
import os
import threading
import time
from dataclasses import dataclass, field
from pathlib import PurePosixPath
from typing import Any, Callable, Iterable, Optional, Sequence, Union

from . import _pcmfile
from ._files import EXISTS, Plan, PlanError, decoded_name, encoded_name, is_url, plan, write_file
from ._source import WHOLE_LIMIT

DECODE_SUFFIXES = (".qel", ".wav")
ENCODE_SUFFIXES = (".wav", ".aif", ".aiff", ".aifc", ".flac", ".ogg")
# Files per task on a cluster: enough to hide the scheduler's cost per
# task, few enough that Ctrl-C leaves little running.
_PARTITION_FILES = 16
_ENCODE_LIMIT = 1 << 30  # the whole input is held in memory, as the tool's encode does

__all__ = ["Failure", "PlanError", "Summary", "decode_tree", "encode_tree"]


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


def _read(path: str, limit: int, compressed: bool = True) -> bytes:
    """The bytes of an input; audio to encode is read whole, as the header
    rules that end a compressed read early do not apply to it."""
    if is_url(path):
        import fsspec

        with fsspec.open(path, "rb") as f:
            data = f.read(limit + 1)
        if len(data) > limit:
            raise ValueError(f"{path}: larger than {limit >> 20} MiB")
        return data
    from ._source import read_source

    return read_source(path, limit, "the decoder" if compressed else "the encoder", stop_early=compressed)[0]


def _write(path: str, data: bytes, overwrite: bool, source: str) -> None:
    if is_url(path):
        import fsspec

        fs, target = fsspec.core.url_to_fs(path)
        if fs.exists(target) and not overwrite:
            raise FileExistsError(EXISTS)
        fs.makedirs(fs._parent(target), exist_ok=True)
        with fs.open(target, "wb") as f:
            f.write(data)
        return
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    write_file(path, data, overwrite=overwrite, input_path=source)


def _list(source: Union[str, "os.PathLike[str]", Sequence[str]], suffixes: Sequence[str],
          output_dir: Optional[str]) -> list[tuple[str, str]]:
    """(input, its path relative to the tree) for a directory or a list; an
    output tree inside the input tree is not read as input."""
    if isinstance(source, (str, os.PathLike)) and not is_url(os.fspath(source)):
        root = os.fspath(source)
        if not os.path.isdir(root):
            # A file, or a path that is not there: one input, which fails
            # if it cannot be read (a misspelt folder is no empty tree).
            return [(root, os.path.basename(root))]
        skip = os.path.realpath(output_dir) if output_dir and not is_url(output_dir) else None
        # One suffix may come as a string (whose letters are no suffixes);
        # names are compared without case, so the suffixes are too.
        endings = tuple(s.lower() for s in ([suffixes] if isinstance(suffixes, str) else suffixes))
        found = []
        for folder, dirs, names in os.walk(root):
            dirs[:] = sorted(d for d in dirs if os.path.realpath(os.path.join(folder, d)) != skip)
            for name in sorted(names):
                if name.lower().endswith(endings) and not name.startswith("."):
                    path = os.path.join(folder, name)
                    found.append((path, os.path.relpath(path, root)))
        return found
    items = [os.fspath(source)] if isinstance(source, (str, os.PathLike)) else [os.fspath(s) for s in source]
    return [(item, PurePosixPath(item.split("://", 1)[-1]).name) for item in items]


def _base(item: tuple[str, str], output_dir: Optional[str]) -> str:
    """Where an input's output goes, before its extension is set."""
    path, relative = item
    if output_dir is None:
        return path
    if is_url(output_dir):
        return output_dir.rstrip("/") + "/" + str(PurePosixPath(relative))
    return os.path.join(output_dir, relative)


def _failure(path: str, error: BaseException) -> dict[str, Any]:
    from .errors import Error

    if isinstance(error, Error):
        return {"input": path, "message": error.text, "status": error.status, "detail": error.detail}
    if isinstance(error, OSError) and error.strerror:
        return {"input": path, "message": error.strerror, "status": None, "detail": None}
    return {"input": path, "message": f"{type(error).__name__}: {error}", "status": None, "detail": None}


def _decode_task(job: tuple[str, str, str, bool, dict[str, Any]]) -> dict[str, Any]:
    from . import decode

    path, target, kind, overwrite, options = job
    try:
        data = _read(path, WHOLE_LIMIT)
        samples = decode(data, **options)
        _write(target, _pcmfile.IMAGES[kind](samples), overwrite, path)
        return {"input": path, "output": target, "audio_s": samples.size / 8000.0, "bytes": len(data)}
    except Exception as error:  # noqa: BLE001 - every failure is the file's, not the batch's
        return _failure(path, error)


def _encode_task(job: tuple[str, str, bool, bool]) -> dict[str, Any]:
    from ._encode import encode_image

    path, target, wave, overwrite = job
    try:
        data = _read(path, _ENCODE_LIMIT, compressed=False)
        encoded, samples_8k = encode_image(data, wave=wave)
        _write(target, encoded, overwrite, path)
        return {"input": path, "output": target, "audio_s": samples_8k / 8000.0, "bytes": len(data)}
    except Exception as error:  # noqa: BLE001
        return _failure(path, error)


def _partition(task: Callable[[Any], dict[str, Any]], jobs: list[Any]) -> list[dict[str, Any]]:
    return [task(job) for job in jobs]


def _on_threads(jobs: list[Any], task: Callable[[Any], dict[str, Any]], workers: int) -> list[dict[str, Any]]:
    """One file at a time on each of a few threads (the library runs
    without the GIL): no worker processes, so a script needs no __main__
    guard. On Ctrl-C no file starts any more; the running ones are
    finished (each is renamed into place whole) before it is raised."""
    results: list[Optional[dict[str, Any]]] = [None] * len(jobs)
    order = iter(range(len(jobs)))
    lock = threading.Lock()
    stop = threading.Event()

    def work() -> None:
        while not stop.is_set():
            with lock:
                i = next(order, None)
            if i is None:
                return
            results[i] = task(jobs[i])

    # Threads of our own, not an executor's: one that Ctrl-C catches while
    # it starts is still joined.
    threads: list[threading.Thread] = []
    try:
        for _ in range(min(workers, len(jobs))):
            threads.append(threading.Thread(target=work, name="zorvik-batch"))
            threads[-1].start()
        for thread in threads:
            while thread.is_alive():
                thread.join(0.25)  # short waits, so Ctrl-C is seen at once
    finally:
        stop.set()
        for thread in threads:
            if thread.ident is not None:
                thread.join()
    return [r for r in results if r is not None]


def _on_client(jobs: list[Any], task: Callable[[Any], dict[str, Any]], client: Any) -> list[dict[str, Any]]:
    """Partitions of files as futures of a dask.distributed Client; Ctrl-C
    cancels every partition not yet started."""
    from dask.distributed import wait as wait_all

    chunks = [jobs[i:i + _PARTITION_FILES] for i in range(0, len(jobs), _PARTITION_FILES)]
    futures = client.map(functools.partial(_partition, task), chunks, pure=False)
    try:
        wait_all(futures)
        return [r for chunk in client.gather(futures) for r in chunk]
    except BaseException:
        client.cancel(futures)
        raise


def _run(plans: list[Plan], jobs: list[Any], task: Callable[[Any], dict[str, Any]], client: Any,
         workers: Optional[int]) -> Summary:
    from ._decode import integer_option

    if workers is not None and integer_option(workers, "workers") < 1:
        raise ValueError(f"workers must be a number of threads from 1, not {workers}")
    start = time.perf_counter()
    results: list[dict[str, Any]] = []
    if client is None:
        results = _on_threads(jobs, task, workers or min(32, os.cpu_count() or 1))
    elif not jobs:
        pass  # nothing to send to the cluster
    elif hasattr(client, "map") and hasattr(client, "cancel"):
        results = _on_client(jobs, task, client)
    else:
        import dask.bag as db  # a Dask scheduler by name or function

        bag = db.from_sequence(jobs, partition_size=_PARTITION_FILES).map(task)
        results = bag.compute(scheduler=client)
    summary = Summary(files=len(plans), seconds=time.perf_counter() - start)
    summary.failures += [Failure(p.input, p.refusal) for p in plans if p.refusal]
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
                suffixes: Sequence[str] = DECODE_SUFFIXES, workers: Optional[int] = None,
                **decode_options: Any) -> Summary:
    """Decodes every compressed file of a directory tree (or of a list of
    paths and URLs) into ``output_dir``, keeping the tree's layout, or
    beside each input when ``output_dir`` is None.

    ``format`` is ``"wav"``, ``"aiff"`` or ``"raw"``; ``decode_options`` are
    those of :func:`zorvik.decode`, checked before anything runs.
    ``suffixes`` (one, or a sequence) pick a tree's inputs, in any case.
    ``client`` is a ``dask.distributed`` Client (or a Dask scheduler by
    name); None decodes on ``workers`` threads of this process (all cores
    by default), which needs no ``if __name__ == "__main__":`` guard.

    Outputs are planned before any file is read, as the tool plans them:
    two inputs that would write one file, or an output that is another
    input, raise :class:`PlanError` and nothing is written. An output that
    is its own input is refused for that file, and an existing output is
    kept (both counted as failures) unless ``overwrite``. Every output is
    written beside its target and renamed into place.
    """
    if format not in _pcmfile.IMAGES:
        raise ValueError(f"format must be one of {sorted(_pcmfile.IMAGES)}")
    from ._decode import check_options

    options = check_options(**decode_options)
    out = None if output_dir is None else os.fspath(output_dir)
    items = _list(source if isinstance(source, (str, os.PathLike)) else list(source), suffixes, out)
    plans = plan([(path, decoded_name(_base((path, rel), out), format)) for path, rel in items], "decoded")
    jobs = [(p.input, p.output, format, overwrite, options) for p in plans if not p.refusal]
    return _run(plans, jobs, _decode_task, client, workers)


def encode_tree(source: Union[str, "os.PathLike[str]", Iterable[str]], output_dir: Optional[str] = None, *,
                client: Any = None, wave: bool = False, overwrite: bool = False,
                suffixes: Sequence[str] = ENCODE_SUFFIXES, workers: Optional[int] = None) -> Summary:
    """Encodes every audio file of a tree (or list) into containers
    (``.qel``), or compressed WAVE files (``.qel.wav``, with ``wave``, the
    tool's names), planned and written as :func:`decode_tree` does. WAVE
    and AIFF are read by the encoder itself (any rate, any channel count);
    other formats through soundfile where it is installed."""
    out = None if output_dir is None else os.fspath(output_dir)
    items = _list(source if isinstance(source, (str, os.PathLike)) else list(source), suffixes, out)
    plans = plan([(path, encoded_name(_base((path, rel), out), wave)) for path, rel in items], "encoded")
    jobs = [(p.input, p.output, wave, overwrite) for p in plans if not p.refusal]
    return _run(plans, jobs, _encode_task, client, workers)
