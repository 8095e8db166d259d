// `zorvik info`: what a compressed speech file holds, chunk by chunk; with
// --frames every frame's fields and decoded parameters; with --plot a
// picture of the tracks and the spectrogram.
#pragma once

#include <string>

namespace zorvik::tool {

struct InfoRequest {
    std::string input;
    bool json = false;   // the header (or with frames, the frame dump) as JSON
    bool csv = false;    // the frame dump as CSV (implies frames)
    bool frames = false;
    std::string plot;    // SVG file to write, if any
    bool force = false;  // the plot may replace an existing file
};

// Exit status 0 when the header was understood (size problems are listed,
// not fatal), 1 when the file cannot be read or is not compressed speech,
// 2 on a usage error.
int runInfo(const InfoRequest& request);

}  // namespace zorvik::tool
