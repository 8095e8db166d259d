// Where `zorvik encode` writes: a regular file through a temporary file
// beside it (renamed into place at the end, removed on any failure or
// interruption, so that nothing partial is left), or a stream written in
// place (standard output, a pipe, a device). Where the output can be
// rewritten the header with the final frame count replaces the open one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zorvik::tool {

class EncodeOutput {
public:
    EncodeOutput() = default;
    EncodeOutput(const EncodeOutput&) = delete;
    EncodeOutput& operator=(const EncodeOutput&) = delete;
    ~EncodeOutput();   // abandons an output that was not committed

    // `path` is a file name or "-"; `input` the input's name, which the
    // output may not be. False with `error` set.
    bool open(const std::string& path, const std::string& input, bool force, std::string& error);
    bool write(const std::uint8_t* p, std::size_t size, std::string& error);
    // Writes `header` over the first bytes, where the output allows it.
    bool rewriteHeader(const std::uint8_t* header, std::size_t size, std::string& error);
    // Closes and moves the file into place.
    bool commit(std::string& error);
    // Removes what was written, where it can be removed.
    void abandon();

private:
    int fd_ = -1;
    bool ownFd_ = false;           // false for standard output
    bool seekable_ = false;        // the header can be rewritten
    std::int64_t start_ = 0;       // offset of the first byte written
    std::string target_, temp_;    // temp_ empty when written in place
};

}  // namespace zorvik::tool
