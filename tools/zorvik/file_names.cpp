/*
 * Converts names between UTF-8 strings and filesystem paths, tests names for special cases, and
 * builds the mkstemp pattern for an output's temporary file. The helpers meet in temporaryPattern:
 * it splits the output into folder and file name, shortens the name, replaces what is not ASCII on
 * Windows, and joins the two again. Nothing here keeps state or creates a file.
 */
#include "file_names.h"

#include <algorithm>

#if defined(_WIN32)
#  include "system_win.h"
#else
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace zorvik::tool {

std::filesystem::path pathFromUtf8(const std::string& name) {
    // The char8_t string is what marks the bytes as UTF-8; a plain std::string would be read in
    // the native narrow encoding.
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::string utf8FromPath(const std::filesystem::path& path) {
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

bool endsWithSeparator(const std::string& name) {
#if defined(_WIN32)
    if (!name.empty() && name.back() == '\\') return true;
#endif
    return !name.empty() && name.back() == '/';
}

bool namesStandardOutput(const std::string& name) {
#if defined(_WIN32)
    (void)name;
    return false;
#else
    struct stat named {}, out {};
    // Device and inode identify the file itself, so its ordinary name matches too, not just
    // /dev/stdout. A name that does not exist yet fails stat and gives false.
    return stat(name.c_str(), &named) == 0 && S_ISREG(named.st_mode) && fstat(STDOUT_FILENO, &out) == 0 &&
           named.st_dev == out.st_dev && named.st_ino == out.st_ino;
#endif
}

bool libraryTakesName(const std::string& name) {
#if defined(_WIN32)
    return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
#else
    (void)name;
    return true;
#endif
}

namespace {

// A name component holds at most 255 bytes on the file systems the tool
// meets (and 255 UTF-16 units on Windows, never fewer than the UTF-8
// bytes). The temporary name adds 8 bytes to the output's, so a long output
// name is shortened in it, at a character boundary.
constexpr std::size_t kLongestName = 255;

std::string temporaryName(std::string name) {
    constexpr std::size_t kAdded = 8;  // "." before, ".XXXXXX" after
    if (name.size() > kLongestName - kAdded) {
        // A 300-byte name is cut to 247 bytes, and the 8 added ones bring it to 255 again.
        name.resize(kLongestName - kAdded);
        while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80) name.pop_back();
        // With its continuation bytes gone, a lead byte at the end no longer starts a character.
        if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0) name.pop_back();
    }
    return "." + name + ".XXXXXX";
}

}  // namespace

bool temporaryPattern(const std::string& output, std::string& pattern, std::string& error) {
    const std::filesystem::path final = pathFromUtf8(output);
    // A bare name such as out.wav has no parent path, so its temporary file goes in the current
    // directory.
    std::filesystem::path dir = final.has_parent_path() ? final.parent_path() : std::filesystem::path(".");
    std::string name = temporaryName(utf8FromPath(final.filename()));
#if defined(_WIN32)
    if (!libraryTakesName(name)) name = ".zorvik-output.XXXXXX";
    std::string dirName = utf8FromPath(dir);
    // An empty result means there is no short name; the next test reports that, and also a short
    // name that is still not ASCII.
    if (!libraryTakesName(dirName)) dirName = shortPathName(dirName);
    if (dirName.empty() || !libraryTakesName(dirName)) {
        error = "cannot create a file beside it: the folder's name has characters the library cannot be given "
                "(only ASCII, and the folder has no short name)";
        return false;
    }
    dir = pathFromUtf8(dirName);
#else
    (void)error;
#endif
    pattern = utf8FromPath(dir / pathFromUtf8(name));
    return true;
}

}  // namespace zorvik::tool
