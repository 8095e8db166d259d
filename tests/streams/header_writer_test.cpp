#include <gtest/gtest.h>

#include <algorithm>

#include "streams/aiffio.h"
#include "streams/header_fixture.h"
#include "streams/waveio.h"

namespace zorvik::test {
namespace {

using Writer = std::uint16_t (*)(DcmpParamBlock*, std::uint32_t);

// Both writers check the three tags before touching the output, and refuse
// an output without room for the header instead of writing past its end.
TEST(HeaderWriters, RefuseWithoutTouchingTheOutput) {
    struct WriterCase {
        const char* name;
        Writer write;
        std::uint32_t length;
    } writers[] = {{"WAVE", writeWaveHeader, 44}, {"AIFF-C", writeAiffHeader, 86}};

    enum Fault { kInstanceTagWrong, kNoInstance, kOutputTagWrong, kNoOutput, kInputTagWrong, kNoInput,
                 kNoRoom, kNoRoomAfterCount };
    struct FaultCase {
        Fault fault;
        std::uint16_t status;
    } faults[] = {{kInstanceTagWrong, 155}, {kNoInstance, 155}, {kOutputTagWrong, 156}, {kNoOutput, 156},
                  {kInputTagWrong, 157},   {kNoInput, 157},    {kNoRoom, 238},         {kNoRoomAfterCount, 238}};

    for (const WriterCase& w : writers) {
        for (const FaultCase& c : faults) {
            HeaderWriterFixture f(200);
            std::uint32_t detail = 0;
            switch (c.fault) {
                case kInstanceTagWrong: f.instance.streams.tag = detail = 0x1234; break;
                case kNoInstance: f.record.instance = 0; break;
                case kOutputTagWrong: f.output.tag = detail = 0xd00d01; break;
                case kNoOutput: f.instance.streams.outputStream = nullptr; break;
                case kInputTagWrong: f.input.tag = detail = 0xf0000e; break;
                case kNoInput: f.instance.streams.inputStream = nullptr; break;
                case kNoRoom: f.output.capacity = w.length - 1; detail = w.length; break;
                case kNoRoomAfterCount: f.output.count = 200 - w.length + 1; detail = w.length; break;
            }
            const std::uint32_t countBefore = f.output.count;
            EXPECT_EQ(w.write(&f.record, 1000), c.status) << w.name << " fault " << c.fault;
            EXPECT_EQ(f.record.detail, detail) << w.name << " fault " << c.fault;
            EXPECT_EQ(f.output.count, countBefore) << w.name << " fault " << c.fault;
            EXPECT_TRUE(std::all_of(f.buffer.begin(), f.buffer.end(), [](std::uint8_t b) { return b == 0xEE; }))
                << w.name << " fault " << c.fault;
        }
    }
}

TEST(HeaderWriters, HeaderFillsTheOutputExactly) {
    for (auto [write, length] : {std::pair<Writer, std::uint32_t>{writeWaveHeader, 44}, {writeAiffHeader, 86}}) {
        // Ten bytes already counted plus the header equal the capacity, 54 for WAVE and 96 for
        // AIFF-C, so a room check that is off by one would refuse here.
        HeaderWriterFixture f(length + 10);
        f.output.count = 10;
        EXPECT_EQ(write(&f.record, 0), 0);
        EXPECT_EQ(f.output.count, length + 10);
    }
}

}  // namespace
}  // namespace zorvik::test
