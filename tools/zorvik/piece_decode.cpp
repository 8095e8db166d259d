#include "piece_decode.h"

#include <algorithm>

namespace zorvik::tool {
namespace {

// 128 bytes hold at most 19 frames, at most 19 x 900 samples even at time
// scale 5.0, which fit the pass buffer, so every pass ends by using up its
// piece.
constexpr std::uint32_t kPieceBytes = 128;
constexpr std::uint32_t kPassBytes = 65534;

}  // namespace

std::uint16_t startPieces(PieceDecoder& decoder, JobState& state, const std::uint8_t* bytes, std::uint32_t size) {
    ConvertOptions passOptions = *state.options;
    passOptions.bits = 16;  // the effect works on 16-bit samples
    const ConvertOptions* options = state.options;
    prepareJob(decoder.job, state, passOptions);
    state.options = options;
    decoder.pass.assign(kPassBytes, 0);
    DcmpParamBlock& record = decoder.job.record;
    const bool wave = size >= 4 && std::equal(bytes, bytes + 4, "RIFF");
    record.inputType = wave ? DCMP_IN_WAVE_BUFFER_COMPRESSED : DCMP_IN_CONTAINER_BUFFER;
    record.inputSource = reinterpret_cast<DcmpAddress>(bytes);
    record.inputLength = size;
    record.outputType = DCMP_OUT_RAW_BUFFER;
    record.outputTarget = reinterpret_cast<DcmpAddress>(decoder.pass.data());
    record.outputCapacity = kPassBytes;
    const std::uint16_t status = dcmpQelInit(&record);
    if (status != DCMP_OK) return status;
    decoder.started = true;
    dcmpSetVoiceEffects(&record, static_cast<std::uint32_t>(options->echo));
    return DCMP_OK;
}

std::uint16_t decodePieces(PieceDecoder& decoder, const std::uint8_t* bytes, std::uint32_t end,
                           std::vector<std::uint8_t>& samples) {
    DcmpParamBlock& record = decoder.job.record;
    if (!decoder.started) return DCMP_E_NO_INSTANCE;
    record.inputSource = reinterpret_cast<DcmpAddress>(bytes);
    do {
        record.inputLength = std::min(end, record.inputPosition + kPieceBytes);
        record.outputCount = 0;
        // A loss flag left set would add a block at the start of the call.
        dcmpIndicateLostFrame(&record, 0);
        const std::uint16_t status = dcmpQelConvert(&record);
        if (status != DCMP_OK) return status;
        samples.insert(samples.end(), decoder.pass.begin(),
                       decoder.pass.begin() + std::min(record.outputCount, kPassBytes));
    } while (record.inputLength < end);
    return DCMP_OK;
}

std::uint16_t finishPieces(PieceDecoder& decoder) {
    if (decoder.job.record.instance == 0) return DCMP_OK;
    decoder.started = false;
    return dcmpQelFree(&decoder.job.record);
}

}  // namespace zorvik::tool
