// `zorvik play`: compressed speech to the sound device.
#pragma once

#include <string>

#include "options.h"

namespace zorvik::tool {

struct PlayRequest {
    std::string input;
    std::string device;  // empty: the platform's default
    bool force = false;  // capture:FILE may replace an existing file
    ConvertOptions options;
};

int runPlay(const PlayRequest& request);

}  // namespace zorvik::tool
