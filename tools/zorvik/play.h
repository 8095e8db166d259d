// `zorvik play`: compressed speech to the sound device.
#pragma once

#include <string>

#include "options.h"

namespace zorvik::tool {

// The sound devices this build offers, as --device names them.
#if defined(_WIN32)
inline constexpr const char* kDeviceChoices = "waveout, null, null:realtime or capture:FILE";
inline constexpr const char* kDefaultDevice = "waveout";
#else
inline constexpr const char* kDeviceChoices = "alsa, alsa:NAME, null, null:realtime or capture:FILE";
inline constexpr const char* kDefaultDevice = "alsa";
#endif

}  // namespace zorvik::tool

namespace zorvik::tool {

struct PlayRequest {
    std::string input;
    std::string device;  // empty: the platform's default
    bool force = false;  // capture:FILE may replace an existing file
    ConvertOptions options;
};

int runPlay(const PlayRequest& request);

}  // namespace zorvik::tool
