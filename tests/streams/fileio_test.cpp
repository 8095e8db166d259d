/*
 * Checks how the file layer opens, fills, writes, flushes and closes streams, using real files, a
 * pipe, a directory and a device. The first test goes through setUp and tearDown; the rest call
 * the layer directly. Results are read in three places: the returned status, the record's detail
 * field, which carries the errno when the system refused, and what is left on disk. A stream
 * reports into the record it was opened with, so that record has to outlive it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "record/record.h"
#include "instance/instance.h"
#include "platform/memory.h"
#include "streams/fileio.h"
#include "support/setup_records.h"

using namespace zorvik;
using namespace zorvik::test;

namespace {

// Failures of the file layer as set-up meets them.
TEST(FileLayer, OpenFailuresThroughSetUp) {
    TempDir dir;
    const std::string present = dir.file("in.raw"), empty = dir.file("empty.raw");
    const std::string missing = dir.file("missing.raw"), out = dir.file("out.raw");
    const std::string noDir = dir.file("no/such/out.raw");
    writeFileBytes(present, countingBytes(10));
    writeFileBytes(empty, {});
    struct Case {
        const std::string* input;
        const std::string* output;
        std::uint16_t status;
        std::uint32_t detail;
    };
    // The empty input opens normally and fails only when set-up reads from it, so its status is
    // DCMP_E_READ and detail is 0, there being no errno to report.
    for (const Case& c : {Case{&missing, &out, DCMP_E_OPEN_INPUT, ENOENT},
                          Case{&present, &noDir, DCMP_E_CREATE_OUTPUT, ENOENT},
                          Case{&empty, &out, DCMP_E_READ, 0}}) {
        SCOPED_TRACE(*c.input + " -> " + *c.output);
        DcmpParamBlock record = fileToFile(*c.input, *c.output);
        // Counted before setUp, so that the equality after tearDown shows a failed set-up leaks no
        // blocks.
        const long blocks = platform::liveBlocks();
        EXPECT_EQ(setUp(&record, 0), c.status);
        EXPECT_EQ(record.detail, c.detail);
        tearDown(&record);
        EXPECT_EQ(platform::liveBlocks(), blocks);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST(FileLayer, MisuseIsRefused) {
    DcmpParamBlock record = makeRecord();
    FileStream* slot = nullptr;
    record.detail = 0;
    EXPECT_EQ(openFile(&record, 0x20200, "x", kFileRead, &slot), DCMP_E_FILE_MEDIUM);
    EXPECT_EQ(record.detail, 0x20200u);
    // The medium is acceptable this time, so the occupied slot alone causes the refusal.
    EXPECT_EQ(openFile(&record, 0x20100, "x", kFileRead, &slot), DCMP_E_FILE_SLOT);  // slot still holds the first
    EXPECT_EQ(closeFile(slot, DCMP_OK), DCMP_OK);
    EXPECT_EQ(closeFile(nullptr, 77), 77);

    EXPECT_EQ(fillFile(nullptr, 0), DCMP_E_FILL_NOT_FILE);
    EXPECT_EQ(writeFile(nullptr, 1, nullptr), DCMP_E_WRITE_NOT_FILE);
    FileStream notAFile{};
    EXPECT_EQ(fillFile(&notAFile, 0), DCMP_E_FILL_NOT_FILE);
    EXPECT_EQ(writeFile(&notAFile, 1, nullptr), DCMP_E_WRITE_NOT_FILE);
    // The assignment empties the slot before its address is passed; otherwise this would stop at
    // DCMP_E_FILE_SLOT and never reach the null name.
    EXPECT_EQ(openFile(&record, 0x20100, nullptr, kFileRead, &(slot = nullptr)), DCMP_E_OPEN_INPUT);
    closeFile(slot, DCMP_OK);
}

class ClosingTest : public ::testing::Test {
protected:
    // Returns a stream that is still open, which the caller must close. The checks are EXPECT
    // because ASSERT needs a function returning void.
    FileStream* create(const std::string& name) {
        FileStream* file = nullptr;
        EXPECT_EQ(openFile(&record, DCMP_OUT_RAW_FILE, name.c_str(), kFileWrite, &file), DCMP_OK);
        const std::uint8_t bytes[3] = {1, 2, 3};
        EXPECT_EQ(writeFile(file, 3, bytes), DCMP_OK);
        return file;
    }
    TempDir dir;
    DcmpParamBlock record = makeRecord();
};

TEST_F(ClosingTest, AFailedOutputIsDeletedAndTheFailureKept) {
    const std::string name = dir.file("out.raw");
    EXPECT_EQ(closeFile(create(name), DCMP_E_WRITE), DCMP_E_WRITE);
    EXPECT_FALSE(std::filesystem::exists(name));

    EXPECT_EQ(closeFile(create(name), DCMP_OK), DCMP_OK);
    EXPECT_EQ(readFileBytes(name), (std::vector<std::uint8_t>{1, 2, 3}));

    record.detail = DCMP_E_ROUTINE_FAILED;  // a failed application routine discards the output too
    // The status passed in comes back unchanged, yet the file goes, because closeFile also looks
    // at the record's detail. This works only as long as a successful open and write leave detail
    // as it was set above.
    EXPECT_EQ(closeFile(create(name), DCMP_OK), DCMP_OK);
    EXPECT_FALSE(std::filesystem::exists(name));
}

// Only regular files are removed: a pipe given as the output survives.
TEST_F(ClosingTest, AFailedOutputThatIsNotARegularFileIsKept) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows has no named pipes in the file system (mkfifo)";
#elif defined(__EMSCRIPTEN__)
    GTEST_SKIP() << "Node's file system seen from WebAssembly makes no named pipes (mkfifo)";
#else
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // so that opening for writing does not block
    ASSERT_GE(reader, 0);
    EXPECT_EQ(closeFile(create(fifo), DCMP_E_WRITE), DCMP_E_WRITE);
    // The reader has to stay open until closeFile is done: flushing the three bytes into a pipe
    // without a reader would raise SIGPIPE and end the test process.
    close(reader);
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
#endif
}

// A name that could not be opened may be someone else's: it is never removed.
TEST_F(ClosingTest, AnOutputThatCouldNotBeCreatedIsLeftAlone) {
    const std::string directory = dir.file("a-directory");
    std::filesystem::create_directory(directory);
    FileStream* file = nullptr;
    EXPECT_EQ(openFile(&record, DCMP_OUT_RAW_FILE, directory.c_str(), kFileWrite, &file), DCMP_E_CREATE_OUTPUT);
#if defined(_WIN32)
    const int directoryErrno = EACCES;  // what Windows says of a directory opened for writing
#else
    const int directoryErrno = EISDIR;
#endif
    EXPECT_EQ(record.detail, static_cast<std::uint32_t>(directoryErrno));
    EXPECT_EQ(closeFile(file, DCMP_E_CREATE_OUTPUT), DCMP_E_CREATE_OUTPUT);
    // The directory is empty, so a plain remove could delete it on POSIX systems; its survival
    // shows that closeFile did not try.
    EXPECT_TRUE(std::filesystem::is_directory(directory));
}

TEST(FileLayer, WriteToAFullDeviceReportsTheFailure) {
    // This Linux device accepts being opened for writing but fails each write with ENOSPC.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    DcmpParamBlock record = makeRecord();
    FileStream* file = nullptr;
    ASSERT_EQ(openFile(&record, DCMP_OUT_RAW_FILE, "/dev/full", kFileWrite, &file), DCMP_OK);
    // A write that the C stream's buffer holds fails at the flush; one
    // that does not fit fails at the write itself.
    const std::vector<std::uint8_t> bytes(kFileWriteBufferSize + 1, 1);
    EXPECT_EQ(writeFile(file, 1, bytes.data()), DCMP_OK);
    EXPECT_EQ(flushFile(file), DCMP_E_WRITE);
    EXPECT_EQ(record.detail, static_cast<std::uint32_t>(ENOSPC));
    // Cleared so that the ENOSPC expected next must come from writeFile and not be left over from
    // the flush.
    record.detail = 0;
    EXPECT_EQ(writeFile(file, static_cast<std::uint32_t>(bytes.size()), bytes.data()), DCMP_E_WRITE);
    EXPECT_EQ(record.detail, static_cast<std::uint32_t>(ENOSPC));
    EXPECT_EQ(closeFile(file, DCMP_E_WRITE), DCMP_E_WRITE);
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

}  // namespace
