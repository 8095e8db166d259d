// `zorvik encode`: speech (WAVE, AIFF or raw PCM) to compressed speech.
//
// Wiring into the tool's main:
//   #include "encode_command.h"
//   zorvik::tool::EncodeRequest encode;
//   CLI::App* encodeCommand = zorvik::tool::addEncodeCommand(app, encode);
//   ...after app.parse:
//   if (encodeCommand->parsed()) return zorvik::tool::runEncode(encode);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace zorvik::tool {

struct EncodeRequest {
    std::vector<std::string> inputs;   // files; "-" is standard input
    std::string output;                // file, directory or "-"; empty: beside each input
    bool wave = false;                 // wrap the container in a WAVE file (format tag 98)
    bool force = false;                // replace an existing output file
    // Headerless input: the rate makes it acceptable; channels and sample
    // size describe it (0: not given, 1 channel of 16 bits).
    std::uint32_t rawRate = 0;
    std::uint16_t rawChannels = 0;
    std::uint16_t rawBits = 0;
    // The input is encoded as it is read, in constant memory; a limit is
    // only there when asked for (0: none).
    std::uint64_t maxInputBytes = 0;
    bool quiet = false;                // no progress line
};

// Adds the "encode" subcommand with its options to `app`, filling `request`.
CLI::App* addEncodeCommand(CLI::App& app, EncodeRequest& request);

// Returns the exit status: 0, 1 when an input failed, 2 on a usage error.
// Messages go to standard error as "zorvik: FILE: TEXT".
int runEncode(const EncodeRequest& request);

// Where an input's output goes when no -o is given: the input's name with
// its extension replaced by .qel (.qel.wav with --wave); standard input
// goes to standard output.
std::string defaultEncodeOutput(const std::string& input, bool wave);

}  // namespace zorvik::tool
