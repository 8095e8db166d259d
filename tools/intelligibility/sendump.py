"""Mixture weights for sphinxtrain's bw from pocketsphinx's `sendump`.

The en-us model ships its mixture weights only in the decoder's compact form:
a header of length-prefixed strings ending in a zero length, the mixture and
senone counts, then for every feature stream and every Gaussian one byte per
senone, the weight's negative log (base 1.0001) shifted right by 10 bits.
bw wants the trainer's `mixture_weights`: an s3 header, a byte-order word,
the three dimensions (senones, streams, Gaussians), the count and the weights
as float32, senone-major. Only the standard library.
"""
import array
import math
import struct
import sys

LOG_BASE = 1.0001
SHIFT = 10
S3_BYTE_ORDER = 0x11223344


class FormatError(ValueError):
    pass


def _int32(data, pos, swap):
    if pos + 4 > len(data):
        raise FormatError("sendump truncated at byte %d" % pos)
    return struct.unpack(">i" if swap else "<i", data[pos:pos + 4])[0], pos + 4


def read_sendump(data):
    """(streams, gaussians, senones, weights[stream][gaussian] as bytes)."""
    n, _ = _int32(data, 0, False)
    swap = not 0 < n < 1000
    pos, streams, clusters = 0, 1, 0
    while True:
        n, pos = _int32(data, pos, swap)
        if n == 0:
            break
        if not 0 < n < 1000 or pos + n > len(data):
            raise FormatError("bad header string at byte %d" % (pos - 4))
        # The last string may be padding to a 4-byte boundary, with no NUL.
        line = data[pos:pos + n].rstrip(b"\0").decode("latin-1")
        pos += n
        key, _, value = line.partition(" ")
        if key == "feature_count":
            streams = int(value)
        elif key == "cluster_count":
            clusters = int(value)
    if clusters:
        raise FormatError("clustered (quantised) weights are not supported")
    gaussians, pos = _int32(data, pos, swap)
    senones, pos = _int32(data, pos, swap)
    if not (0 < streams < 10 and 0 < gaussians < 10000 and 0 < senones < 1000000):
        raise FormatError("implausible dimensions %d x %d x %d" % (streams, gaussians, senones))
    if pos + streams * gaussians * senones != len(data):
        raise FormatError("sendump holds %d weight bytes, %d x %d x %d expected"
                          % (len(data) - pos, streams, gaussians, senones))
    rows = []
    for f in range(streams):
        rows.append([data[pos + (f * gaussians + g) * senones:pos + (f * gaussians + g + 1) * senones]
                     for g in range(gaussians)])
    return streams, gaussians, senones, rows


def mixture_weights(data):
    """The s3 `mixture_weights` file for a sendump, every senone's weights per
    stream normalised to sum to one (the byte form rounds them)."""
    streams, gaussians, senones, rows = read_sendump(data)
    linear = [LOG_BASE ** -(v << SHIFT) for v in range(256)]
    weights = array.array("f")
    for s in range(senones):
        for f in range(streams):
            column = [linear[rows[f][g][s]] for g in range(gaussians)]
            total = math.fsum(column)
            weights.extend(w / total for w in column)
    if sys.byteorder != "little":
        weights.byteswap()
    # bw refuses the file without a checksum; its binary part is 4-byte aligned.
    header = b"s3\nversion 1.0\nchksum0 yes\n"
    header += b" " * (-(len(header) + 7) % 4) + b"endhdr\n"
    body = struct.pack("<IIII", senones, streams, gaussians, len(weights)) + weights.tobytes()
    return header + struct.pack("<I", S3_BYTE_ORDER) + body + struct.pack("<I", checksum(body))


def checksum(body):
    """The s3 checksum over the 32-bit words after the byte-order word: each
    step rotates the sum left by 20 bits and adds the next word."""
    total = 0
    for (word,) in struct.iter_unpack("<I", body):
        total = (((total << 20) | (total >> 12)) + word) & 0xFFFFFFFF
    return total


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        out = mixture_weights(f.read())
    with open(sys.argv[2], "wb") as f:
        f.write(out)
