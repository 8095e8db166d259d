// `zorvik info --frames`: every frame's fields and what the decoder makes of
// them, as a table, CSV or JSON; and the same numbers for the plot.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "zorvik/enc.h"

namespace zorvik::tool {

struct FrameRow {
    std::array<std::uint8_t, ZENC_FIELD_COUNT> fields;
    ZencFrameParams params;
};

inline constexpr double kFrameSeconds = 0.0225;  // 180 samples at 8000 Hz

// Unpacks the frames of a whole image; false with `error` when it holds none.
bool readFrameRows(const std::vector<std::uint8_t>& image, std::vector<FrameRow>& rows, std::string& error);

enum class FrameDumpForm { Table, Csv, Json };

// The dump as JSON text (`info --frames --json`, and the WebAssembly build's frames()).
std::string frameDumpJson(const std::string& file, const std::vector<FrameRow>& rows);

// Writes the dump to standard output; false when the write failed.
bool printFrameDump(const std::string& file, const std::vector<FrameRow>& rows, FrameDumpForm form);

}  // namespace zorvik::tool
