#!/usr/bin/env python3
"""Throughput of the Python package: decode() on one thread and on eight,
zorvik.batch.decode_tree on threads of this process (no client), and on a
Dask cluster of one single-threaded worker process (one core) and of N. Not part of the test suite: timings belong to
benchmarks.

    python3 python/benchmarks/batch_throughput.py [--files 400] [--workers 4] [--method 2]

The archive is copies of examples/hello.qel (4.75 s of speech each) in a
temporary tree; outputs are WAVE files in another.
"""

from __future__ import annotations

import argparse
import os
import shutil
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "python"))
import zorvik  # noqa: E402
import zorvik.batch  # noqa: E402

HELLO = ROOT / "examples" / "hello.qel"


def threads(data: bytes, count: int, workers: int, method: int) -> float:
    start = time.perf_counter()
    with ThreadPoolExecutor(max_workers=workers) as pool:
        for _ in pool.map(lambda _: zorvik.decode(data, method=method), range(count)):
            pass
    return time.perf_counter() - start


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, default=400)
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--method", type=int, default=2, choices=[1, 2, 3])
    args = parser.parse_args()
    data = HELLO.read_bytes()
    seconds = zorvik.decode(data).size / zorvik.SAMPLE_RATE

    threads(data, 20, 1, args.method)  # warm up
    one = threads(data, args.files, 1, args.method)
    eight = threads(data, args.files, 8, args.method)
    audio = args.files * seconds
    print(f"decode(), method {args.method}, {args.files} x {seconds:.2f} s of speech, in one process:")
    print(f"  1 thread : {one:6.2f} s  {audio / one:8.0f}x real time")
    print(f"  8 threads: {eight:6.2f} s  {audio / eight:8.0f}x real time  ({one / eight:.2f}x the one thread, "
          f"{os.cpu_count()} cores)")

    from dask.distributed import Client, LocalCluster

    work = Path(tempfile.mkdtemp(prefix="zorvik-bench-"))
    try:
        for i in range(args.files):
            folder = work / "in" / f"d{i % 20:02d}"
            folder.mkdir(parents=True, exist_ok=True)
            (folder / f"f{i:05d}.qel").write_bytes(data)
        zorvik.batch.decode_tree(work / "in", work / "warm", method=args.method)
        summary = zorvik.batch.decode_tree(work / "in", work / "threads", method=args.method)
        assert not summary.failures, summary.failures[:3]
        print(f"decode_tree, threads of this process: {summary}")
        os.environ["PYTHONPATH"] = str(ROOT / "python")
        for workers in (1, args.workers):
            with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None,
                              silence_logs=40) as cluster, Client(cluster) as client:
                zorvik.batch.decode_tree(work / "in", work / "warm", client=client, method=args.method)
                summary = zorvik.batch.decode_tree(work / "in", work / f"out{workers}", client=client,
                                                   method=args.method)
            assert not summary.failures, summary.failures[:3]
            print(f"decode_tree, {workers} worker process(es) x 1 thread: {summary}")
            print(f"  = {summary.audio_hours * 3600 / summary.seconds / 3600:.2f} h of audio per second"
                  f" ({summary.audio_hours / summary.seconds * 3600:.0f} h per hour)")
    finally:
        shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
