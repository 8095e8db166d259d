// `zorvik decode`: compressed speech to WAVE, AIFF-C or headerless PCM.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "options.h"
#include "output_target.h"

namespace zorvik::tool {

struct DecodeRequest {
    std::vector<std::string> inputs;
    std::string output;                 // file, directory or "-"; empty: beside each input
    std::optional<OutputFormat> format; // forced by --format
    int jobs = 1;
    bool force = false;
    ConvertOptions options;
};

// Returns the exit status: 0, 1 when an input failed, 2 on a usage error.
int runDecode(const DecodeRequest& request);

// The format that an output name's extension selects, if any.
std::optional<OutputFormat> formatFromExtension(const std::string& path);

}  // namespace zorvik::tool
