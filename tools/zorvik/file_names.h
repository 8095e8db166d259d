// File names inside the tool are UTF-8 on every platform (on Windows the
// command line is taken wide and converted). These helpers carry them to
// the places that would read them in another encoding.
#pragma once

#include <filesystem>
#include <string>

namespace zorvik::tool {

// std::filesystem reads a narrow name in the ANSI code page on Windows.
std::filesystem::path pathFromUtf8(const std::string& name);
std::string utf8FromPath(const std::filesystem::path& path);

// True when a directory separator ends the name: "/" everywhere, "\" too on
// Windows.
bool endsWithSeparator(const std::string& name);

// True when the name is the tool's own standard output (/dev/stdout,
// /proc/self/fd/1) redirected to a regular file: written in place, as "-",
// since a temporary file renamed over it would replace the link, not fill
// the file. Always false on Windows, whose files have no inode numbers.
bool namesStandardOutput(const std::string& name);

// True when the library may be given this name to open itself: it takes
// names in the system's narrow encoding, which on Windows is the ANSI code
// page, so there only names of ASCII characters are the same in both.
bool libraryTakesName(const std::string& name);

// The mkstemp() pattern of the temporary file that is renamed to `output`
// when the decode has succeeded: beside it, so that the rename stays on one
// file system. The library opens it by name, so on Windows it is made of
// ASCII only (the folder by its short name when it needs one). False with a
// message when no such name exists.
bool temporaryPattern(const std::string& output, std::string& pattern, std::string& error);

}  // namespace zorvik::tool
