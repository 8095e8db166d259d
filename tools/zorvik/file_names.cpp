#include "file_names.h"

#include <algorithm>

#if defined(_WIN32)
#  include "system_win.h"
#endif

namespace zorvik::tool {

std::filesystem::path pathFromUtf8(const std::string& name) {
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

bool libraryTakesName(const std::string& name) {
#if defined(_WIN32)
    return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
#else
    (void)name;
    return true;
#endif
}

bool temporaryPattern(const std::string& output, std::string& pattern, std::string& error) {
    const std::filesystem::path final = pathFromUtf8(output);
    std::filesystem::path dir = final.has_parent_path() ? final.parent_path() : std::filesystem::path(".");
    std::string name = "." + utf8FromPath(final.filename()) + ".XXXXXX";
#if defined(_WIN32)
    if (!libraryTakesName(name)) name = ".zorvik-output.XXXXXX";
    std::string dirName = utf8FromPath(dir);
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
