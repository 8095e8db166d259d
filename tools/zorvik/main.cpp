// zorvik: decode, play and inspect compressed speech.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "decode.h"
#include "encode_command.h"
#include "info.h"
#include "interrupt.h"
#include "play.h"
#include "zorvik/dcmp.h"

using namespace zorvik::tool;

namespace {

constexpr const char* kExamples = R"(Examples:
  zorvik decode speech.qel -o speech.wav
  zorvik decode speech.qel -o speech.aif --bits 8 --time-scale 1.5
  zorvik decode speech.qel -o - | sox -t wav - -n stat
  cat speech.qel | zorvik decode - -o speech.raw
  zorvik decode -j 4 *.qel -o decoded/
  zorvik decode speech.qel -o lossy.wav --lose 10 --seed 7
  zorvik play speech.qel --pitch-shift -3
  zorvik play speech.qel --device capture:played.wav
  zorvik info speech.qel --json
  zorvik encode speech.wav -o speech.qel
)";

// Options shared by decode and play.
void addConvertOptions(CLI::App* command, ConvertOptions& options, std::string& loseFrames) {
    command->add_option("--bits", options.bits, "Bits per output sample (default 16)")
        ->check(CLI::IsMember({8, 16}));
    command->add_option("--time-scale", options.timeScale, "Duration factor of the output, 0.2 to 5.0")
        ->check(CLI::Range(0.2f, 5.0f));
    auto* shift = command->add_option("--pitch-shift", options.pitchShift, "Shift the pitch by SEMITONES (-24 to 24)")
        ->check(CLI::Range(-24.0f, 24.0f));
    auto* monotone = command->add_option("--monotone", options.monotone, "Speak on one pitch of HZ (70 to 400)")
        ->check(CLI::Range(70.0f, 400.0f));
    shift->excludes(monotone);
    command->add_option("--method", options.method, "Synthesis method 1, 2 or 3 (default: chosen by processor)")
        ->check(CLI::IsMember({1, 2, 3}));
    command->add_option("--lose", options.losePercent, "Declare PERCENT of the frames lost, at random")
        ->check(CLI::Range(0.0, 100.0));
    command->add_option("--lose-frames", loseFrames, "Declare these frames lost, e.g. 3,10-20 (frames count from 0)");
    command->add_option("--seed", options.seed, "Seed of the --lose draws (default 1)");
    command->add_flag("-q,--quiet", options.quiet, "No progress line");
}

bool finishConvertOptions(ConvertOptions& options, const std::string& loseFrames) {
    if (loseFrames.empty()) return true;
    std::string error;
    if (parseFrameList(loseFrames, options.loseFrames, error)) return true;
    std::fprintf(stderr, "zorvik: --lose-frames: %s\n", error.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe must show up as a failed write, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // The first Ctrl-C or SIGTERM ends every command cleanly, wherever it waits.
    installInterruptHandler();

    CLI::App app("zorvik: decode, play, inspect and encode 2400 bit/s compressed speech", "zorvik");
    app.footer(kExamples);
    app.set_version_flag("--version", std::string(dcmpVersionString()));
    app.require_subcommand(1);

    DecodeRequest decode;
    std::string decodeLoseFrames;
    std::string formatName;
    auto* decodeCommand = app.add_subcommand("decode", "Decode compressed speech to WAVE, AIFF-C or raw PCM");
    decodeCommand->add_option("inputs", decode.inputs, "Container or compressed WAVE files; - for standard input")
        ->required();
    decodeCommand->add_option("-o,--output", decode.output,
                              "Output file (.wav, .aif/.aiff/.aifc, .raw/.pcm), directory, or - for standard "
                              "output (default: beside each input, as .wav)");
    decodeCommand->add_option("--format", formatName, "Output format, whatever the extension")
        ->check(CLI::IsMember({"wav", "aiff", "raw"}));
    decodeCommand->add_option("--echo", decode.options.echo, "Echo effect 0 (none) to 5")->check(CLI::Range(0, 5));
    decodeCommand->add_flag("-f,--force", decode.force, "Replace an existing output file");
    decodeCommand->add_option("-j,--jobs", decode.jobs, "Decode N inputs at a time")->check(CLI::Range(1, 256));
    addConvertOptions(decodeCommand, decode.options, decodeLoseFrames);
    decodeCommand->footer(kExamples);

    PlayRequest play;
    std::string playLoseFrames;
    auto* playCommand = app.add_subcommand("play", "Play compressed speech on the sound device");
    playCommand->add_option("input", play.input, "Container or compressed WAVE file; - for standard input")
        ->required();
    playCommand->add_option("--device", play.device,
                            "alsa, alsa:NAME, null, null:realtime or capture:FILE (default: alsa)");
    playCommand->add_flag("-f,--force", play.force, "Let capture:FILE replace an existing file");
    addConvertOptions(playCommand, play.options, playLoseFrames);
    playCommand->footer(kExamples);

    InfoRequest info;
    auto* infoCommand = app.add_subcommand("info", "Show the header of a compressed speech file, chunk by chunk");
    infoCommand->add_option("input", info.input, "Container or compressed WAVE file; - for standard input")->required();
    infoCommand->add_flag("--json", info.json, "Print the same as JSON (with \"schema\": 1)");
    infoCommand->add_flag("--frames", info.frames,
                          "Print every frame: its fourteen fields and the decoded voicing, pitch, gain and line "
                          "spectral frequencies");
    infoCommand->add_flag("--csv", info.csv, "Print the frames as CSV (implies --frames)");
    infoCommand->add_option("--plot", info.plot,
                            "Draw the pitch, voicing and gain tracks and a spectrogram into FILE.svg");
    infoCommand->add_flag("-f,--force", info.force, "Let --plot replace an existing file");
    infoCommand->footer(kExamples);

    zorvik::tool::EncodeRequest encode;
    CLI::App* encodeCommand = zorvik::tool::addEncodeCommand(app, encode);
    encodeCommand->footer(kExamples);

    // Help and version go to standard output, which may fail (--help > /dev/full).
    auto exitAfterOutput = [](int code) {
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::fprintf(stderr, "zorvik: standard output: write failed: %s\n", std::strerror(errno));
            return 1;
        }
        return code;
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return exitAfterOutput(app.exit(e));
    } catch (const CLI::CallForAllHelp& e) {
        return exitAfterOutput(app.exit(e));
    } catch (const CLI::CallForVersion& e) {
        return exitAfterOutput(app.exit(e));
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "zorvik: %s\nRun 'zorvik --help' for the usage.\n", e.what());
        return 2;
    }

    if (decodeCommand->parsed()) {
        if (!finishConvertOptions(decode.options, decodeLoseFrames)) return 2;
        if (formatName == "wav") decode.format = OutputFormat::Wave;
        if (formatName == "aiff") decode.format = OutputFormat::Aiff;
        if (formatName == "raw") decode.format = OutputFormat::Raw;
        return runDecode(decode);
    }
    if (playCommand->parsed()) {
        if (!finishConvertOptions(play.options, playLoseFrames)) return 2;
        return runPlay(play);
    }
    if (encodeCommand->parsed()) return zorvik::tool::runEncode(encode);
    return runInfo(info);
}
