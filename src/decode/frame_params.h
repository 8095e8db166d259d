// Frame parameter dequantisation: fourteen index fields to line spectral
// frequencies, pitch, voicing and gain; lost-frame substitution.
#pragma once

#include <cstdint>

namespace zorvik {

struct DecoderCore;

struct IndexRecord {
    const float* voicingTable;     // voicingTable, 16 entries
    std::int32_t voicingCount;
    const float* gainTable;        // gainTable, 64 entries (log10 gain)
    std::int32_t gainCount;
    std::int16_t voicingIndex;     // field 0
    std::int16_t pitchIndex;       // field 1
    std::int16_t gainIndex;        // field 2
    std::int16_t lsfIndex[10];     // fields 3..12
};

void initIndexRecord(IndexRecord& record);

std::uint16_t decodeFrameParams(DecoderCore& core);
void decodeLsf(const std::int16_t indices[10], float lsf[10]);
float pitchFromIndex(std::uint8_t index);
void substituteLostFrame(DecoderCore& core);

}  // namespace zorvik
