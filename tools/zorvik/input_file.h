// Reading an input that may be a regular file, standard input, a FIFO or a
// device: every input is opened once, reads give way to an interrupt, and
// a stream is never read beyond what was asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zorvik::tool {

// Opens `path` for reading ("-" is standard input, not opened again).
// Returns the descriptor, or -1 with `error` set (also when interrupted).
int openInputFd(const std::string& path, std::string& error);

bool isRegularFile(int fd);

// read() that retries on EINTR unless an interrupt was requested; then it
// returns -1 with errno EINTR.
long readSome(int fd, std::uint8_t* data, std::size_t size);

struct FilePrefix {
    std::vector<std::uint8_t> bytes;  // at most the limit asked for
    std::uint64_t size = 0;           // the file's length; for a stream, the bytes read
    bool complete = true;             // false when a stream goes on beyond the limit
};

// Reads at most `limit` bytes of a file ("-" is standard input).
bool readFilePrefix(const std::string& path, std::size_t limit, FilePrefix& prefix, std::string& error);

}  // namespace zorvik::tool
