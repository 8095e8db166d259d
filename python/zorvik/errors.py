"""The one exception every call raises for a failed status."""

from __future__ import annotations


class Error(Exception):
    """A non-zero status from the library, or an argument refused before it.

    ``status`` is the library's 16-bit status code (for the encoder, the
    encoder's own code, flagged by ``encoder``), ``detail`` the value the
    library stored beside it (0 when none), ``text`` the library's sentence.
    """

    def __init__(self, status: int, detail: int = 0, text: str = "", *, encoder: bool = False) -> None:
        self.status = int(status)
        self.detail = int(detail)
        self.text = text
        self.encoder = encoder
        super().__init__(f"{text} (status {self.status}, detail {self.detail})")

    def __reduce__(self):  # so errors cross process boundaries (dask workers)
        return (_rebuild, (self.status, self.detail, self.text, self.encoder))


def _rebuild(status: int, detail: int, text: str, encoder: bool) -> Error:
    return Error(status, detail, text, encoder=encoder)


# Statuses for arguments that Python refuses before the library sees them;
# they use the library's codes for the same faults where it has one.
ARGUMENT = 1  # the encoder's "argument out of range"
