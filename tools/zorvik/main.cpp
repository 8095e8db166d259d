// zorvik: decode, play and inspect compressed speech.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <cstdio>
#include <string>
#include <vector>
#include <algorithm>

#include <CLI/CLI.hpp>

#include "console_text.h"
#include "decode.h"
#include "encode_command.h"
#include "info.h"
#include "interrupt.h"
#include "number_check.h"
#include "parse_messages.h"
#include "play.h"
#include "zorvik/dcmp.h"
#include "zorvik/enc.h"
#include "zorvik/platform.h"
#if defined(_WIN32)
#  include "system_win.h"
#endif

using namespace zorvik::tool;

namespace {

// The raw strings begin with a newline so that the text can follow a heading such as "Examples:"
// directly. Where one is joined to text that already ends its line, + 1 steps over that newline,
// so keep it as the first character.
constexpr const char* kDecodeExamples = R"(
  zorvik decode speech.qel -o speech.wav
  zorvik decode speech.qel -o speech.aif --bits 8 --time-scale 1.5
  zorvik decode speech.qel -o - | sox -t wav - -n stat
  cat speech.qel | zorvik decode - -o speech.raw
  zorvik decode -j 4 *.qel -o decoded/
  zorvik decode speech.qel -o lossy.wav --lose 10 --seed 7
)";
constexpr const char* kPlayExamples = R"(
  zorvik play speech.qel --pitch-shift -3
  zorvik play speech.qel --device null:realtime
  zorvik play speech.qel --device capture:played.wav
)";
constexpr const char* kInfoExamples = R"(
  zorvik info speech.qel --json
  zorvik info speech.qel --frames --csv > frames.csv
  zorvik info speech.qel --plot speech.svg
)";
constexpr const char* kEncodeExamples = R"(
  zorvik encode speech.wav -o speech.qel
)";

// Both footers that use this text start with it and skip its leading newline with + 1.
constexpr const char* kMethodLevels =
    "\nMethod 1 synthesises in floating point; methods 2 and 3 in fixed point, about 5 dB quieter.";
#if defined(_WIN32)
// Unlike the example texts, this one ends without a newline; the play footer adds the blank line
// before its examples itself.
constexpr const char* kDevices = R"(
Devices: waveout (the system's wave-out device, the default), null (discards at
once), null:realtime (discards at the pace of playback), capture:FILE (writes
what is played to FILE: .wav, .aif or .raw; an existing file only with --force).)";
#else
constexpr const char* kDevices = R"(
Devices: alsa (the default ALSA device), alsa:NAME, null (discards at once),
null:realtime (discards at the pace of playback), capture:FILE (writes what is
played to FILE: .wav, .aif or .raw; an existing file only with --force).)";
#endif

// The closest command to a misspelt one (edit distance), or "" when none is close.
std::string closestCommand(const std::string& word) {
    std::string best;
    // One more than the largest distance accepted, so a suggestion is at most two edits away. The
    // comparison below is strict, so on a tie the earlier name in the list stays.
    std::size_t bestDistance = 3;
    for (const char* command : {"decode", "play", "info", "encode"}) {
        const std::string c = command;
        // One row of the edit-distance table is enough: row[j] is the cost of turning the letters
        // of word read so far into the first j letters of c. Before any letter is read, that cost
        // is j insertions.
        std::vector<std::size_t> row(c.size() + 1);
        for (std::size_t j = 0; j <= c.size(); ++j) row[j] = j;
        for (std::size_t i = 1; i <= word.size(); ++i) {
            // Keeps the previous row's value at j - 1, which the loop is about to overwrite but
            // still needs for the cost of a substitution.
            std::size_t diagonal = row[0];
            row[0] = i;
            for (std::size_t j = 1; j <= c.size(); ++j) {
                const std::size_t up = row[j];
                // The cheapest of dropping a letter of word, inserting one of c, or matching the
                // two (free when they are equal). "enode" is 2 away from "decode" but 1 from
                // "encode" (insert c), so "encode" replaces the earlier find.
                row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (word[i - 1] == c[j - 1] ? 0 : 1)});
                diagonal = up;
            }
        }
        if (row[c.size()] < bestDistance) {
            bestDistance = row[c.size()];
            best = c;
        }
    }
    return best;
}

// "zorvik 0.1.0" and what this build holds.
std::string versionText() {
    std::string text = std::string("zorvik ") + ZORVIK_TOOL_VERSION + " (library " + dcmpVersionString() + ")\n";
    text += "synthesis methods 1, 2 and 3";
#if defined(__x86_64__) || defined(__i386__)
    // Fills in the processor data that __builtin_cpu_supports reads on the next line.
    __builtin_cpu_init();
    text += std::string("; AVX2 kernels (this processor: ") + (__builtin_cpu_supports("avx2") ? "yes" : "no") + ")";
#endif
    text += "\nsound devices: null, capture";
    // A device is probed by selecting it: a result of 0 puts its name in the list. This changes
    // the selected device, which does no harm here because the program ends after printing the
    // version.
    if (dcmpPlatformSelectDevice("alsa") == 0) text += ", alsa";
    if (dcmpPlatformSelectDevice("waveout") == 0) text += ", waveout";
    // Resampling in the encoder: 16000 Hz input resamples only with libsoxr.
    const std::uint8_t raw[4] = {};
    const ZencRawFormat format{16000, 1, 2};
    // Starts as null so that zencFree below never receives an uninitialised pointer, even if the
    // call fails before setting it.
    std::int16_t* samples = nullptr;
    std::size_t count = 0;
    // Only the result code matters; the samples are thrown away.
    const bool resampler = zencReadAudio(raw, sizeof raw, &format, &samples, &count) == ZENC_OK;
    zencFree(samples);
    text += std::string("\nencoder: input at any rate from 1000 to 768000 Hz") +
            (resampler ? " (resampled with libsoxr)" : " (8000 Hz only: built without libsoxr)");
    return text;
}

// Options shared by decode and play.
void addConvertOptions(CLI::App* command, ConvertOptions& options, std::string& loseFrames) {
    command->add_option("--bits", options.bits, "Bits per output sample (default 16)")
        ->check(isNumber())->check(CLI::IsMember({8, 16}));
    command->add_option("--time-scale", options.timeScale, "Duration factor of the output, 0.2 to 5.0")
        ->check(isNumber())->check(CLI::Range(0.2f, 5.0f));
    auto* shift = command->add_option("--pitch-shift", options.pitchShift, "Shift the pitch by SEMITONES (-24 to 24)")
        ->check(isNumber())->check(CLI::Range(-24.0f, 24.0f));
    auto* monotone = command->add_option("--monotone", options.monotone, "Speak on one pitch of HZ (70 to 400)")
        ->check(isNumber())->check(CLI::Range(70.0f, 400.0f));
    // Giving both is a parse error, which parseErrorText rewords as "... exclude each other".
    shift->excludes(monotone);
    command->add_option("--method", options.method, "Synthesis method 1, 2 or 3 (default: chosen by processor)")
        ->check(isNumber())->check(CLI::IsMember({1, 2, 3}));
    command->add_option("--lose", options.losePercent, "Declare PERCENT of the frames lost, at random")
        ->check(isNumber())->check(CLI::Range(0.0, 100.0));
    // Taken as plain text here; finishConvertOptions turns it into ranges once the parse has
    // succeeded.
    command->add_option("--lose-frames", loseFrames, "Declare these frames lost, e.g. 3,10-20 (frames count from 0)");
    command->add_option("--seed", options.seed, "Seed of the --lose draws (default 1)")->check(isNumber());
    command->add_flag("-q,--quiet", options.quiet, "No progress line");
}

// Second half of addConvertOptions, to be called after the parse and before the options are used.
// Empty text means the option was not given and leaves the list as it is. On false the message has
// already been printed, and the caller only has to return 2.
bool finishConvertOptions(ConvertOptions& options, const std::string& loseFrames) {
    if (loseFrames.empty()) return true;
    std::string error;
    if (parseFrameList(loseFrames, options.loseFrames, error)) return true;
    printUtf8(stderr, "zorvik: --lose-frames: %s\n", error.c_str());
    return false;
}

// Runs the whole tool for both entry points: process-wide set-up first, then the declaration of
// the commands, the parse, and the one command chosen. Mistakes in the command line return 2, help
// or version text that cannot be written returns 1, and otherwise the result is that of the
// command that ran.
int toolMain(int argc, char** argv) {
#if defined(_WIN32)
    useBinaryStreams();
#else
    // A closed pipe must show up as a failed write, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // The first Ctrl-C or SIGTERM ends every command cleanly, wherever it waits.
    installInterruptHandler();

    CLI::App app("zorvik: decode, play, inspect and encode 2400 bit/s compressed speech", "zorvik");
    app.footer(std::string("Examples:") + kDecodeExamples + (kPlayExamples + 1) + (kInfoExamples + 1) +
               (kEncodeExamples + 1));
    // Built only when asked for: it opens the encoder's resampler (libsoxr
    // touches a few dozen pages) and selects sound devices, which no other
    // command needs at start-up.
    app.set_version_flag("--version", std::function<std::string()>(versionText));
    // Exactly one command must be given. The dispatch at the end relies on this: when decode, play
    // and encode were not parsed, it has to be info.
    app.require_subcommand(1);
    app.allow_windows_style_options(false);  // "/x" and "C:\x" are paths on Windows too

    // The parser writes through references into this request and the ones below, so they are
    // declared at function level and live until the command has run.
    DecodeRequest decode;
    std::string decodeLoseFrames;
    std::string formatName;
    auto* decodeCommand = app.add_subcommand("decode", "Decode compressed speech to WAVE, AIFF-C or raw PCM");
    // parseErrorText recognises the names "inputs" and "input" when it words a missing file, so
    // renaming this positional means changing it there too.
    decodeCommand->add_option("inputs", decode.inputs, "Container or compressed WAVE files; - for standard input")
        ->required();
    decodeCommand->add_option("-o,--output", decode.output,
                              "Output file (.wav, .aif/.aiff/.aifc, .raw/.pcm), directory, or - for standard "
                              "output (default: beside each input, as .wav)");
    // The transform replaces what was typed with the spelling in the list, so "WAV" arrives as
    // "wav" and the exact comparisons after the parse are enough.
    decodeCommand->add_option("--format", formatName, "Output format, whatever the extension")
        ->transform(CLI::IsMember({"wav", "aiff", "raw"}, CLI::ignore_case));
    decodeCommand->add_option("--echo", decode.options.echo, "Echo effect 0 (none) to 5")->check(isNumber())->check(CLI::Range(0, 5));
    decodeCommand->add_flag("-f,--force", decode.force, "Replace an existing output file");
    decodeCommand->add_option("-j,--jobs", decode.jobs, "Decode N inputs at a time")->check(isNumber())->check(CLI::Range(1, 256));
    addConvertOptions(decodeCommand, decode.options, decodeLoseFrames);
    decodeCommand->footer(std::string(kMethodLevels + 1) + "\n\nExamples:" + kDecodeExamples);

    PlayRequest play;
    std::string playLoseFrames;
    auto* playCommand = app.add_subcommand("play", "Play compressed speech on the sound device");
    playCommand->add_option("input", play.input, "Container or compressed WAVE file; - for standard input")
        ->required();
    playCommand->add_option("--device", play.device,
                            std::string(kDeviceChoices) + " (default: " + kDefaultDevice + ")");
    playCommand->add_flag("-f,--force", play.force, "Let capture:FILE replace an existing file");
    addConvertOptions(playCommand, play.options, playLoseFrames);
    playCommand->footer(std::string(kMethodLevels + 1) + "\n" + kDevices + "\n\nExamples:" + kPlayExamples);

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
    infoCommand->footer(std::string("Examples:") + kInfoExamples);

    zorvik::tool::EncodeRequest encode;
    CLI::App* encodeCommand = zorvik::tool::addEncodeCommand(app, encode);

    // Help and version go to standard output, which may fail (--help > /dev/full).
    auto exitAfterOutput = [](int code) {
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            printUtf8(stderr, "zorvik: standard output: write failed: %s\n", std::strerror(errno));
            return 1;
        }
        return code;
    };
    // A misspelt command is named, with the closest one.
    const auto known = [&](const char* word) {
        // With an empty filter, get_subcommands lists the declared commands; without an argument,
        // as in the error handler below, it lists only those met during the parse.
        for (const CLI::App* command : app.get_subcommands({})) {
            if (command->get_name() == word) return true;
        }
        return false;
    };
    // Looks only at the first argument, and before the parse, so that a misspelling gets a
    // suggestion instead of the parser's general message. Options are left to the parser. An empty
    // argument counts as an unknown command, without a suggestion because each name is at least
    // four edits away.
    if (argc > 1 && argv[1][0] != '-' && !known(argv[1])) {
        const std::string closest = closestCommand(argv[1]);
        printUtf8(stderr, "zorvik: unknown command \"%s\"%s\nRun 'zorvik --help' for the usage.\n", argv[1],
                  closest.empty() ? "" : (" (did you mean \"" + closest + "\"?)").c_str());
        return 2;
    }
    // The help and version requests are exceptions derived from ParseError, so their handlers must
    // come before it; otherwise --help would be reported as an error.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return exitAfterOutput(app.exit(e));
    } catch (const CLI::CallForAllHelp& e) {
        return exitAfterOutput(app.exit(e));
    } catch (const CLI::CallForVersion& e) {
        return exitAfterOutput(app.exit(e));
    } catch (const CLI::ParseError& e) {
        // Point to the help of the command that failed.
        std::string help = "zorvik --help";
        // Holds the command entered before the error, if there was one. When the parse failed
        // outside a command, the general help stays.
        for (const CLI::App* command : app.get_subcommands()) help = "zorvik " + command->get_name() + " --help";
        printUtf8(stderr, "zorvik: %s\nRun '%s' for the usage.\n", parseErrorText(e.what()).c_str(), help.c_str());
        return 2;
    }

    if (decodeCommand->parsed()) {
        if (!finishConvertOptions(decode.options, decodeLoseFrames)) return 2;
        // Without --format the name is empty, none of the three tests matches, and decode.format
        // keeps its initial state.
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

}  // namespace

#if defined(_WIN32)
// The wide command line (-municode): names outside the ANSI code page reach
// the tool intact, as UTF-8.
int wmain(int argc, wchar_t** wideArgv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(utf8Name(wideArgv[i]));
    std::vector<char*> argv;
    // A separate loop, run once the vector is complete: a push_back that reallocates moves the
    // strings, and pointers taken earlier to short ones would dangle.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    // Keeps the rule of the C standard that argv[argc] is null, for code that walks to the end of
    // the array.
    argv.push_back(nullptr);
    return toolMain(argc, argv.data());
}
#else
int main(int argc, char** argv) { return toolMain(argc, argv); }
#endif
