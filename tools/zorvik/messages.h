// Everything the tool says on standard error. Standard output carries audio
// (or the output of `info`) and nothing else.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zorvik::tool {

// "zorvik: FILE: <status text> (status N, detail D)". A failed read's
// detail (222) is the system's error number once the input is open, but the
// byte offset that lies beyond the data while its header is read: only with
// `inputOpened` is it put into words.
void reportStatus(const std::string& file, std::uint16_t status, std::uint32_t detail, bool inputOpened = false);
// "zorvik: FILE: TEXT"
void reportError(const std::string& file, const std::string& text);
// "zorvik: TEXT"
void reportMessage(const std::string& text);

// How a path is named in messages: "-" becomes "standard input" or
// "standard output".
std::string inputDisplayName(const std::string& path);
std::string outputDisplayName(const std::string& path);

// A single progress line, shown only when standard error is a terminal, the
// job has run for more than a second, and the user did not ask for quiet.
class Progress {
public:
    Progress(std::string name, bool enabled);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    void update(std::uint32_t done, std::uint32_t total);
    void finish();

private:
    std::string name_;
    bool enabled_;
    bool shown_ = false;
    int drawn_ = 0;  // characters of the line last drawn
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

bool standardErrorIsTerminal();

}  // namespace zorvik::tool
