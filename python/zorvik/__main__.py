"""``python -m zorvik``: the command-line tool's ``decode`` and ``info`` for
scripts, on the Python package.

    python -m zorvik decode speech.qel -o speech.wav --time-scale 1.5
    python -m zorvik decode -j 4 a.qel b.qel -o decoded/
    python -m zorvik info speech.qel --json
    python -m zorvik info speech.qel --frames [--json | --csv]

Options, output naming, messages and exit statuses follow the tool (0
success, 1 when any input failed, 2 on a usage error). Not here: ``play``,
``encode``, reading standard input, and the tool's random ``--lose``
(``--lose-frames`` is).
"""

from __future__ import annotations

import argparse
import json
import math
import os
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path
from typing import Any, Optional, Sequence

from . import _pcmfile
from ._decode import decode
from ._frames import frames
from ._info import info
from .errors import Error


class UsageError(Exception):
    pass


def parse_frame_list(text: str) -> list[int]:
    """'3,10-20' -> the frame numbers (counting from 0)."""
    out: list[int] = []
    for part in text.split(","):
        first, sep, last = part.strip().partition("-")
        if not first.isdigit() or (sep and not last.isdigit()):
            raise UsageError(f"--lose-frames: \"{part}\" is not a frame number or range")
        lo, hi = int(first), int(last) if sep else int(first)
        if hi < lo:
            raise UsageError(f"--lose-frames: range \"{part}\" runs backwards")
        out.extend(range(lo, hi + 1))
    return out


def _ranged(lo: float, hi: float, kind=float):
    def check(text: str):
        try:
            value = kind(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"{text} is not a number") from None
        if not lo <= value <= hi:
            raise argparse.ArgumentTypeError(f"{text} is not in {lo} to {hi}")
        return value
    return check


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(prog="python -m zorvik", description="Decode and inspect compressed speech.")
    commands = parser.add_subparsers(dest="command", required=True)
    d = commands.add_parser("decode", help="decode to WAVE, AIFF-C or raw PCM")
    d.add_argument("inputs", nargs="+", help="container or compressed WAVE files")
    d.add_argument("-o", "--output", help="output file, or an existing directory (default: beside each input)")
    d.add_argument("--format", choices=["wav", "aiff", "raw"], help="output format, whatever the extension")
    d.add_argument("--bits", type=int, choices=[8, 16], default=16)
    d.add_argument("--time-scale", type=_ranged(0.2, 5.0), default=1.0)
    pitch = d.add_mutually_exclusive_group()
    pitch.add_argument("--pitch-shift", type=_ranged(-24.0, 24.0), default=0.0, metavar="SEMITONES")
    pitch.add_argument("--monotone", type=_ranged(70.0, 400.0), metavar="HZ")
    d.add_argument("--method", type=int, choices=[1, 2, 3])
    d.add_argument("--lose-frames", metavar="LIST", help="frames declared lost, e.g. 3,10-20 (from 0)")
    d.add_argument("--echo", type=_ranged(0, 5, int), default=0)
    d.add_argument("-f", "--force", action="store_true", help="replace an existing output file")
    d.add_argument("-j", "--jobs", type=_ranged(1, 256, int), default=1)
    d.add_argument("-q", "--quiet", action="store_true", help="accepted for the tool's sake: no progress line")
    i = commands.add_parser("info", help="show the header of a compressed speech file")
    i.add_argument("input")
    i.add_argument("--json", action="store_true")
    i.add_argument("--frames", action="store_true", help="every frame's fields and decoded parameters")
    i.add_argument("--csv", action="store_true", help="the frames as comma-separated values (implies --frames)")
    return parser


def _report(name: str, message: str) -> None:
    print(f"zorvik: {name}: {message}", file=sys.stderr)


def _plan(inputs: Sequence[str], output: Optional[str], fmt: Optional[str]) -> list[tuple[str, str, str]]:
    to_dir = output is not None and os.path.isdir(output)
    if len(inputs) > 1 and output is not None and not to_dir:
        raise UsageError("with several inputs, -o must name an existing directory")
    plans = []
    for source in inputs:
        if output is None or to_dir:
            kind = fmt or "wav"
            name = Path(source).with_suffix("." + ("aif" if kind == "aiff" else kind)).name
            target = str(Path(output if to_dir else Path(source).parent) / name)
        else:
            target = output
            kind = fmt or _pcmfile.EXTENSIONS.get(Path(output).suffix.lower(), "")
            if not kind:
                raise UsageError(f'cannot tell the output format from "{output}" '
                                 "(use .wav, .aif, .aiff, .aifc, .raw, .pcm or --format)")
        plans.append((source, target, kind))
    return plans


def _write_atomically(target: str, image: bytes, force: bool) -> None:
    path = Path(target)
    if path.exists() and not force:
        raise FileExistsError(f"{target} exists (use -f to replace it)")
    fd, temp = tempfile.mkstemp(prefix="." + path.name + ".", dir=path.parent or ".")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(image)
        os.replace(temp, path)
    except BaseException:
        os.unlink(temp)
        raise


def run_decode(args: argparse.Namespace) -> int:
    lost = parse_frame_list(args.lose_frames) if args.lose_frames else None
    plans = _plan(args.inputs, args.output, args.format)

    def one(plan: tuple[str, str, str]) -> bool:
        source, target, kind = plan
        if Path(target).exists() and not args.force:
            _report(target, "exists (use -f to replace it)")
            return False
        try:
            samples = decode(source, method=args.method, time_scale=args.time_scale, pitch_shift=args.pitch_shift,
                             monotone=args.monotone, lost_frames=lost, bits=args.bits, echo=args.echo)
            _write_atomically(target, _pcmfile.IMAGES[kind](samples), args.force)
        except Error as e:
            _report(source, f"{e.text} (status {e.status}, detail {e.detail})")
            return False
        except OSError as e:
            _report(target, f"write failed: {e.strerror or e}")
            return False
        return True

    with ThreadPoolExecutor(max_workers=min(args.jobs, len(plans))) as pool:
        results = list(pool.map(one, plans))
    return 0 if all(results) else 1


def _g(value: float) -> Any:
    """A float as the tool prints it (%.9g); None for NaN and infinities."""
    return float(f"{value:.9g}") if math.isfinite(value) else None


def _rounded(value: Any) -> Any:
    if isinstance(value, float):
        return _g(value)
    if isinstance(value, dict):
        return {k: _rounded(v) for k, v in value.items()}
    if isinstance(value, list):
        return [_rounded(v) for v in value]
    return value


def _print_text(facts: dict[str, Any]) -> None:
    def chunk_line(c: dict[str, Any], indent: str) -> str:
        return f'{indent}Chunk "{c["tag"]}" at offset {c["offset"]}, size {c["size"]}' + \
            ("" if c["fits"] else "  (does not fit the file)")

    lines = [f"File             : {facts['file']}", f"Size             : {facts['size']} bytes"]
    if "wave" in facts:
        w = facts["wave"]
        lines.append(f"WAVE wrapper     : format tag {w.get('formatTag', 0)}, {w.get('channels', 0)} channel(s), "
                     f"{w.get('sampleRate', 0)} Hz, {w.get('bytesPerSecond', 0)} bytes/s, block "
                     f"{w.get('blockAlign', 0)}, {w.get('bitsPerSample', 0)} bits")
        lines += [chunk_line(c, "  ") for c in w["chunks"]]
    form = {"QEL!": "chunked container", "QELh": "older single header"}.get(facts["header"], "16-byte stream header")
    lines.append(f'Header           : "{facts["header"]}" ({form})')
    lines += [chunk_line(c, "  ") for c in facts["chunks"]]
    if "codec" in facts:
        lines += [f"Codec            : {facts['codec']}", f"Samples per frame: {facts['samplesPerFrame']}",
                  f"Bytes per sample : {facts['bytesPerSample']}", f"Flags            : 0x{facts['flags']:08x}",
                  f"Sample rate      : {facts['sampleRate']} Hz"]
        if "frames" in facts:
            p = facts["pitch"]
            lines += [f"Frames           : {facts['frames']}", f"Duration         : {facts['durationSeconds']:.3f} s",
                      f"Pitch            : lowest {p['lowest']:.1f} Hz, mean {p['mean']:.1f} Hz, "
                      f"highest {p['highest']:.1f} Hz", f"Gain             : {facts['gain']:g}"]
        else:
            lines.append("Frames           : not stated (a stream header has no count)")
    if "dataOffset" in facts:
        lines.append(f"Frame data       : {facts['dataAvailable']} bytes at offset {facts['dataOffset']}")
    lines += [f"Problem          : {p}" for p in facts["problems"]]
    print("\n".join(lines))


def _frames_table(dump) -> str:
    out = ["frame   time_s  voicing  pitch_hz  gain_log10  fields (voicing, pitch, gain, lsf 1-10, spare)"
           "                  lsf_hz 1-10"]
    for f in dump:
        fields = "".join(f" {int(v):3d}" for v in f["fields"])
        lsf = "".join(f" {float(v):6.1f}" for v in f["lsf_hz"])
        out.append(f"{int(f['frame']):5d} {f['time_s']:8.4f} {float(f['voicing']):8.3f} {float(f['pitch_hz']):9.2f} "
                   f"{float(f['gain_log10']):11.4f}{fields} {lsf}")
    return "\n".join(out)


def _frames_csv(dump) -> str:
    head = ["frame", "time_s", "voicing_index", "pitch_index", "gain_index"]
    head += [f"lsf_index_{i}" for i in range(1, 11)] + ["spare", "voicing", "pitch_hz", "gain_log10"]
    head += [f"lsf_hz_{i}" for i in range(1, 11)]
    out = [",".join(head)]
    for f in dump:
        floats = [f["voicing"], f["pitch_hz"], f["gain_log10"], *f["lsf_hz"]]
        out.append(",".join([str(f["frame"]), f"{f['time_s']:.9g}", *map(str, f["fields"])] +
                            [f"{float(v):.9g}" for v in floats]))
    return "\n".join(out)


def _frames_json(name: str, dump) -> str:
    def g(v: float) -> str:
        return f"{float(v):.9g}"

    items = [f'  {{"frame": {int(f["frame"])}, "time_s": {g(f["time_s"])}, "fields": '
             f'[{", ".join(str(int(v)) for v in f["fields"])}], "voicing": {g(f["voicing"])}, '
             f'"pitch_hz": {g(f["pitch_hz"])}, "gain_log10": {g(f["gain_log10"])}, '
             f'"lsf_hz": [{", ".join(g(v) for v in f["lsf_hz"])}]}}' for f in dump]
    body = ("\n" + ",\n".join(items) + "\n") if items else ""
    return f'{{"schema": 1, "file": {json.dumps(name, ensure_ascii=False)}, "frames": [{body}]}}'


def run_info(args: argparse.Namespace) -> int:
    show_frames = args.frames or args.csv
    if args.json and args.csv:
        raise UsageError("info: --json and --csv exclude each other")
    try:
        facts = info(args.input)
        if show_frames:
            dump = frames(args.input)
    except Error as e:
        # The header reader's own words; the library's sentence otherwise.
        _report(args.input, e.text if e.encoder or e.status == 205 else
                f"{e.text} (status {e.status}, detail {e.detail})")
        return 1
    if show_frames:
        print(_frames_csv(dump) if args.csv else _frames_json(args.input, dump) if args.json else _frames_table(dump))
    elif args.json:
        print(json.dumps(_rounded(facts), indent=2))
    else:
        _print_text(facts)
    return 0


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = _parser()
    try:
        args = parser.parse_args(argv)
    except SystemExit as e:
        return int(e.code or 0) and 2
    try:
        return run_decode(args) if args.command == "decode" else run_info(args)
    except UsageError as e:
        print(f"zorvik: {e}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
