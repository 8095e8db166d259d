// Test helpers around the parameter record and temporary files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "zorvik/dcmp.h"

namespace zorvik::test {

// A zero-filled record of the current size.
inline DcmpParamBlock makeRecord() {
    DcmpParamBlock record{};
    record.recordSize = DCMP_RECORD_SIZE;
    record.timeScale = 1.0f;
    return record;
}

inline DcmpAddress addressOf(const void* p) { return reinterpret_cast<DcmpAddress>(p); }

// A fresh directory under the system's temporary directory, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

std::vector<std::uint8_t> readFileBytes(const std::string& name);
void writeFileBytes(const std::string& name, const std::vector<std::uint8_t>& bytes);

}  // namespace zorvik::test
