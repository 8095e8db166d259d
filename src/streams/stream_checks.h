// Tag checks shared by the handlers: the instance (155), the output stream
// (156) and the input stream (157), each storing the tag found as detail.
#pragma once

#include <cstdint>

#include "record/record.h"
#include "instance/instance.h"
#include "streams/stream.h"

namespace zorvik {

inline std::uint16_t checkInstance(DcmpParamBlock* record, Instance*& instance) {
    instance = ZV_RECORD_HAS(record, instance) ? instanceOf(record) : nullptr;
    if (instance == nullptr) return fail(record, DCMP_E_INSTANCE_TAG, 0);
    if (instance->tag != kInstanceTag) return fail(record, DCMP_E_INSTANCE_TAG, instance->tag);
    return DCMP_OK;
}

inline std::uint16_t checkInputStream(DcmpParamBlock* record, const Instance* instance) {
    const InputStream* stream = instance->inputStream;
    const std::uint32_t tag = stream != nullptr ? stream->tag : 0;
    if (tag != kInputStreamTag) return fail(record, DCMP_E_INPUT_TAG, tag);
    return DCMP_OK;
}

inline std::uint16_t checkOutputStream(DcmpParamBlock* record, const Instance* instance) {
    const std::uint32_t tag = outputTagOf(instance);
    if (tag != kOutputStreamTag) return fail(record, DCMP_E_OUTPUT_TAG, tag);
    return DCMP_OK;
}

}  // namespace zorvik
