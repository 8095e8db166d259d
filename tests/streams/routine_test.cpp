// Conversions through application input and output routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>

#include "platform/memory.h"
#include "support/frames.h"
#include "support/images.h"
#include "support/record.h"

namespace zorvik::test {
namespace {

// The three frame arguments change at different rates: the first repeats after 16 frames, the
// second climbs from 30 to 119 and the third repeats after 10. Lost, repeated or swapped frames
// therefore tend to show in the output.
Bytes sampleContainer() {
    std::vector<Frame> frames;
    for (int i = 0; i < 90; ++i) frames.push_back(makeFrame(i % 16, 30 + i, 35 + i % 10));
    return makeContainer(frames);
}

// What the fake routines do; reached through a pointer the test sets.
struct Script {
    Bytes input;
    std::size_t offset = 0;
    std::vector<std::size_t> pieces{512};
    std::size_t call = 0;
    int pauseAtRead = -1;         // answer 94 to this read (once)
    int endAtRead = -1;           // answer 1 (end) to this read, with its bytes
    bool failInputOpen = false;
    bool deliverNothing = false;
    std::uint16_t emptyReadAnswer = 0;  // what a read answers when deliverNothing is set
    Bytes output;
    std::size_t takeAtMost = 0;   // bytes an output write takes at most (0: all)
    std::vector<std::uint32_t> outputCommands;
    Bytes offeredAtOpen;          // the header the output routine was given at open
    bool failOutputOpen = false, failOutputWrite = false, failOutputClose = false;
    std::size_t takeAtOpen = SIZE_MAX;  // header bytes the output routine takes at open (at most)
    std::vector<std::uint32_t> routineValues;
};
// Both routines dereference this at once, so it has to point at a live Script for as long as a
// conversion can call them.
Script* g_script = nullptr;

// Plays the input side. It first notes the incoming routineValue and leaves a new one, then deals
// with the close, a failing open and empty deliveries, and only after those copies bytes. An
// answer of 0 means more may follow and 1 means the end, with the bytes in block->count still
// valid.
std::uint16_t DCMP_STDCALL inputRoutine(std::uint32_t zero, std::uint32_t command, DcmpRoutineBlock* block) {
    Script& s = *g_script;
    EXPECT_EQ(zero, 0u);
    EXPECT_EQ(block->size, DCMP_ROUTINE_BLOCK_SIZE);
    EXPECT_NE(block->record, 0u);
    s.routineValues.push_back(block->routineValue);
    // The first call leaves 1001, which the second call must find again, and so on; the expected
    // value at index i is therefore 1000 + i.
    block->routineValue = 1000 + static_cast<std::uint32_t>(s.routineValues.size());
    if (command == DCMP_ROUTINE_CLOSE) return 0;
    if (command == DCMP_ROUTINE_OPEN && s.failInputOpen) return 7;
    const int readNo = static_cast<int>(s.call++);
    if (s.deliverNothing) {
        block->count = 0;
        // An open that delivers nothing answers 0 in any case; the scripted answer is kept for the
        // reads that follow it.
        return command == DCMP_ROUTINE_READ ? s.emptyReadAnswer : 0;
    }
    // A piece is cut to the room offered and to the input that is left: a 40-byte piece offered
    // the last 32 bytes of a 512-byte block delivers 32.
    std::size_t n = std::min<std::size_t>({s.pieces[readNo % s.pieces.size()], block->count, s.input.size() - s.offset});
    if (readNo == s.pauseAtRead) {
        s.pauseAtRead = -1;
        std::fill_n(reinterpret_cast<std::uint8_t*>(block->data), n, 0xEE);  // must not be taken
        // The count claims the 0xEE bytes although offset stays put. A caller that took them would
        // have them in front of the real bytes, which the next read delivers.
        block->count = static_cast<std::uint32_t>(n);
        return DCMP_S_ROUTINE_PAUSE;
    }
    std::copy_n(s.input.begin() + std::ptrdiff_t(s.offset), n, reinterpret_cast<std::uint8_t*>(block->data));
    s.offset += n;
    block->count = static_cast<std::uint32_t>(n);
    if (readNo == s.endAtRead) return 1;
    // The end is announced together with the last bytes, not by an empty read after them.
    return s.offset == s.input.size() ? 1 : 0;
}

std::uint16_t DCMP_STDCALL outputRoutine(std::uint32_t, std::uint32_t command, DcmpRoutineBlock* block) {
    Script& s = *g_script;
    s.outputCommands.push_back(command);
    const auto* data = reinterpret_cast<const std::uint8_t*>(block->data);
    if (command == DCMP_ROUTINE_OPEN) {
        if (s.failOutputOpen) return 5;
        s.offeredAtOpen.assign(data, data + block->count);
        const std::size_t taken = std::min<std::size_t>(s.takeAtOpen, block->count);
        s.output.insert(s.output.end(), data, data + taken);
        block->count -= static_cast<std::uint32_t>(taken);  // the bytes it keeps
    } else if (command == DCMP_ROUTINE_WRITE) {
        if (s.failOutputWrite) return 5;
        EXPECT_LE(block->count, 512u);
        if (s.takeAtMost != 0 && block->count > s.takeAtMost) block->count = static_cast<std::uint32_t>(s.takeAtMost);
        s.output.insert(s.output.end(), data, data + block->count);
    } else if (command == DCMP_ROUTINE_CLOSE && s.failOutputClose) {
        return 5;
    }
    return 0;
}

DcmpParamBlock routineRecord(std::uint32_t inputType, std::uint32_t outputType) {
    DcmpParamBlock record = makeRecord();
    record.inputType = inputType;
    record.inputSource = reinterpret_cast<DcmpAddress>(&inputRoutine);
    record.outputType = outputType;
    record.outputTarget = reinterpret_cast<DcmpAddress>(&outputRoutine);
    // The same method as in referenceRaw, because the two outputs are compared byte for byte.
    record.synthesisMethod = 1;
    return record;
}

// Converts a container from memory to memory and returns the raw samples the routine conversions
// must match. A count of 0 uses the whole container, another count only its first bytes. The 4 MiB
// buffer has to hold the complete result, since a status of 0 is expected; it is then cut to
// outputCount.
Bytes referenceRaw(const Bytes& container, std::uint32_t count = 0, float timeScale = 1.0f) {
    Bytes out(4u << 20);
    DcmpParamBlock record = makeRecord();
    record.timeScale = timeScale;
    record.inputType = DCMP_IN_CONTAINER_BUFFER;
    record.inputSource = addressOf(container.data());
    record.inputLength = count ? count : static_cast<std::uint32_t>(container.size());
    record.outputType = DCMP_OUT_RAW_BUFFER;
    record.outputTarget = addressOf(out.data());
    record.outputCapacity = static_cast<std::uint32_t>(out.size());
    record.synthesisMethod = 1;
    EXPECT_EQ(dcmpZorvikDecompress(&record), 0);
    out.resize(record.outputCount);
    return out;
}

// Gives each test a script with the sample container and compares the number of live memory blocks
// before and after. A path that leaves a block behind, failed conversions included, fails its test
// in TearDown.
class RoutineStreams : public ::testing::Test {
protected:
    void SetUp() override {
        script.input = sampleContainer();
        g_script = &script;
        live = platform::liveBlocks();
    }
    void TearDown() override {
        EXPECT_EQ(platform::liveBlocks(), live);
        g_script = nullptr;
    }
    Script script;
    long live = 0;
};

TEST_F(RoutineStreams, PiecesOfAnySizeGiveTheBufferConversion) {
    const Bytes expected = referenceRaw(script.input);
    for (std::size_t piece : {1u, 13u, 512u}) {
        for (std::uint32_t outputType : {DCMP_OUT_RAW_ROUTINE, DCMP_OUT_WAVE_ROUTINE}) {
            // Replaces the contents only: g_script keeps pointing at this member, while the
            // offset, the call count and the collected output start afresh.
            script = Script{};
            script.input = sampleContainer();
            script.pieces = {piece};
            DcmpParamBlock record = routineRecord(DCMP_IN_CONTAINER_ROUTINE, outputType);
            ASSERT_EQ(dcmpZorvikDecompress(&record), 0) << "piece " << piece << " detail " << record.detail;
            const std::size_t header = outputType == DCMP_OUT_WAVE_ROUTINE ? 44 : 0;
            ASSERT_EQ(script.output.size(), header + expected.size()) << "piece " << piece;
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), script.output.begin() + std::ptrdiff_t(header)));
            if (header) {
                // The header keeps its provisional sizes: it cannot be rewritten.
                EXPECT_EQ(getU32(&script.output[4]), 0xFFFFFFF8u);
                // The RIFF size is at offset 4 and the data size at 40. The expected values are 0
                // - 8 and 0 - 44 in 32 bits, the sizes that belong to a total length of 0.
                EXPECT_EQ(getU32(&script.output[40]), 0xFFFFFFD4u);
            }
            EXPECT_EQ(script.outputCommands.front(), DCMP_ROUTINE_OPEN);
            EXPECT_EQ(script.outputCommands.back(), DCMP_ROUTINE_CLOSE);
        }
    }
}

TEST_F(RoutineStreams, RoutineValueIsKeptAcrossCalls) {
    DcmpParamBlock record = routineRecord(DCMP_IN_CONTAINER_ROUTINE, DCMP_OUT_RAW_ROUTINE);
    script.pieces = {100};
    ASSERT_EQ(dcmpZorvikDecompress(&record), 0);
    // The first call must find 0. Three calls are the least that show a value carried over more
    // than once.
    ASSERT_GE(script.routineValues.size(), 3u);
    EXPECT_EQ(script.routineValues[0], 0u);
    for (std::size_t i = 1; i < script.routineValues.size(); ++i) EXPECT_EQ(script.routineValues[i], 1000 + i);
}

TEST_F(RoutineStreams, PauseHandsBackTheStatusAndTheSameSpaceIsOfferedAgain) {
    const Bytes expected = referenceRaw(script.input);
    script.pieces = {40};
    // Twelve calls bring 480 bytes and the thirteenth the missing 32. Call 13 then delivers
    // normally, so the pause comes after fresh bytes that must not be lost.
    script.pauseAtRead = 14;  // the open fills its 512 bytes in calls 0 to 12
    DcmpParamBlock record = routineRecord(DCMP_IN_CONTAINER_ROUTINE, DCMP_OUT_RAW_ROUTINE);
    ASSERT_EQ(dcmpQelInit(&record), 0);
    EXPECT_EQ(dcmpQelConvert(&record), DCMP_S_ROUTINE_PAUSE);
    // The instance stays usable after a pause, and this call goes on where the first one stopped.
    // The output then has to match the reference without a gap or a repeated stretch.
    EXPECT_EQ(dcmpQelConvert(&record), 0);
    EXPECT_EQ(dcmpQelFree(&record), 0);
    EXPECT_EQ(script.output, expected);
}

TEST_F(RoutineStreams, NonZeroAnswerEndsTheInputButItsBytesAreDecoded) {
    script.pieces = {100};
    // The 500 bytes stay below the 512 that the open tries to fill, so the input ends while the
    // open is still collecting. The reference is cut to the same 500 bytes.
    script.endAtRead = 4;  // five calls of 100 bytes, the last one answered 1
    DcmpParamBlock record = routineRecord(DCMP_IN_CONTAINER_ROUTINE, DCMP_OUT_RAW_ROUTINE);
    ASSERT_EQ(dcmpZorvikDecompress(&record), 0);
    EXPECT_EQ(script.output, referenceRaw(script.input, 500));
}

TEST_F(RoutineStreams, FailuresGiveTheirStatus) {
    struct Case {
        const char* name;
        std::function<void(Script&)> arrange;
        std::uint16_t status;
    };
    // When the open gets no bytes, the answer of the reads decides the status: 0 gives a full
    // buffer, while 1 and a pause both give the end of input. A pause is thus not handed back at
    // this stage.
    const Case cases[] = {
        {"input open fails", [](Script& s) { s.failInputOpen = true; }, DCMP_E_ROUTINE_FAILED},
        {"nothing at open", [](Script& s) { s.deliverNothing = true; }, DCMP_S_BUFFER_FULL},
        {"end with nothing at open",
         [](Script& s) {
             s.deliverNothing = true;
             s.emptyReadAnswer = 1;
         },
         DCMP_S_END_OF_INPUT},
        {"pause with nothing at open",
         [](Script& s) {
             s.deliverNothing = true;
             s.emptyReadAnswer = DCMP_S_ROUTINE_PAUSE;
         },
         DCMP_S_END_OF_INPUT},
        {"output open fails", [](Script& s) { s.failOutputOpen = true; }, DCMP_E_ROUTINE_FAILED},
        {"output write fails", [](Script& s) { s.failOutputWrite = true; }, DCMP_E_ROUTINE_FAILED},
    };
    for (const Case& c : cases) {
        script = Script{};
        script.input = sampleContainer();
        c.arrange(script);
        DcmpParamBlock record = routineRecord(DCMP_IN_CONTAINER_ROUTINE, DCMP_OUT_RAW_ROUTINE);
        EXPECT_EQ(dcmpZorvikDecompress(&record), c.status) << c.name;
        // The whole-job call must not leave an instance behind, even if the failure comes as late
        // as an output write.
        EXPECT_EQ(record.instance, 0u) << c.name;
    }
}

// A routine may take fewer bytes than it is offered: the rest is offered
// again until it is all taken, at every time scale and at the close.
TEST_F(RoutineStreams, AnOutputRoutineThatTakesLessGetsEveryByte) {
    // The limits include an even divisor of 512, limits that leave an uneven rest and a single
    // byte. If 300 of 512 bytes are taken, the other 212 have to be offered again before newer
    // samples.
    struct Case {
        std::size_t takeAtMost;
        float timeScale;
        bool incremental;
    } cases[] = {{256, 1.0f, false}, {300, 1.0f, false}, {300, 1.0f, true}, {1, 5.0f, false},
                 {256, 5.0f, true},  {300, 0.3f, false}, {511, 2.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "at most " << c.takeAtMost << " at time scale " << c.timeScale
                                        << (c.incremental ? ", incremental" : ""));
        script = Script{};
        script.input = sampleContainer();
        script.takeAtMost = c.takeAtMost;
        DcmpParamBlock record = routineRecord(DCMP_IN_CONTAINER_ROUTINE, DCMP_OUT_RAW_ROUTINE);
        record.timeScale = c.timeScale;
        if (c.incremental) {
            ASSERT_EQ(dcmpQelInit(&record), 0);
            ASSERT_EQ(dcmpQelConvert(&record), 0) << record.detail;
            ASSERT_EQ(dcmpQelFree(&record), 0);
        } else {
            ASSERT_EQ(dcmpZorvikDecompress(&record), 0) << record.detail;
        }
        // Compared only after the free call, because the close may still deliver bytes. The
        // reference needs the same time scale, as that changes the samples.
        const Bytes expected = referenceRaw(script.input, 0, c.timeScale);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(script.output, expected);
    }
}

// Routines that are not there are refused at set-up, as a missing file name
// is, and leave nothing to convert or free.
TEST_F(RoutineStreams, MissingRoutinesAreRefusedAtSetUp) {
    struct Case {
        const char* name;
        bool noInput;
        std::uint16_t status;
    } cases[] = {{"no input routine", true, DCMP_E_OPEN_INPUT}, {"no output routine", false, DCMP_E_CREATE_OUTPUT}};
    for (const Case& c : cases) {
        for (const bool incremental : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (incremental ? ", incremental" : ", whole job"));
            script = Script{};
            script.input = sampleContainer();
            DcmpParamBlock record = routineRecord(DCMP_IN_CONTAINER_ROUTINE, DCMP_OUT_RAW_ROUTINE);
            (c.noInput ? record.inputSource : record.outputTarget) = 0;
            // Both ways of starting a job must refuse in the same manner, so the checks below do
            // not depend on which one ran.
            EXPECT_EQ(incremental ? dcmpQelInit(&record) : dcmpZorvikDecompress(&record), c.status);
            EXPECT_EQ(record.detail, static_cast<std::uint32_t>(EINVAL));
            EXPECT_EQ(record.instance, 0u);
            EXPECT_EQ(dcmpQelConvert(&record), DCMP_E_NO_INSTANCE);
            EXPECT_EQ(dcmpQelFree(&record), DCMP_E_NO_INSTANCE);
        }
    }
}

// A compressed WAVE stream is decoded to its end, whatever its data chunk
// says: a streaming writer leaves the size short or 0.
TEST_F(RoutineStreams, CompressedWaveIsDecodedToTheEndOfTheStream) {
    const Bytes expected = referenceRaw(script.input);
    // At seven bytes a frame, a size of 70 would end the decoding after 10 of the 90 frames and a
    // size of 0 before the first.
    for (const std::uint32_t dataSize : {70u, 0u}) {
        SCOPED_TRACE(dataSize);
        script = Script{};
        script.input = makeCompressedWave(sampleContainer());
        const auto at = std::search(script.input.begin(), script.input.end(), std::begin("data"), std::end("data") - 1);
        ASSERT_NE(at, script.input.end());
        const std::size_t size = static_cast<std::size_t>(at - script.input.begin()) + 4;
        // Stores the size low byte first in the four bytes behind the tag: 70 becomes 46 00 00 00
        // in hex.
        for (int i = 0; i < 4; ++i) script.input[size + i] = static_cast<std::uint8_t>(dataSize >> (8 * i));
        DcmpParamBlock record = routineRecord(DCMP_IN_WAVE_ROUTINE, DCMP_OUT_RAW_ROUTINE);
        ASSERT_EQ(dcmpZorvikDecompress(&record), 0) << record.detail;
        EXPECT_EQ(script.output, expected);
    }
}

TEST_F(RoutineStreams, FailedOutputCloseIsReported) {
    script.failOutputClose = true;
    DcmpParamBlock record = routineRecord(DCMP_IN_CONTAINER_ROUTINE, DCMP_OUT_RAW_ROUTINE);
    ASSERT_EQ(dcmpQelInit(&record), 0);
    ASSERT_EQ(dcmpQelConvert(&record), 0);
    // The conversion has already answered 0, so the free call is the only one left to report the
    // failed close. It still has to release its memory, which TearDown checks.
    EXPECT_EQ(dcmpQelFree(&record), DCMP_E_ROUTINE_FAILED);
}

TEST_F(RoutineStreams, FailingInputRoutineLeavesNoOutputFile) {
    TempDir dir;
    const std::string out = dir.file("out.wav");
    script.failInputOpen = true;
    DcmpParamBlock record = routineRecord(DCMP_IN_CONTAINER_ROUTINE, DCMP_OUT_WAVE_FILE);
    // For a file the target is a path, so this replaces the routine address that routineRecord put
    // there.
    record.outputTarget = addressOf(out.c_str());
    EXPECT_EQ(dcmpZorvikDecompress(&record), DCMP_E_ROUTINE_FAILED);
    // Holds whether the file was never created or was removed again; either way no partial output
    // remains.
    EXPECT_FALSE(std::filesystem::exists(out));
}

// Header bytes an output routine leaves counted at open are offered again
// in front of the first samples: whatever part it takes, every header byte
// reaches it once, in order.
TEST_F(RoutineStreams, HeaderLeftCountedAtOpenIsDeliveredAgain) {
    const Bytes samples = referenceRaw(script.input);
    for (const std::uint32_t type : {DCMP_OUT_WAVE_ROUTINE, DCMP_OUT_RAW_ROUTINE}) {
        for (const std::size_t take : {std::size_t{0}, std::size_t{7}, std::size_t{43}, SIZE_MAX}) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", takes " << take);
            script.output.clear();
            script.offset = 0;
            script.call = 0;
            script.takeAtOpen = take;
            script.takeAtMost = 5;  // and small pieces afterwards
            DcmpParamBlock record = routineRecord(DCMP_IN_CONTAINER_ROUTINE, type);
            ASSERT_EQ(dcmpZorvikDecompress(&record), 0);
            ASSERT_EQ(script.offeredAtOpen.size(), type == DCMP_OUT_WAVE_ROUTINE ? 44u : 0u);
            Bytes expected = script.offeredAtOpen;
            expected.insert(expected.end(), samples.begin(), samples.end());
            EXPECT_EQ(script.output, expected);
        }
    }
}

}  // namespace
}  // namespace zorvik::test
