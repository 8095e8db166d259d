"""``python -m zorvik``: runs the zorvik command-line tool, so scripts that
start from Python get the tool itself (every command, option, message,
refusal and exit status) and not a copy of it that could drift.

The tool is the one that ``ZORVIK_TOOL`` names, else the one built in the
checkout this package sits in (as the libraries are found), else
``zorvik`` on ``PATH``. The
package's own functions (``zorvik.decode``, ``zorvik.batch``, ...) need
no tool.
"""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path
from typing import Optional, Sequence

_CHECKOUT_TOOL = Path(__file__).resolve().parent.parent.parent / "build" / "default" / "tools" / "zorvik" / "zorvik"


def find_tool() -> Optional[str]:
    named = os.environ.get("ZORVIK_TOOL")
    if named:
        return named
    return str(_CHECKOUT_TOOL) if _CHECKOUT_TOOL.is_file() else shutil.which("zorvik")


def main(argv: Optional[Sequence[str]] = None) -> int:
    args = list(sys.argv[1:] if argv is None else argv)
    tool = find_tool()
    if tool is None:
        print("python -m zorvik runs the zorvik command-line tool, which is not installed here: build it "
              "(./run in the source tree) or install it, or set ZORVIK_TOOL to it. In Python, use "
              "zorvik.decode, zorvik.read or zorvik.batch.", file=sys.stderr)
        return 2
    if os.name == "posix" and argv is None:
        try:
            os.execv(tool, [tool, *args])  # the tool's own process: signals, streams and status unchanged
        except OSError as e:
            print(f"python -m zorvik: cannot run {tool}: {e.strerror}", file=sys.stderr)
            return 2
    try:
        return subprocess.call([tool, *args])
    except OSError as e:
        print(f"python -m zorvik: cannot run {tool}: {e.strerror}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        return 130


if __name__ == "__main__":
    sys.exit(main())
