"""The rules for every file the package writes, the same as the zorvik tool's:
how outputs are named, which plans are refused before anything runs, and how
a file is put in place.

- Naming: a decoded file takes its input's name with the format's extension
  (.wav, .aif, .raw); an encoded one ``.qel``, or ``.qel.wav`` inside a WAVE
  file. Outputs go beside their inputs or into an output folder.
- Planning: two inputs that would write one file, or an output that is
  another input, refuse the whole batch (:class:`PlanError`, the tool's
  usage error); an output that is its own input refuses that file only.
  "The same file" is decided on the file itself (device and inode through
  symbolic links and ``..``), never on how its path is spelt.
- Writing: into a temporary file beside the target, then renamed into
  place, so a failure leaves no partial file and never an emptied input; an
  existing file is replaced only when asked (and the check and the link
  into place are one step, so a file that appears meanwhile is kept).
"""

from __future__ import annotations

import errno
import os
import stat
import tempfile
from dataclasses import dataclass
from typing import Optional, Sequence

DECODE_EXTENSIONS = {"wav": ".wav", "aiff": ".aif", "raw": ".raw"}
REPLACES_INPUT = "the output would replace the input"
EXISTS = "the output file exists (use overwrite=True to replace it)"


class PlanError(ValueError):
    """A batch whose outputs would overwrite each other or its inputs."""


def is_url(path: str) -> bool:
    return "://" in path


def decoded_name(base: str, fmt: str) -> str:
    """The output of decoding `base` (a path, or a path under an output folder)."""
    return os.path.splitext(base)[0] + DECODE_EXTENSIONS[fmt]


def encoded_name(base: str, wave: bool) -> str:
    # A compressed WAVE file keeps ".qel" in its name, so "x.wav" never
    # names both the speech and its compressed copy.
    return os.path.splitext(base)[0] + (".qel.wav" if wave else ".qel")


def _identity(path: str) -> object:
    """What tells two paths of one file apart from two files: the device and
    inode of an existing file; otherwise the resolved folder and the name,
    which is what a write makes (a dangling link by that name is replaced,
    not followed)."""
    if is_url(path):
        return path
    try:
        info = os.stat(path)
    except OSError:
        folder, name = os.path.split(os.path.abspath(path))
        return os.path.normcase(os.path.join(os.path.realpath(folder), name))
    return (info.st_dev, info.st_ino)


def same_file(a: str, b: str) -> bool:
    if is_url(a) or is_url(b):
        return a == b
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False


@dataclass
class Plan:
    input: str
    output: str
    refusal: Optional[str] = None  # why this file is not written, decided up front


def plan(pairs: Sequence[tuple[str, str]], verb: str = "decoded") -> list[Plan]:
    """Checks (input, output) pairs before any file is touched; raises
    PlanError for a batch that would write one file twice or write over
    another input."""
    inputs = {_identity(source): source for source, _ in pairs}
    seen: dict[object, str] = {}
    plans = []
    for source, output in pairs:
        key, own = _identity(output), _identity(source)
        if key in seen:
            raise PlanError(f"{seen[key]} and {source} would both be {verb} to {output} "
                            f"({verb[:-1]} them to different places)")
        seen[key] = source
        if key in inputs and key != own:
            raise PlanError(f"{source} would be {verb} to {output}, which is the input {inputs[key]}")
        plans.append(Plan(source, output, REPLACES_INPUT if key == own else None))
    return plans


def _umask() -> int:
    # Read once, at import: setting it to read it back would, for that
    # moment, leave other threads' new folders and files unmasked.
    mask = os.umask(0o022)
    os.umask(mask)
    return mask


_NEW_FILE_MODE = 0o666 & ~_umask()


def write_file(path: str, data: bytes, *, overwrite: bool, input_path: Optional[str] = None) -> None:
    """Writes `data` to `path` by the rules above; raises OSError (its
    strerror says why) when the file is not written."""
    if input_path is not None and same_file(path, input_path):
        raise OSError(errno.EEXIST, REPLACES_INPUT, path)
    try:
        info = os.stat(path)
    except FileNotFoundError:
        info = None
    if info is not None:
        if stat.S_ISDIR(info.st_mode):
            raise IsADirectoryError(errno.EISDIR, "is a directory", path)
        if not stat.S_ISREG(info.st_mode):
            # A device or pipe is written in place, as the tool does.
            with os.fdopen(os.open(path, os.O_WRONLY), "wb") as f:
                f.write(data)
            return
        if not overwrite:
            raise FileExistsError(errno.EEXIST, EXISTS, path)
    folder = os.path.dirname(path) or "."
    fd, temp = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", dir=folder)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.chmod(temp, _NEW_FILE_MODE)  # mkstemp makes it private
        if overwrite:
            os.replace(temp, path)
            return
        try:
            os.link(temp, path)  # fails if the file appeared meanwhile
        except FileExistsError:
            raise FileExistsError(errno.EEXIST, EXISTS, path) from None
        except OSError:
            # No hard links here (some network and FAT file systems).
            if os.path.lexists(path):
                raise FileExistsError(errno.EEXIST, EXISTS, path) from None
            os.replace(temp, path)
            return
        os.unlink(temp)
    except BaseException:
        if os.path.lexists(temp):
            os.unlink(temp)
        raise
