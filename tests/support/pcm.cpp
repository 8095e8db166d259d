/*
 * Runs conversions through the library's C interface: a parameter record is filled from a
 * Conversion, and the bytes produced are gathered into a Converted. Both drivers start from
 * recordFor and then bind the addresses of their input and output; one makes a single
 * dcmpZorvikDecompress call, the other loops over dcmpQelConvert between init and free. Output
 * handed to a routine reaches the result through a thread-local pointer that convertWhole sets
 * before its call and clears after it. The remaining functions make sample data and turn it into
 * little-endian bytes.
 */
#include "support/pcm.h"

#include <algorithm>

#include "support/record.h"

namespace zorvik::test {
namespace {

bool isFile(std::uint32_t type) { return DCMP_TYPE_MEDIUM(type) == DCMP_MEDIUM_FILE; }
bool isRoutine(std::uint32_t type) { return DCMP_TYPE_MEDIUM(type) == DCMP_MEDIUM_ROUTINE; }

// Where collect appends. It is null outside a whole job with routine output, and being per thread
// it keeps conversions on different threads apart.
thread_local Bytes* t_collected = nullptr;

// Commands other than open and write add nothing and still answer 0, so they do not disturb the
// job.
std::uint16_t DCMP_STDCALL collect(std::uint32_t, std::uint32_t command, DcmpRoutineBlock* block) {
    if ((command == DCMP_ROUTINE_OPEN || command == DCMP_ROUTINE_WRITE) && t_collected != nullptr) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(block->data);
        t_collected->insert(t_collected->end(), p, p + block->count);
        if (command == DCMP_ROUTINE_OPEN) block->count = 0;  // the header is taken
    }
    return 0;
}

// Source, target, length and capacity stay as makeRecord leaves them; the caller must set them
// before the record is used.
DcmpParamBlock recordFor(const Conversion& c) {
    DcmpParamBlock record = makeRecord();
    record.inputType = c.inputType;
    record.inputSampleBytes = c.inputSampleBytes;
    record.inputSampleRate = c.inputSampleRate;
    record.outputType = c.outputType;
    record.outputSampleBytes = c.outputSampleBytes;
    record.outputSampleRate = c.outputSampleRate;
    record.synthesisMethod = c.method;
    return record;
}

}  // namespace

Conversion raw16(std::uint32_t outputType) {
    Conversion c;
    c.inputSampleBytes = 2;
    c.inputSampleRate = 8000;
    c.outputType = outputType;
    return c;
}

Converted convertWhole(const Conversion& c, const Bytes& input) {
    DcmpParamBlock record = recordFor(c);
    // An input of exactly its own size, so that a read past it is caught.
    Bytes source(input);
    // The record holds bare addresses, so the name strings in `c` and the local buffers have to
    // outlive the library call.
    if (isFile(c.inputType)) {
        writeFileBytes(c.inputFile, input);
        record.inputSource = addressOf(c.inputFile.c_str());
    } else {
        record.inputSource = addressOf(source.data());
        record.inputLength = static_cast<std::uint32_t>(source.size());
    }
    // File and routine output need no memory buffer, hence the size of zero for them.
    Bytes output(isFile(c.outputType) || isRoutine(c.outputType) ? 0 : c.capacity);
    Converted result;
    if (isFile(c.outputType)) {
        record.outputTarget = addressOf(c.outputFile.c_str());
    } else if (isRoutine(c.outputType)) {
        record.outputTarget = reinterpret_cast<DcmpAddress>(&collect);
        t_collected = &result.bytes;
    } else {
        record.outputTarget = addressOf(output.data());
        record.outputCapacity = c.capacity;
    }
    result.status = dcmpZorvikDecompress(&record);
    result.detail = record.detail;
    result.outputSampleBytes = record.outputSampleBytes;
    // Cleared before returning, because the pointer refers to a local result and would dangle
    // afterwards.
    t_collected = nullptr;
    if (isFile(c.outputType)) {
        // After a failed job the output file is not read, so `bytes` stays empty even if a partial
        // file exists.
        if (result.status == 0) result.bytes = readFileBytes(c.outputFile);
    } else if (!isRoutine(c.outputType)) {
        // Cuts the buffer to what was reported. The minimum keeps a count above the capacity from
        // growing it with zeros: a count of 120 in a buffer of 100 gives 100 bytes. This also runs
        // after a failure, so partial memory output is kept.
        output.resize(std::min<std::size_t>(record.outputCount, output.size()));
        result.bytes = std::move(output);
    }
    return result;
}

// Slides a window over the input. Each round converts the window, collects the output, drops the
// consumed bytes and appends the next piece. Once the input is used up, rounds go on with the
// leftover bytes until a call adds no output, which drains what the library still holds.
Converted convertIncrementally(const Conversion& c, const Bytes& input, std::size_t headerBytes,
                               std::size_t inputPiece, std::size_t outputPiece) {
    DcmpParamBlock record = recordFor(c);
    Converted result;
    // With 44 header bytes, pieces of 100 and an input of 1000, the first window is 144 bytes; a
    // shorter input is taken whole.
    std::size_t fed = std::min(input.size(), headerBytes + inputPiece);
    Bytes window(input.begin(), input.begin() + std::ptrdiff_t(fed));
    Bytes out(outputPiece);
    record.inputSource = addressOf(window.data());
    record.inputLength = static_cast<std::uint32_t>(window.size());
    record.outputTarget = addressOf(out.data());
    record.outputCapacity = static_cast<std::uint32_t>(out.size());
    if ((result.status = dcmpQelInit(&record)) != 0) {
        result.detail = record.detail;
        // A failed init may or may not leave an instance behind; a zero handle means there is
        // nothing to free.
        if (record.instance != 0) dcmpQelFree(&record);
        return result;
    }
    // Init may have placed a header in the first output buffer.
    std::uint32_t keep = record.outputCount;
    // The bound turns a conversion that never finishes into an end of the loop instead of a hung
    // test.
    for (int guard = 0; guard < 1000000; ++guard) {
        record.outputTarget = addressOf(out.data());
        // The count goes in as the bytes already in the buffer and comes out as the total. On the
        // first round `keep` covers what init wrote, so those bytes are collected with the first
        // output; later rounds start from 0.
        record.outputCount = keep;
        record.inputSource = addressOf(window.data());
        record.inputLength = static_cast<std::uint32_t>(window.size());
        if ((result.status = dcmpQelConvert(&record)) != 0) break;
        result.bytes.insert(result.bytes.end(), out.begin(), out.begin() + record.outputCount);
        const bool moreInput = fed < input.size();
        // A round without new output ends the job only when no input is left; before that it may
        // just mean that the library needs more bytes.
        if (record.outputCount == keep && !moreInput) break;
        keep = 0;
        // If 90 of 100 bytes were consumed, the next window is the last 10 followed by the new
        // piece.
        Bytes next(window.begin() + record.inputPosition, window.end());
        const std::size_t add = std::min(inputPiece, input.size() - fed);
        next.insert(next.end(), input.begin() + std::ptrdiff_t(fed), input.begin() + std::ptrdiff_t(fed + add));
        fed += add;
        window = std::move(next);
        // The position counts from the start of the window, which now begins at the first
        // unconsumed byte.
        record.inputPosition = 0;
        out.assign(outputPiece, 0);
    }
    // Read before the free call, which works on the same record.
    result.detail = record.detail;
    record.outputTarget = addressOf(out.data());
    record.outputCount = 0;
    const std::uint16_t freed = dcmpQelFree(&record);
    // An error from the conversion takes precedence; the status of the free call shows only after
    // a successful run.
    if (result.status == 0) result.status = freed;
    return result;
}

Bytes le16(const std::vector<std::int16_t>& samples) {
    Bytes bytes;
    bytes.reserve(2 * samples.size());
    for (const std::int16_t s : samples) {
        // Going through the unsigned type gives the two's complement bits: -2 becomes 0xFFFE and
        // is stored as FE FF.
        const auto u = static_cast<std::uint16_t>(s);
        bytes.push_back(static_cast<std::uint8_t>(u & 0xFFu));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return bytes;
}

std::vector<std::int16_t> fullRangeSignal(std::size_t count) {
    std::vector<std::int16_t> samples(count);
    std::uint32_t state = 0x2545F491u;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        // The upper half of the state is used because the low bits of a generator modulo 2^32
        // repeat after short periods.
        samples[i] = static_cast<std::int16_t>(state >> 16);
    }
    // These overwrite the first samples, as many as `count` allows. Values such as 0x1234 and
    // 0x00FF have unequal bytes, so a swapped byte order shows up.
    const std::int16_t extremes[] = {-32768, 32767, 0, -1, 0x1234, 0x00FF, -256};
    for (std::size_t i = 0; i < std::size(extremes) && i < count; ++i) samples[i] = extremes[i];
    return samples;
}

}  // namespace zorvik::test
