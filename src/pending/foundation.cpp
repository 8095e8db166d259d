// Stand-ins for functions that other branches provide. Each refuses its work
// with a failure status; none of them pretends to work. Deleted on merge.
#include "api/record.h"
#include "instance/core.h"
#include "streams/aiffio.h"
#include "streams/handlers.h"
#include "streams/qelio.h"
#include "streams/waveio.h"

namespace zorvik {

// The command goes unread, so every request ends in the same input-type status, with the record's
// own inputType passed to fail.
std::uint16_t routineInputHandler(DcmpParamBlock* record, std::uint16_t /*command*/) {
    return fail(record, DCMP_E_INPUT_TYPE, record->inputType);
}

std::uint16_t routineOutputHandler(DcmpParamBlock* record, std::uint16_t /*command*/) {
    return fail(record, DCMP_E_OUTPUT_TYPE, record->outputType);
}

// Unlike routineOutputHandler this one looks at the command: 40 succeeds without touching the
// record, and any other value is refused as an output type.
std::uint16_t deviceOutputHandler(DcmpParamBlock* record, std::uint16_t command) {
    if (command == 40) return DCMP_OK;  // nothing was opened
    return fail(record, DCMP_E_OUTPUT_TYPE, record->outputType);
}

// Neither the header bytes nor their length are read and the StreamFormat keeps what the caller
// put in it, so check the status before using the format.
std::uint16_t readWaveHeader(DcmpParamBlock* record, const std::uint8_t*, std::uint32_t, StreamFormat&) {
    return fail(record, DCMP_E_INPUT_TYPE, record->inputType);
}

std::uint16_t writeWaveHeader(DcmpParamBlock* record, std::uint32_t) {
    return fail(record, DCMP_E_OUTPUT_TYPE, record->outputType);
}

std::uint16_t readAiffHeader(DcmpParamBlock* record, const std::uint8_t*, std::uint32_t, StreamFormat&) {
    return fail(record, DCMP_E_INPUT_TYPE, record->inputType);
}

std::uint16_t writeAiffHeader(DcmpParamBlock* record, std::uint32_t) {
    return fail(record, DCMP_E_OUTPUT_TYPE, record->outputType);
}

// The stream is not read, so its position does not move.
std::uint16_t readCompressedHeader(DcmpParamBlock* record, InputStream&) {
    return fail(record, DCMP_E_INPUT_TYPE, record->inputType);
}

std::uint16_t createCore(DcmpParamBlock* record, std::uint16_t) {
    return fail(record, DCMP_E_INPUT_TYPE, record->inputType);
}

// There is no record to report through here, so the status is returned directly instead of through
// fail.
std::uint16_t releaseCore(DecoderCore&) { return DCMP_E_CODEC_FRAME; }

}  // namespace zorvik
