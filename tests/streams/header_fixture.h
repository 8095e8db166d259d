// A minimal instance for the header writers: an output stream over a local
// buffer and an input stream that supplies channels, sample size and block
// alignment. Nothing else of the instance is used by the writers.
#pragma once

#include <cstdint>
#include <vector>

#include "instance/instance.h"
#include "support/record.h"

namespace zorvik::test {

struct HeaderWriterFixture {
    DcmpParamBlock record = makeRecord();
    Instance instance{};
    OutputStream output{};
    InputStream input{};
    std::vector<std::uint8_t> buffer;

    explicit HeaderWriterFixture(std::uint32_t capacity = 256, std::uint16_t sampleBytes = 2)
        : buffer(capacity, 0xEE) {
        instance.streams.tag = kInstanceTag;
        instance.streams.facts = &instance.core.stream;
        instance.streams.outputStream = &output;
        instance.streams.inputStream = &input;
        instance.core.stream.outputSampleRate = 8000;
        instance.core.stream.bytesPerSample = sampleBytes;
        output.tag = kOutputStreamTag;
        output.data = buffer.data();
        output.capacity = capacity;
        input.tag = kInputStreamTag;
        input.channels = 1;
        input.sampleBytes = sampleBytes;
        input.blockAlign = sampleBytes;
        record.instance = addressOf(&instance);
    }
    HeaderWriterFixture(const HeaderWriterFixture&) = delete;
    HeaderWriterFixture& operator=(const HeaderWriterFixture&) = delete;
};

}  // namespace zorvik::test
