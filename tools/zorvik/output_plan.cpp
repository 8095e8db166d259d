/*
 * Finds clashes between the jobs of a batch by comparing resolved paths, and creates a directory
 * named as the output. outputClash resolves each path once, then holds each output against the
 * earlier outputs and the other jobs' inputs, and returns at the first clash.
 */
#include "output_plan.h"

#include <filesystem>

#include "file_names.h"

namespace zorvik::tool {
namespace {

namespace fs = std::filesystem;

std::string shown(const std::string& path) { return path == "-" ? "standard input" : path; }

// One spelling per file: "./a", "dir/../a" and a symlinked folder all meet.
fs::path where(const std::string& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(pathFromUtf8(path), ec);
    // weakly_canonical resolves the part of the path that exists and keeps the rest, so it also
    // works for an output not yet written. If it fails, the path is only tidied as text.
    const fs::path resolved = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : resolved;
}

}  // namespace

std::string outputClash(const std::vector<PlannedJob>& jobs, const std::string& verb) {
    std::vector<fs::path> inputs, outputs;
    for (const PlannedJob& job : jobs) {
        // A standard stream becomes an empty path: empty outputs are skipped below, and a real
        // output never equals an empty input.
        inputs.push_back(job.input == "-" ? fs::path() : where(job.input));
        outputs.push_back(job.output == "-" ? fs::path() : where(job.output));
    }
    const std::string stem = verb.substr(0, verb.size() - 1);   // "decode", "encode"
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (outputs[i].empty()) continue;
        for (std::size_t j = 0; j < i; ++j) {
            if (outputs[j] == outputs[i])
                return shown(jobs[j].input) + " and " + shown(jobs[i].input) + " would both be " + verb + " to " +
                       jobs[i].output + " (" + stem + " them to different places)";
        }
        for (std::size_t j = 0; j < jobs.size(); ++j) {
            if (j != i && inputs[j] == outputs[i])
                return shown(jobs[i].input) + " would be " + verb + " to " + jobs[i].output +
                       ", which is the input " + shown(jobs[j].input) + " (" + stem + " it to another place)";
        }
    }
    return {};
}

bool makeNamedDirectory(const std::string& output, std::string& error) {
    // Nothing to make without a trailing separator, or when the text is a lone "/".
    if (output.size() < 2 || !endsWithSeparator(output)) return true;
    std::error_code ec;
    if (fs::is_directory(pathFromUtf8(output), ec)) return true;
    fs::create_directories(pathFromUtf8(output), ec);
    if (ec) error = "cannot make the directory: " + ec.message();
    return !ec;
}

}  // namespace zorvik::tool
