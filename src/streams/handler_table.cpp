// The accepted stream type codes and the handler that serves each one.
#include "streams/handlers.h"

namespace zorvik {

// The whole code is matched, not its format and medium apart, so a pairing that is not listed gets
// nullptr even if both halves occur in other codes. File, memory and stream-buffer input share one
// handler; the two routine codes have their own.
StreamHandler chooseInputHandler(std::uint32_t inputType) {
    switch (inputType) {
    case DCMP_IN_WAVE_FILE:
    case DCMP_IN_WAVE_FILE_COMPRESSED:
    case DCMP_IN_WAVE_BUFFER:
    case DCMP_IN_WAVE_BUFFER_COMPRESSED:
    case DCMP_IN_RAW_FILE:
    case DCMP_IN_CONTAINER_FILE:
    case DCMP_IN_RAW_BUFFER:
    case DCMP_IN_CONTAINER_BUFFER:
    case DCMP_IN_STREAM_BUFFERS:
    case DCMP_IN_AIFF_FILE:
    case DCMP_IN_AIFF_BUFFER:
        return streamInputHandler;
    case DCMP_IN_WAVE_ROUTINE:
    case DCMP_IN_CONTAINER_ROUTINE:
        return routineInputHandler;
    default:
        return nullptr;
    }
}

// Compressed and plain types are not told apart here, as no compressed output code is listed. Both
// device codes share a handler.
StreamHandler chooseOutputHandler(std::uint32_t outputType) {
    switch (outputType) {
    case DCMP_OUT_DEVICE:
    case DCMP_OUT_DEVICE_WAVE:
        return deviceOutputHandler;
    case DCMP_OUT_WAVE_FILE:
    case DCMP_OUT_WAVE_BUFFER:
    case DCMP_OUT_RAW_FILE:
    case DCMP_OUT_RAW_BUFFER:
    case DCMP_OUT_AIFF_FILE:
    case DCMP_OUT_AIFF_BUFFER:
        return streamOutputHandler;
    case DCMP_OUT_WAVE_ROUTINE:
    case DCMP_OUT_RAW_ROUTINE:
        return routineOutputHandler;
    default:
        return nullptr;
    }
}

}  // namespace zorvik
