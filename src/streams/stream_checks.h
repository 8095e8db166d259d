// Tag checks shared by the handlers: the instance (155), the output stream
// (156) and the input stream (157), each storing the tag found as detail.
#pragma once

#include <cstdint>

#include "record/record.h"
#include "streams/stream_set.h"
#include "streams/stream.h"

namespace zorvik {

inline std::uint16_t checkInstance(DcmpParamBlock* record, StreamSet*& streams) {
    streams = ZV_RECORD_HAS(record, instance) ? streamsOf(record) : nullptr;
    if (streams == nullptr) return fail(record, DCMP_E_INSTANCE_TAG, 0);
    if (streams->tag != kInstanceTag) return fail(record, DCMP_E_INSTANCE_TAG, streams->tag);
    return DCMP_OK;
}

inline std::uint16_t checkInputStream(DcmpParamBlock* record, const StreamSet* streams) {
    const InputStream* stream = streams->inputStream;
    const std::uint32_t tag = stream != nullptr ? stream->tag : 0;
    if (tag != kInputStreamTag) return fail(record, DCMP_E_INPUT_TAG, tag);
    return DCMP_OK;
}

inline std::uint16_t checkOutputStream(DcmpParamBlock* record, const StreamSet* streams) {
    const std::uint32_t tag = outputTagOf(streams);
    if (tag != kOutputStreamTag) return fail(record, DCMP_E_OUTPUT_TAG, tag);
    return DCMP_OK;
}

}  // namespace zorvik
