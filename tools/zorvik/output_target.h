// Where a decode writes: a regular file (through a temporary file in the same
// directory, renamed into place on success, so a failed decode never leaves a
// partial output), or a file descriptor (standard output, a device, a pipe).
#pragma once

#include <string>

namespace zorvik::tool {

enum class OutputFormat { Wave, Aiff, Raw };

const char* formatExtension(OutputFormat format);

// The output a decode writes without -o: the input's name with the format's
// extension, in `dir` when given, else beside the input. (Also the name the
// web player saves a decode under.)
std::string outputBeside(const std::string& input, const std::string& dir, OutputFormat format);

struct OutputTarget {
    std::string path;      // as given; "-" is standard output
    std::string tempPath;  // regular files: what the decoder writes
    int fd = -1;           // descriptor outputs
    bool ownsFd = false;
};

// Decides how to write `path`. An existing regular file is replaced only with
// `force`; the input itself is never replaced. Devices and pipes are written
// in place (and never deleted on failure). Returns false with a message.
bool openOutputTarget(const std::string& path, const std::string& inputPath, OutputFormat format, bool force,
                      OutputTarget& target, std::string& error);

// Renames the temporary file into place, or closes the descriptor.
bool commitOutputTarget(OutputTarget& target, std::string& error);

// Removes the temporary file and closes the descriptor.
void abandonOutputTarget(OutputTarget& target);

// After the library wrote a WAVE or AIFF-C file: its header must state the
// file's length, or the end of the file was not written.
bool outputHeaderMatchesLength(const std::string& path, OutputFormat format);

}  // namespace zorvik::tool
