// File outputs at the edges of what can be written: a file system that
// fills up, and headed files whose 32-bit sizes would wrap past 4 GiB.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#if defined(__linux__)
#include <sys/mount.h>
#endif

#include "instance/instance.h"
#include "record/record.h"
#include "support/frames.h"
#include "support/images.h"
#include "support/record.h"
#include "support/setup_records.h"

namespace zorvik::test {
namespace {

constexpr std::uint32_t kFrameBytes = 360;  // one frame at time scale 1, 16-bit

Bytes speech(int frames) {
    std::vector<Frame> list;
    for (int i = 0; i < frames; ++i) list.push_back(makeFrame(9 + i % 6, 50 + 2 * i, 28 + i % 12));
    return makeContainer(list);
}

DcmpParamBlock toFile(const Bytes& input, std::uint32_t outputType, const std::string& path) {
    return memoryInputRecord(input, DCMP_IN_CONTAINER_BUFFER, outputType, addressOf(path.c_str()));
}

std::uint32_t headerBytes(std::uint32_t outputType) {
    return outputType == DCMP_OUT_WAVE_FILE ? 44 : outputType == DCMP_OUT_AIFF_FILE ? 86 : 0;
}

#if defined(__linux__)
// A small tmpfs of its own, mounted for the test and detached after it.
class SmallFileSystem {
public:
    SmallFileSystem() {
        root_ = dir_.path() / "fs";
        std::filesystem::create_directory(root_);
        if (::mount("tmpfs", root_.c_str(), "tmpfs", 0, "size=256k") != 0) {
            reason_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
        }
    }
    ~SmallFileSystem() {
        if (reason_.empty()) ::umount2(root_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    const std::string& whyNot() const { return reason_; }
    std::string file(const std::string& name) const { return (root_ / name).string(); }

    // Fills every block that is left.
    void fill() const {
        std::FILE* f = std::fopen(file("filler").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const Bytes block(1024, 0x5A);
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
        }
        std::fclose(f);
    }
    void empty() const { std::filesystem::remove(file("filler")); }

private:
    TempDir dir_;
    std::filesystem::path root_;
    std::string reason_;
};

// When the file system is full, the write that fails (inside the final
// flush for an output small enough to stay in the C stream's 64 KiB buffer,
// or during the conversion for a longer one) is reported with its error
// number, and the file is deleted.
TEST(FileOutput, AFullFileSystemFailsWithItsErrorAndLeavesNoFile) {
    SmallFileSystem fs;
    if (!fs.whyNot().empty()) GTEST_SKIP() << fs.whyNot();
    for (const std::uint32_t type : {DCMP_OUT_WAVE_FILE, DCMP_OUT_AIFF_FILE, DCMP_OUT_RAW_FILE}) {
        for (const int frames : {5, 300}) {
            SCOPED_TRACE(testing::Message() << std::hex << type << std::dec << ", " << frames << " frames");
            const Bytes input = speech(frames);
            const std::string out = fs.file("out");
            DcmpParamBlock r = toFile(input, type, out);
            fs.empty();
            ASSERT_EQ(dcmpZorvikDecompress(&r), 0) << "with room, the same job succeeds";
            EXPECT_EQ(std::filesystem::file_size(out), headerBytes(type) + frames * kFrameBytes);
            std::filesystem::remove(out);

            fs.fill();
            r = toFile(input, type, out);
            EXPECT_EQ(dcmpZorvikDecompress(&r), DCMP_E_WRITE);
            EXPECT_EQ(r.detail, static_cast<std::uint32_t>(ENOSPC));
            EXPECT_FALSE(std::filesystem::exists(out));
        }
    }
}
#endif

// The 4 GiB limit, proved cheaply: the stream's count of bytes written is
// moved on before the conversion, as if the file already held that much.
// A WAVE or AIFF-C file may reach 2^32 - 1 bytes and no further (with the
// pad byte that completes an odd tail); headerless files have no limit.
TEST(FileOutput, HeadedFilesStopBeforeTheirSizesWrap) {
    TempDir dir;
    const Bytes input = speech(20);
    const std::uint64_t samples = 20 * kFrameBytes;
    struct Case {
        const char* name;
        std::uint32_t type;
        std::uint64_t total;  // the length the file would reach, header included
        std::uint16_t status;
    } cases[] = {
        {"WAVE, 2^32 - 2 bytes", DCMP_OUT_WAVE_FILE, 0xFFFFFFFEu, 0},
        {"WAVE, 2^32 bytes", DCMP_OUT_WAVE_FILE, 0x100000000u, DCMP_E_WRITE},
        {"WAVE, 2^32 - 1 bytes and a pad byte", DCMP_OUT_WAVE_FILE, 0xFFFFFFFFu, DCMP_E_WRITE},
        {"AIFF-C, 2^32 - 2 bytes", DCMP_OUT_AIFF_FILE, 0xFFFFFFFEu, 0},
        {"AIFF-C, 2^32 + 2 bytes", DCMP_OUT_AIFF_FILE, 0x100000002u, DCMP_E_WRITE},
        {"headerless, past 4 GiB", DCMP_OUT_RAW_FILE, 0x100001000u, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.file("out");
        DcmpParamBlock r = toFile(input, c.type, out);
        ASSERT_EQ(dcmpQelInit(&r), 0);
        OutputStream& stream = *outputStreamOf(instanceOf(&r));
        ASSERT_EQ(stream.written, headerBytes(c.type));
        stream.written = c.total - samples;
        ASSERT_EQ(dcmpQelConvert(&r), 0);
        EXPECT_EQ(dcmpQelFree(&r), c.status);
        if (c.status != 0) {
            EXPECT_EQ(r.detail, static_cast<std::uint32_t>(EFBIG));
            EXPECT_FALSE(std::filesystem::exists(out));
            continue;
        }
        const Bytes file = readFileBytes(out);
        ASSERT_EQ(file.size(), headerBytes(c.type) + samples);
        const auto total = static_cast<std::uint32_t>(c.total);
        if (c.type == DCMP_OUT_WAVE_FILE) {
            EXPECT_EQ(getU32(&file[4]), total - 8);
            EXPECT_EQ(getU32(&file[40]), total - 44);
        } else if (c.type == DCMP_OUT_AIFF_FILE) {
            EXPECT_EQ(getBe32(&file[4]), total - 8);
            EXPECT_EQ(getBe32(&file[34]), (total - 86) / 2);
            EXPECT_EQ(getBe32(&file[74]), total - 78);
        }
        std::filesystem::remove(out);
    }
}

}  // namespace
}  // namespace zorvik::test
