// PCM input converted through the library: headers, sample sizes, channels,
// round trips, incremental use, and hostile headers.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "platform/memory.h"
#include "support/images.h"
#include "support/pcm.h"
#include "support/record.h"
#include "support/setup_records.h"

namespace zorvik::test {
namespace {

// Depends on the format part of the type code and not on the medium, so files, buffers and
// routines share one figure. WAVE has 12 bytes of RIFF header, 24 of format chunk and 8 of data
// chunk header; AIFF-C has 12 + 12 + 46 bytes before the 16 that open its sound chunk. Headerless
// output gives 0.
std::uint32_t headerLength(std::uint32_t outputType) {
    switch (DCMP_TYPE_FORMAT(outputType)) {
        case DCMP_FORMAT_WAVE: return 44;
        case DCMP_FORMAT_AIFF: return 86;
        default: return 0;
    }
}

bool isFileType(std::uint32_t type) { return DCMP_TYPE_MEDIUM(type) == DCMP_MEDIUM_FILE; }

// The samples of an output in the library's own order (16-bit little-endian,
// 8-bit unsigned): the header stripped and the AIFF order undone.
Bytes samplesOf(const Bytes& output, std::uint32_t outputType, std::uint16_t sampleBytes) {
    // An output shorter than its header, as a failed conversion may leave, yields no samples
    // instead of an iterator past the end.
    const std::uint32_t skip = std::min<std::size_t>(headerLength(outputType), output.size());
    Bytes samples(output.begin() + skip, output.end());
    if (DCMP_TYPE_FORMAT(outputType) != DCMP_FORMAT_AIFF) return samples;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (sampleBytes == 1) {
            // Flipping the top bit moves between signed and unsigned bytes in either direction:
            // 0x00 becomes 0x80 and 0xFF becomes 0x7F.
            samples[i] = static_cast<std::uint8_t>(samples[i] ^ 0x80);
        } else if (i % 2 == 1) {
            // Swapping happens on reaching the second byte of a pair, so a lone last byte stays
            // where it is.
            std::swap(samples[i - 1], samples[i]);
        }
    }
    return samples;
}

// What a sample-size change must give, written out byte by byte.
Bytes resized(const Bytes& samples, std::uint16_t from, std::uint16_t to) {
    // Equal sizes must give the input back bit for bit. The other branches work on bytes in
    // little-endian order, independently of any arithmetic in the library.
    if (from == to) return samples;
    Bytes out;
    if (from == 2) {
        // Starts at index 1 because the high byte comes second. It is kept without rounding and
        // made unsigned: 0x1234 becomes 0x12 ^ 0x80 = 0x92.
        for (std::size_t i = 1; i < samples.size(); i += 2) out.push_back(static_cast<std::uint8_t>(samples[i] ^ 0x80));
    } else {
        for (const std::uint8_t b : samples) {
            // The low byte goes first and is zero, so 0x92 comes back as 0x1200: widening restores
            // the top byte and not what narrowing dropped.
            out.push_back(0);
            out.push_back(static_cast<std::uint8_t>(b ^ 0x80));
        }
    }
    return out;
}

// The step of 37 is odd, so the formula runs through all 256 byte values before it repeats. The
// first three places are then overwritten with the lowest, highest and middle value, which even a
// short input should contain. `count` must be at least 1.
Bytes bytes8(std::size_t count) {
    Bytes out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>((i * 37 + 11) & 0xFF);
    out[0] = 0x00;
    if (count > 1) out[1] = 0xFF;
    if (count > 2) out[2] = 0x80;
    return out;
}

// Takes the conversion by value, so one base can serve many output types. File outputs made with
// the same `dir` share one path, so a result has to be read before the next conversion runs.
Conversion withOutput(Conversion c, std::uint32_t outputType, const TempDir& dir) {
    c.outputType = outputType;
    if (isFileType(outputType)) c.outputFile = dir.file("out.bin");
    return c;
}

TEST(PcmWorkedExamples, EightThousandSamplesAsWaveAndAiffc) {
    TempDir dir;
    const Bytes input = le16(fullRangeSignal(8000));
    for (const std::uint32_t type :
         {DCMP_OUT_WAVE_FILE, DCMP_OUT_WAVE_BUFFER, DCMP_OUT_AIFF_FILE, DCMP_OUT_AIFF_BUFFER}) {
        SCOPED_TRACE(type);
        const Converted out = convertWhole(withOutput(raw16(), type, dir), input);
        ASSERT_EQ(out.status, 0) << out.detail;
        const Bytes& b = out.bytes;
        if (DCMP_TYPE_FORMAT(type) == DCMP_FORMAT_WAVE) {
            ASSERT_EQ(b.size(), 16044u);
            // The RIFF size leaves out its own 8-byte chunk header: 16044 - 8 = 16036.
            EXPECT_EQ(getU32(&b[4]), 16036u);
            EXPECT_EQ(getU16(&b[22]), 1);
            EXPECT_EQ(getU32(&b[24]), 8000u);
            // Bytes per second: 8000 frames of 2 bytes. The fields around it give the channels,
            // the rate, the frame size and the bits per sample.
            EXPECT_EQ(getU32(&b[28]), 16000u);
            EXPECT_EQ(getU16(&b[32]), 2);
            EXPECT_EQ(getU16(&b[34]), 16);
            EXPECT_EQ(getU32(&b[40]), 16000u);
            EXPECT_EQ(Bytes(b.begin() + 44, b.end()), input);
        } else {
            ASSERT_EQ(b.size(), 16086u);
            EXPECT_EQ(getBe32(&b[4]), 16078u);
            EXPECT_EQ(getBe16(&b[32]), 1);
            // This field counts sample frames and equals the rate here only because the signal has
            // 8000 samples.
            EXPECT_EQ(getBe32(&b[34]), 8000u);
            EXPECT_EQ(getBe16(&b[38]), 16);
            // The rate as an 80-bit extended float. The exponent 0x400B less the bias 0x3FFF is
            // 12, and the mantissa starting 0xFA is 250 / 128 = 1.953125; 1.953125 * 4096 = 8000.
            const Bytes rate = {0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0};
            EXPECT_EQ(Bytes(b.begin() + 40, b.begin() + 50), rate);
            // The sound chunk's size also covers its two 4-byte fields, offset and block size, in
            // front of the samples: 16000 + 8.
            EXPECT_EQ(getBe32(&b[74]), 16008u);
            for (std::size_t i = 0; i < input.size(); i += 2) {
                ASSERT_EQ(b[86 + i], input[i + 1]) << i;
                ASSERT_EQ(b[86 + i + 1], input[i]) << i;
            }
        }
    }
}

TEST(PcmAiff, EightBitSamplesAreStoredSigned) {
    const Bytes unsignedSamples = {0x00, 0x7F, 0x80, 0xFF, 0x01};
    const Bytes signedSamples = {0x80, 0xFF, 0x00, 0x7F, 0x81};
    Conversion c = raw16(DCMP_OUT_AIFF_BUFFER);
    c.inputSampleBytes = 1;
    const Converted out = convertWhole(c, unsignedSamples);
    ASSERT_EQ(out.status, 0) << out.detail;
    // Five one-byte samples make an odd sound chunk, and the image ends right behind them without
    // a pad byte.
    ASSERT_EQ(out.bytes.size(), 86u + 5u);
    EXPECT_EQ(getBe16(&out.bytes[38]), 8);
    EXPECT_EQ(getBe32(&out.bytes[34]), 5u);
    EXPECT_EQ(Bytes(out.bytes.begin() + 86, out.bytes.end()), signedSamples);

    // 16-bit input keeps its top byte, stored signed.
    c.inputSampleBytes = 2;
    c.outputSampleBytes = 1;
    // In 16 bits these are 0x1234, 0xFFFF, 0x8000 and 0x7FFF. Both the input and the AIFF bytes
    // are signed, so the top bytes pass through without a change of sign bit.
    const Converted top = convertWhole(c, le16({0x1234, -1, -32768, 32767}));
    ASSERT_EQ(top.status, 0) << top.detail;
    EXPECT_EQ(Bytes(top.bytes.begin() + 86, top.bytes.end()), (Bytes{0x12, 0xFF, 0x80, 0x7F}));
}

TEST(PcmSampleSize, EveryCombinationOfSizesAndFormats) {
    TempDir dir;
    for (const std::uint16_t inBytes : {1, 2}) {
        // An odd count makes the one-byte outputs odd in length, so the exact size check below
        // would notice a pad byte.
        const Bytes input = inBytes == 2 ? le16(fullRangeSignal(1001)) : bytes8(1001);
        for (const std::uint16_t asked : {0, 1, 2}) {
            // A requested size of 0 means the input's own size, and the record must report the
            // size actually used.
            const std::uint16_t outBytes = asked != 0 ? asked : inBytes;
            for (const std::uint32_t type :
                 {DCMP_OUT_RAW_BUFFER, DCMP_OUT_WAVE_BUFFER, DCMP_OUT_AIFF_BUFFER, DCMP_OUT_WAVE_FILE,
                  DCMP_OUT_AIFF_FILE, DCMP_OUT_RAW_FILE}) {
                SCOPED_TRACE(testing::Message() << inBytes << " -> " << asked << " type " << type);
                Conversion c = withOutput(raw16(), type, dir);
                c.inputSampleBytes = inBytes;
                c.outputSampleBytes = asked;
                const Converted out = convertWhole(c, input);
                ASSERT_EQ(out.status, 0) << out.detail;
                EXPECT_EQ(out.outputSampleBytes, outBytes);
                const Bytes& b = out.bytes;
                const std::uint32_t sampleBytes = 1001u * outBytes;
                ASSERT_EQ(b.size(), headerLength(type) + sampleBytes);
                if (DCMP_TYPE_FORMAT(type) == DCMP_FORMAT_WAVE) {
                    EXPECT_EQ(getU32(&b[28]), 8000u * outBytes);
                    EXPECT_EQ(getU16(&b[32]), outBytes);
                    EXPECT_EQ(getU16(&b[34]), 8 * outBytes);
                    EXPECT_EQ(getU32(&b[40]), sampleBytes);
                } else if (DCMP_TYPE_FORMAT(type) == DCMP_FORMAT_AIFF) {
                    EXPECT_EQ(getBe32(&b[34]), 1001u);
                    EXPECT_EQ(getBe16(&b[38]), 8 * outBytes);
                    EXPECT_EQ(getBe32(&b[74]), 8 + sampleBytes);
                }
                // Undoing the output's byte order first lets one expected value serve raw, WAVE
                // and AIFF outputs alike.
                EXPECT_EQ(samplesOf(b, type, outBytes), resized(input, inBytes, outBytes));
            }
        }
    }
}

TEST(PcmProvisionalSizes, IncrementalBufferAndRoutineOutputKeepThem) {
    const Bytes input = le16(fullRangeSignal(500));
    // Pieces of 97 bytes in and 301 bytes out are both odd, so they cut 16-bit samples in two. The
    // 0 says that the raw input has no header.
    const Converted incremental = convertIncrementally(raw16(DCMP_OUT_WAVE_BUFFER), input, 0, 97, 301);
    const Converted routine = convertWhole(raw16(DCMP_OUT_WAVE_ROUTINE), input);
    for (const Converted* out : {&incremental, &routine}) {
        ASSERT_EQ(out->status, 0) << out->detail;
        ASSERT_EQ(out->bytes.size(), 44u + input.size());
        // The size fields keep what a total length of 0 would give, modulo 2^32: 0 - 8 here and 0
        // - 44 for the data chunk below. The samples behind them are complete all the same.
        EXPECT_EQ(getU32(&out->bytes[4]), 0xFFFFFFF8u);
        EXPECT_EQ(getU32(&out->bytes[40]), 0xFFFFFFD4u);
        EXPECT_EQ(Bytes(out->bytes.begin() + 44, out->bytes.end()), input);
    }
}

TEST(PcmRoundTrip, WaveToAiffcToWaveGivesTheSamplesBack) {
    TempDir dir;
    for (const std::uint16_t bits : {8, 16}) {
        for (const bool files : {false, true}) {
            SCOPED_TRACE(testing::Message() << bits << (files ? " files" : " buffers"));
            const Bytes samples = bits == 16 ? le16(fullRangeSignal(3000)) : bytes8(3000);
            WaveFormat format;
            format.bitsPerSample = bits;
            const Bytes wave = makeWave(format, samples);

            Conversion toAiff;
            toAiff.inputType = files ? DCMP_IN_WAVE_FILE : DCMP_IN_WAVE_BUFFER;
            toAiff.inputFile = dir.file("in.wav");
            toAiff = withOutput(toAiff, files ? DCMP_OUT_AIFF_FILE : DCMP_OUT_AIFF_BUFFER, dir);
            const Converted aiff = convertWhole(toAiff, wave);
            ASSERT_EQ(aiff.status, 0) << aiff.detail;

            Conversion back;
            back.inputType = files ? DCMP_IN_AIFF_FILE : DCMP_IN_AIFF_BUFFER;
            back.inputFile = dir.file("in.aif");
            back = withOutput(back, files ? DCMP_OUT_WAVE_FILE : DCMP_OUT_WAVE_BUFFER, dir);
            // The AIFF-C image just produced is the input here, so the library's reader is tested
            // against its own writer.
            const Converted again = convertWhole(back, aiff.bytes);
            ASSERT_EQ(again.status, 0) << again.detail;
            // Compares whole images, so the header must also match the one makeWave built, not
            // just the samples.
            EXPECT_EQ(again.bytes, wave);
        }
    }
}

TEST(PcmRoundTrip, SixteenToEightToSixteenKeepsTheTopByte) {
    const std::vector<std::int16_t> signal = fullRangeSignal(2000);
    Conversion down = raw16(DCMP_OUT_WAVE_BUFFER);
    down.outputSampleBytes = 1;
    const Converted eight = convertWhole(down, le16(signal));
    ASSERT_EQ(eight.status, 0) << eight.detail;

    Conversion up;
    up.inputType = DCMP_IN_WAVE_BUFFER;
    up.outputSampleBytes = 2;
    const Converted sixteen = convertWhole(up, eight.bytes);
    ASSERT_EQ(sixteen.status, 0) << sixteen.detail;
    std::vector<std::int16_t> topBytes;
    // Clearing the low byte keeps the sign: 0x1234 becomes 0x1200, and -1 becomes 0xFF00, which is
    // -256.
    for (const std::int16_t s : signal) topBytes.push_back(static_cast<std::int16_t>(s & 0xFF00));
    EXPECT_EQ(sixteen.bytes, le16(topBytes));  // raw output: no header

    // And 8 -> 16 -> 8 is the identity.
    Conversion back = up;
    back.outputSampleBytes = 1;
    // The 16-bit samples carry no header, so their size and rate must now come from the record,
    // where the WAVE image supplied them before.
    back.inputType = DCMP_IN_RAW_BUFFER;
    back.inputSampleBytes = 2;
    back.inputSampleRate = 8000;
    const Converted identity = convertWhole(back, sixteen.bytes);
    ASSERT_EQ(identity.status, 0);
    // Nothing is lost this time, because the low bytes being dropped are the zeros that widening
    // put in.
    EXPECT_EQ(identity.bytes, Bytes(eight.bytes.begin() + 44, eight.bytes.end()));
}

// A data chunk of 4k + 3 bytes: its last, partial sample frame is dropped.
TEST(PcmChannels, StereoStaysStereoInWholeSampleFrames) {
    TempDir dir;
    // 750 stereo frames of 4 bytes, 3000 bytes in all. The three bytes added next cannot complete
    // another frame.
    Bytes data = le16(fullRangeSignal(2 * 750));
    data.insert(data.end(), {0x11, 0x22, 0x33});
    WaveFormat format;
    format.channels = 2;
    const Bytes wave = makeWave(format, data);
    const Bytes whole(data.begin(), data.end() - 3);
    for (const std::uint32_t type : {DCMP_OUT_WAVE_FILE, DCMP_OUT_AIFF_FILE, DCMP_OUT_WAVE_BUFFER}) {
        for (const std::uint16_t outBytes : {1, 2}) {
            SCOPED_TRACE(testing::Message() << type << " " << outBytes);
            Conversion c;
            c.inputType = DCMP_IN_WAVE_BUFFER;
            c.outputSampleBytes = outBytes;
            const Converted out = convertWhole(withOutput(c, type, dir), wave);
            ASSERT_EQ(out.status, 0) << out.detail;
            const Bytes& b = out.bytes;
            // No pad: the 86-byte AIFF-C header is not a whole number of frames.
            ASSERT_EQ(b.size(), headerLength(type) + 750u * 2 * outBytes);
            if (DCMP_TYPE_FORMAT(type) == DCMP_FORMAT_WAVE) {
                EXPECT_EQ(getU16(&b[22]), 2);
                // The byte rate counts both channels: 32000 with 16-bit samples and 16000 with
                // 8-bit ones.
                EXPECT_EQ(getU32(&b[28]), 8000u * 2 * outBytes);
                EXPECT_EQ(getU16(&b[32]), 2 * outBytes);
            } else {
                EXPECT_EQ(getBe16(&b[32]), 2);
                // AIFF counts frames and not single samples, so two channels still give 750 and
                // not 1500.
                EXPECT_EQ(getBe32(&b[34]), 750u);
                EXPECT_EQ(getBe32(&b[74]), 8 + 750u * 2 * outBytes);
            }
            EXPECT_EQ(samplesOf(b, type, outBytes), resized(whole, 2, outBytes));
        }
    }
}

// Files larger than the 8192-byte file buffers, whose sample frames do not
// line up with them (6-byte frames; 16-bit samples after an 86-byte header;
// a headerless file of an odd size): frames split between two fills arrive
// whole, and only a trailing partial frame is dropped.
TEST(PcmFiles, FramesSplitAcrossFileBuffersArriveWhole) {
    TempDir dir;
    // 30000 bytes in frames of 6. A fill of 8192 bytes holds 1365 whole frames and 2 bytes over,
    // so the next frame straddles two fills.
    const Bytes threeChannels = le16(fullRangeSignal(3 * 5000));
    WaveFormat wave3;
    wave3.channels = 3;
    const Bytes mono = le16(fullRangeSignal(10000));
    Bytes bigEndian = mono;
    // The image builder is given samples already in file order, so the big-endian copy is made
    // here while `mono` stays as the expected result.
    for (std::size_t i = 0; i + 1 < bigEndian.size(); i += 2) std::swap(bigEndian[i], bigEndian[i + 1]);
    AiffFormat aiff;
    aiff.frames = 10000;
    Bytes oddRaw = mono;
    // Makes 20001 bytes. The last one is half a sample and must not appear in the output.
    oddRaw.push_back(0x5A);

    struct Case {
        const char* name;
        Bytes image;
        std::uint32_t inputType;
        Bytes samples;  // 16-bit little-endian, whole frames
    };
    const Case cases[] = {
        {"WAVE, three channels", makeWave(wave3, threeChannels), DCMP_IN_WAVE_FILE, threeChannels},
        {"AIFF-C", makeAiff(aiff, bigEndian), DCMP_IN_AIFF_FILE, mono},
        {"headerless, odd size", oddRaw, DCMP_IN_RAW_FILE, mono},
    };
    for (const Case& c : cases) {
        for (const std::uint16_t outBytes : {1, 2}) {
            SCOPED_TRACE(testing::Message() << c.name << " -> " << outBytes);
            Conversion conversion = raw16();
            conversion.inputType = c.inputType;
            // With a WAVE or AIFF header the size and rate are left at 0 for the header to supply;
            // the headerless file needs the values from raw16.
            if (c.inputType != DCMP_IN_RAW_FILE) conversion.inputSampleBytes = conversion.inputSampleRate = 0;
            conversion.inputFile = dir.file("in.bin");
            conversion.outputSampleBytes = outBytes;
            const Converted out = convertWhole(withOutput(conversion, DCMP_OUT_RAW_FILE, dir), c.image);
            ASSERT_EQ(out.status, 0) << out.detail;
            EXPECT_EQ(out.bytes, resized(c.samples, 2, outBytes));
        }
    }
}

TEST(PcmSetUp, RefusesWhatItCannotConvertExactly) {
    const Bytes samples = le16(fullRangeSignal(16));
    // Changes what the header claims while the sample bytes stay the same 32, so a refusal rests
    // on the header alone.
    auto waveWith = [&](std::uint16_t bits, std::uint32_t rate) {
        WaveFormat format;
        format.bitsPerSample = bits;
        format.sampleRate = rate;
        return makeWave(format, samples);
    };
    struct Case {
        const char* name;
        Bytes image;
        std::uint32_t outputRate;
        std::uint16_t recordSize;
        std::uint16_t outputBytes;
        std::uint16_t status;
        std::uint32_t detail;
    };
    // For a refused sample size the detail is that size in bytes, 24 / 8 = 3; for a differing
    // output rate it is the input's rate. Naming the input's own rate is no conversion and passes,
    // and so does 12000 Hz when no output rate is asked for.
    const Case cases[] = {
        {"another output rate", waveWith(16, 8000), 11025, DCMP_RECORD_SIZE, 0, DCMP_E_RATE_MISMATCH, 8000},
        {"the input's own rate", waveWith(16, 8000), 8000, DCMP_RECORD_SIZE, 0, 0, 0},
        {"an unlisted input rate is kept", waveWith(16, 12000), 0, DCMP_RECORD_SIZE, 0, 0, 0},
        {"24-bit samples", waveWith(24, 8000), 0, DCMP_RECORD_SIZE, 0, DCMP_E_INPUT_SAMPLE_BYTES, 3},
        {"32-bit samples", waveWith(32, 8000), 0, DCMP_RECORD_SIZE, 0, DCMP_E_INPUT_SAMPLE_BYTES, 4},
        {"rate 0", waveWith(16, 0), 0, DCMP_RECORD_SIZE, 0, DCMP_E_INPUT_RATE, 0},
        {"old record, output size 3", waveWith(16, 8000), 0, DCMP_RECORD_SIZE_V1, 3, DCMP_E_OUTPUT_SAMPLE_BYTES, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> output(1024);
        DcmpParamBlock record = makeRecord();
        record.recordSize = c.recordSize;
        record.inputType = DCMP_IN_WAVE_BUFFER;
        record.inputSource = addressOf(c.image.data());
        record.inputLength = static_cast<std::uint32_t>(c.image.size());
        record.outputType = DCMP_OUT_WAVE_BUFFER;
        record.outputTarget = addressOf(output.data());
        record.outputCapacity = static_cast<std::uint32_t>(output.size());
        record.outputSampleRate = c.outputRate;
        record.outputSampleBytes = c.outputBytes;
        const long blocks = platform::liveBlocks();
        EXPECT_EQ(dcmpZorvikDecompress(&record), c.status);
        EXPECT_EQ(record.detail, c.detail);
        EXPECT_EQ(record.instance, 0u);
        // Holds for refusals and successes alike: a one-call conversion must give back each block
        // it took and leave no instance in the record.
        EXPECT_EQ(platform::liveBlocks(), blocks);
        if (c.status == 0) {
            // Offset 24 is the rate field in both images, so this also shows that 12000 Hz is
            // carried over unchanged.
            EXPECT_EQ(getU32(&output[24]), getU32(&c.image[24]));
            EXPECT_EQ(Bytes(output.begin() + 44, output.begin() + 44 + 32), samples);
        }
    }
}

// The notify routine asks for a lost frame at the start; set-up has taken
// every decoder control as the record holds it.
std::vector<std::uint32_t> g_events;
// Sets the lost-frame flag at each event it receives, before any sample is converted. The events
// go into a global list, which has to be cleared before a run.
std::uint16_t DCMP_STDCALL loseFramesAndLog(std::uint32_t, std::uint32_t event, DcmpParamBlock* record) {
    g_events.push_back(event);
    dcmpIndicateLostFrame(record, 1);
    return 0;
}

TEST(PcmControls, DecoderControlsAndLostFramesChangeNothing) {
    const Bytes input = le16(fullRangeSignal(4000));
    // The record stores just the address, so the mapping must live until the conversion has
    // returned.
    DcmpPitchMapping mapping{};
    mapping.targetMeanPitch = 150.0f;
    std::vector<std::uint8_t> output(1u << 16);
    DcmpParamBlock record = memoryToMemory(input, output);
    // These controls are set far from their neutral values, so samples that come out unchanged
    // show that PCM input bypasses them.
    record.timeScale = 9.0f;
    record.pitchShift = 40.0f;
    record.monotoneSwitch = 1;
    record.monotonePitch = 5.0f;
    record.pitchMapping = addressOf(&mapping);
    record.notifyRoutine = reinterpret_cast<DcmpAddress>(&loseFramesAndLog);
    g_events.clear();
    ASSERT_EQ(dcmpZorvikDecompress(&record), 0) << record.detail;
    ASSERT_EQ(record.outputCount, input.size());
    EXPECT_EQ(Bytes(output.begin(), output.begin() + record.outputCount), input);
    // The list must match exactly: a frame event between start and end would fail, although a lost
    // frame was asked for.
    EXPECT_EQ(g_events, (std::vector<std::uint32_t>{DCMP_EVENT_CONVERT_START, DCMP_EVENT_CONVERT_END}));
}

// The single echo of 45 ms: y = 0.99 x + 0.76 x[-360], on the samples in
// memory, continued across the buffers of an incremental conversion, and
// never over the header in front of them.
TEST(PcmEcho, AppliesToMemoryOutputAcrossBuffers) {
    std::vector<std::int16_t> impulse(1000, 0);
    // Expected by hand: 9900 at 10 and its echo of 7600 at 370, then -19800 at 700. The last echo
    // would fall at 1060, beyond the 1000 samples, and is lost because the output keeps the
    // input's length.
    impulse[10] = 10000;
    impulse[700] = -20000;
    const Bytes input = le16(impulse);
    for (const std::uint16_t outBytes : {2, 1}) {
        SCOPED_TRACE(outBytes);
        DcmpParamBlock record = makeRecord();
        record.inputType = DCMP_IN_RAW_BUFFER;
        record.inputSource = addressOf(input.data());
        record.inputLength = static_cast<std::uint32_t>(input.size());
        record.inputSampleBytes = 2;
        record.inputSampleRate = 8000;
        record.outputType = DCMP_OUT_WAVE_BUFFER;
        record.outputSampleBytes = outBytes;
        // Smaller than the delay in both sizes: 300 bytes hold 150 samples of 16 bits or 300 of 8
        // bits, against 360. An echo therefore has to come from samples of an earlier buffer.
        Bytes buffer(300);
        record.outputTarget = addressOf(buffer.data());
        record.outputCapacity = static_cast<std::uint32_t>(buffer.size());
        ASSERT_EQ(dcmpQelInit(&record), 0) << record.detail;
        ASSERT_EQ(dcmpSetVoiceEffects(&record, 3), 0);
        Bytes collected;
        std::uint32_t keep = record.outputCount;  // the header
        // A bound instead of an endless loop. The longer output of 2044 bytes needs about seven
        // full buffers and one empty pass.
        for (int pass = 0; pass < 100; ++pass) {
            // Tells the library how much of the buffer is already taken. In the first pass that is
            // the header from set-up, so samples go in behind it; later passes start at 0.
            record.outputCount = keep;
            ASSERT_EQ(dcmpQelConvert(&record), 0) << record.detail;
            // A pass that adds nothing means the input is used up.
            if (record.outputCount == keep) break;
            collected.insert(collected.end(), buffer.begin(), buffer.begin() + record.outputCount);
            keep = 0;
            // Clearing the buffer keeps samples of the last pass from being mistaken for new
            // output.
            buffer.assign(buffer.size(), 0);
        }
        record.outputCount = 0;
        ASSERT_EQ(dcmpQelFree(&record), 0);
        ASSERT_EQ(collected.size(), 44u + impulse.size() * outBytes);
        EXPECT_EQ(std::string(collected.begin(), collected.begin() + 4), "RIFF");
        EXPECT_EQ(getU32(&collected[40]), 0xFFFFFFD4u);
        const Bytes samples(collected.begin() + 44, collected.end());
        if (outBytes == 1) {
            // 8-bit samples are echoed as the 16-bit values they stand for.
            const Bytes dry = resized(input, 2, 1);
            Bytes expected8(dry.size());
            for (std::size_t n = 0; n < dry.size(); ++n) {
                auto value = [&](std::size_t i) { return (int(dry[i]) - 128) * 256.0; };
                const double y = std::trunc(0.99 * value(n) + (n >= 360 ? 0.76 * value(n - 360) : 0.0));
                // The first impulse, 10000, has the top byte 39 and is dry byte 167. It stands for
                // 9984, becomes 9884 after the gain, and is shifted to 38, which gives 166.
                expected8[n] = static_cast<std::uint8_t>((static_cast<int>(y) >> 8) + 128);
            }
            EXPECT_EQ(samples, expected8);
            continue;
        }
        std::vector<std::int16_t> expected(impulse.size(), 0);
        for (std::size_t n = 0; n < impulse.size(); ++n) {
            const double delayed = n >= 360 ? impulse[n - 360] : 0.0;
            // No limiting is needed, because no impulse falls on an echo and the largest magnitude
            // is 19800.
            expected[n] = static_cast<std::int16_t>(std::trunc(0.99 * impulse[n] + 0.76 * delayed));
        }
        EXPECT_EQ(samples, le16(expected));
    }
}

// Pieces that split samples and frames, handed again when not consumed:
// the output is that of the whole job, also for AIFF input whose bytes are
// reordered as they are consumed.
TEST(PcmIncremental, PiecesGiveTheWholeJobOutput) {
    struct Case {
        const char* name;
        Bytes image;
        std::uint32_t inputType;
        // Length of the image's header, passed separately from the piece sizes to the incremental
        // helper.
        std::size_t header;
    };
    AiffFormat aiff16;
    aiff16.frames = 1500;
    AiffFormat aiff8;
    aiff8.frames = 1500;
    aiff8.bitsPerSample = 8;
    WaveFormat stereo;
    stereo.channels = 2;
    // Built by a lambda called on the spot, so the swapped samples can be const.
    const Bytes bigEndian = [] {
        Bytes b = le16(fullRangeSignal(1500));
        for (std::size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
        return b;
    }();
    const Case cases[] = {
        {"AIFF-C 16-bit", makeAiff(aiff16, bigEndian), DCMP_IN_AIFF_BUFFER, 86},
        {"AIFF 8-bit", makeAiff(aiff8, bytes8(1500)), DCMP_IN_AIFF_BUFFER, 86},
        {"WAVE stereo", makeWave(stereo, le16(fullRangeSignal(3000))), DCMP_IN_WAVE_BUFFER, 44},
    };
    for (const Case& c : cases) {
        for (const std::uint16_t outBytes : {1, 2}) {
            SCOPED_TRACE(testing::Message() << c.name << " -> " << outBytes);
            Conversion conversion;
            conversion.inputType = c.inputType;
            conversion.outputSampleBytes = outBytes;
            const Converted whole = convertWhole(conversion, c.image);
            ASSERT_EQ(whole.status, 0) << whole.detail;
            // Two empty outputs would compare equal, so the reference must contain something.
            ASSERT_FALSE(whole.bytes.empty());
            // Small input pieces run out first; large ones leave bytes behind a full output.
            for (const auto& [inputPiece, outputPiece] : {std::pair<std::size_t, std::size_t>{7, 33}, {1001, 33}}) {
                const Converted pieces =
                    convertIncrementally(conversion, c.image, c.header, inputPiece, outputPiece);
                ASSERT_EQ(pieces.status, 0) << pieces.detail;
                EXPECT_EQ(pieces.bytes, whole.bytes) << inputPiece << " / " << outputPiece;
            }
        }
    }
}

// Sizes that promise more (or less) than the bytes hold, and images cut
// short: a clear status or the samples that are really there, never a read
// outside the image (the input vectors have exactly the image's size).
TEST(PcmHostile, HeadersNeverLeadOutsideTheBytesGiven) {
    TempDir dir;
    const Bytes samples = le16(fullRangeSignal(20));
    const Bytes wave = makeWave({}, samples);
    AiffFormat aiffFormat;
    aiffFormat.frames = 20;
    Bytes bigEndian = samples;
    for (std::size_t i = 0; i + 1 < bigEndian.size(); i += 2) std::swap(bigEndian[i], bigEndian[i + 1]);
    const Bytes aiff = makeAiff(aiffFormat, bigEndian);
    // The form header and the version chunk take 12 bytes each, so COMM starts at 24. Its 8-byte
    // header and 38 bytes of fields put SSND at 70, and the samples start 16 bytes later, at 86.
    const std::size_t comm = 24, ssnd = 12 + 12 + 8 + 38;  // chunk offsets in the AIFF-C image

    // The patch helpers take the image by value, so `wave` and `aiff` stay intact for the other
    // rows. The patched field must lie inside the image.
    auto patchLe = [](Bytes image, std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) image[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        return image;
    };
    auto patchBe = [](Bytes image, std::size_t at, std::uint32_t value) {
        // The highest byte goes first: shifts of 24, 16, 8 and 0.
        for (int i = 0; i < 4; ++i) image[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
        return image;
    };
    auto patchLe16 = [](Bytes image, std::size_t at, std::uint16_t value) {
        image[at] = static_cast<std::uint8_t>(value & 0xFF);
        image[at + 1] = static_cast<std::uint8_t>(value >> 8);
        return image;
    };
    // Makes a vector of exactly `size` bytes, so the bytes cut off are really absent and not just
    // undeclared. `size` must not exceed the image.
    auto cut = [](const Bytes& image, std::size_t size) { return Bytes(image.begin(), image.begin() + size); };
    WaveFormat manyChannels;
    manyChannels.channels = 5000;  // 10000-byte frames: larger than the file output's staging buffer

    struct Case {
        const char* name;
        Bytes image;
        std::uint32_t inputType;
        std::uint32_t outputType;
        std::uint16_t status;
        // Counts whole samples of those present: a data size of 7 gives 6 bytes, 11 bytes behind
        // the WAVE header give 10, and 5 behind the AIFF-C header give 4. It is not looked at when
        // a refusal is expected.
        std::size_t outputBytes;  // bytes of samples
        bool memoryOnly = false;  // a file input's 8192-byte buffer never holds the frame
    };
    const std::uint32_t wav = DCMP_IN_WAVE_BUFFER, aif = DCMP_IN_AIFF_BUFFER, raw = DCMP_OUT_RAW_BUFFER;
    // 40 bytes of samples are present, so a size of ~0 gives 40 and not more. A size of 0 differs
    // by format: the WAVE data chunk then yields nothing, while SSND size 0 still yields 40. With
    // 5000 channels the 40 bytes fill no frame of 10000 bytes, which is an empty success.
    const Case cases[] = {
        {"RIFF size 0", patchLe(wave, 4, 0), wav, raw, 0, 40},
        {"RIFF size ~0", patchLe(wave, 4, 0xFFFFFFFF), wav, raw, 0, 40},
        {"data size 0", patchLe(wave, 40, 0), wav, raw, 0, 0},
        {"data size ~0", patchLe(wave, 40, 0xFFFFFFFF), wav, raw, 0, 40},
        {"data size odd", patchLe(wave, 40, 7), wav, raw, 0, 6},
        {"fmt size ~0", patchLe(wave, 16, 0xFFFFFFFF), wav, raw, DCMP_E_WAVE_FORM, 0},
        {"fmt size 0", patchLe(wave, 16, 0), wav, raw, DCMP_E_WAVE_FMT_SIZE, 0},
        {"no channels", patchLe16(wave, 22, 0), wav, raw, DCMP_E_WAVE_FMT_SIZE, 0},
        {"4-bit samples", patchLe16(wave, 34, 4), wav, raw, DCMP_E_WAVE_FMT_SIZE, 0},
        {"cut in the form type", cut(wave, 10), wav, raw, DCMP_E_WAVE_FORM, 0},
        {"cut in fmt", cut(wave, 30), wav, raw, DCMP_E_WAVE_FMT_SIZE, 0},
        {"cut in the data header", cut(wave, 42), wav, raw, DCMP_E_WAVE_FORM, 0},
        {"cut after the data header", cut(wave, 44), wav, raw, 0, 0},
        {"cut inside a sample", cut(wave, 44 + 11), wav, raw, 0, 10},
        {"frames larger than the input", makeWave(manyChannels, samples), wav, raw, 0, 0},
        {"frames larger than the staging buffer", makeWave(manyChannels, Bytes(10000, 1)), wav,
         DCMP_OUT_RAW_FILE, DCMP_E_FRAME, 0, true},
        {"FORM size ~0", patchBe(aiff, 4, 0xFFFFFFFF), aif, raw, 0, 40},
        {"COMM frames 0", patchBe(aiff, comm + 10, 0), aif, raw, 0, 0},
        {"COMM frames ~0", patchBe(aiff, comm + 10, 0xFFFFFFFF), aif, raw, 0, 40},
        {"COMM size ~0", patchBe(aiff, comm + 4, 0xFFFFFFFF), aif, raw, DCMP_E_AIFF_HEADER, 0},
        {"SSND size 0", patchBe(aiff, ssnd + 4, 0), aif, raw, 0, 40},
        {"SSND size ~0", patchBe(aiff, ssnd + 4, 0xFFFFFFFF), aif, raw, 0, 40},
        {"AIFF cut in COMM", cut(aiff, comm + 12), aif, raw, DCMP_E_AIFF_HEADER, 0},
        {"AIFF cut in the SSND fields", cut(aiff, ssnd + 12), aif, raw, DCMP_E_AIFF_HEADER, 0},
        {"AIFF cut inside a sample", cut(aiff, ssnd + 16 + 5), aif, raw, 0, 4},
    };
    for (const bool file : {false, true}) {
        for (const Case& c : cases) {
            if (file && c.memoryOnly) continue;
            SCOPED_TRACE(testing::Message() << c.name << (file ? " (file)" : " (memory)"));
            Conversion conversion;
            conversion.inputType = c.inputType;
            if (file) {
                // Replaces the medium in bits 8 to 15 and keeps the rest of the code, so the same
                // image is read as the same format from a file.
                conversion.inputType = (c.inputType & ~0xFF00u) | (DCMP_MEDIUM_FILE << 8);
                conversion.inputFile = dir.file("hostile.in");
            }
            conversion.outputType = c.outputType;
            if (isFileType(c.outputType)) conversion.outputFile = dir.file("hostile.out");
            const long blocks = platform::liveBlocks();
            const Converted out = convertWhole(conversion, c.image);
            EXPECT_EQ(out.status, c.status) << out.detail;
            // Must hold after refusals too, including those that come once the header has been
            // partly read.
            EXPECT_EQ(platform::liveBlocks(), blocks);
            if (c.status == 0) {
                // What comes out must be the beginning of the original samples. The little-endian
                // list serves the AIFF rows too, because raw output undoes their byte order.
                EXPECT_EQ(out.bytes, Bytes(samples.begin(), samples.begin() + std::ptrdiff_t(c.outputBytes)));
            }
        }
    }
}

}  // namespace
}  // namespace zorvik::test
