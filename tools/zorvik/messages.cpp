/*
 * Formats the tool's messages and writes them to standard error. The report functions and Progress
 * share one mutex, held just around the output, so lines from different threads do not mix.
 * Progress redraws a single line in place and wipes it in finish(), which its destructor also
 * calls.
 */
#include "messages.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "console_text.h"
#include "zorvik/dcmp.h"
#if defined(_WIN32)
#  include "system_win.h"
#endif

namespace zorvik::tool {
namespace {

// Batch decoding reports from several threads; keep their lines whole.
std::mutex& stderrMutex() {
    // Built on first use, which the language makes safe even when several threads arrive together.
    static std::mutex mutex;
    return mutex;
}

}  // namespace

namespace {

// The file statuses whose detail is the system's error number.
bool detailIsErrno(std::uint16_t status, bool inputOpened) {
    switch (status) {
    case DCMP_E_READ: return inputOpened;
    case DCMP_E_WRITE:
    case DCMP_E_OPEN_INPUT:
    case DCMP_E_CREATE_OUTPUT:
    case DCMP_E_CLOSE_INPUT:
    case DCMP_E_CLOSE_OUTPUT:
    case DCMP_E_SEEK: return true;
    default: return false;
    }
}

}  // namespace

void reportStatus(const std::string& file, std::uint16_t status, std::uint32_t detail, bool inputOpened) {
    std::string text = dcmpStatusText(status);
    // The words for the error number, with the numbers kept after them for scripts.
    if (detailIsErrno(status, inputOpened) && detail != 0 && detail < 4096) {
        if (!text.empty() && text.back() == '.') text.pop_back();
        text += std::string(": ") + std::strerror(static_cast<int>(detail));
    }
    std::lock_guard lock(stderrMutex());
    printUtf8(stderr, "zorvik: %s: %s (status %u, detail %lu)\n", file.c_str(), text.c_str(),
              static_cast<unsigned>(status), static_cast<unsigned long>(detail));
}

void reportError(const std::string& file, const std::string& text) {
    std::lock_guard lock(stderrMutex());
    printUtf8(stderr, "zorvik: %s: %s\n", file.c_str(), text.c_str());
}

void reportMessage(const std::string& text) {
    std::lock_guard lock(stderrMutex());
    printUtf8(stderr, "zorvik: %s\n", text.c_str());
}

std::string inputDisplayName(const std::string& path) { return path == "-" ? "standard input" : path; }
std::string outputDisplayName(const std::string& path) { return path == "-" ? "standard output" : path; }

bool standardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

// lastDraw_ copies start_, so start_ must stay declared before it in the class.
Progress::Progress(std::string name, bool enabled)
    : name_(std::move(name)), enabled_(enabled), start_(std::chrono::steady_clock::now()), lastDraw_(start_) {}

Progress::~Progress() { finish(); }

// Draws nothing in the first second, then at most once every 200 ms; calls in between are dropped.
// A total of 0 returns early, which also avoids dividing by it.
void Progress::update(std::uint32_t done, std::uint32_t total) {
    if (!enabled_ || total == 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < std::chrono::seconds(1)) return;
    if (shown_ && now - lastDraw_ < std::chrono::milliseconds(200)) return;
    lastDraw_ = now;
    shown_ = true;
    // The floating 100.0 keeps the product from overflowing 32 bits. The result is cut, not
    // rounded: 2 of 3 gives 66.
    const unsigned percent = static_cast<unsigned>(100.0 * done / total);
    std::lock_guard lock(stderrMutex());
    drawn_ = printUtf8(stderr, "\rzorvik: %s: %3u%% (frame %lu of %lu)", name_.c_str(), percent > 100 ? 100u : percent,
                       static_cast<unsigned long>(done), static_cast<unsigned long>(total)) - 1;
    std::fflush(stderr);
}

void Progress::finish() {
    if (!shown_) return;
    // Cleared first, so a second call, such as the destructor's, does nothing.
    shown_ = false;
    std::lock_guard lock(stderrMutex());
#if defined(_WIN32)
    clearConsoleLine(stderr, drawn_);
#else
    std::fputs("\r\033[K", stderr);
#endif
    std::fflush(stderr);
}

}  // namespace zorvik::tool
