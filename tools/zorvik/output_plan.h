// A batch's outputs, checked before anything is written: a job that writes
// over another job's output or input loses the user's data whichever runs
// first, so decode and encode refuse such a batch up front.
#pragma once

#include <string>
#include <vector>

namespace zorvik::tool {

struct PlannedJob {
    std::string input;    // "-" is standard input
    std::string output;   // "-" is standard output
};

// Empty when every output is apart from the other outputs and from the
// other jobs' inputs, else the message that says which jobs meet. `verb`
// is "decoded" or "encoded". A job's own input is refused when its output
// is opened (by file identity, which also catches hard links).
std::string outputClash(const std::vector<PlannedJob>& jobs, const std::string& verb);

// "-o DIR/" (or "DIR\" on Windows) names a directory, made here when it does
// not exist yet. False with `error` when it cannot be made.
bool makeNamedDirectory(const std::string& output, std::string& error);

}  // namespace zorvik::tool
