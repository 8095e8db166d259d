#include "interrupt.h"

#if defined(_WIN32)
#  include "system_win.h"
#endif

#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>

namespace zorvik::tool {
namespace {

std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// One slot per output being written at a time (-j allows 256).
std::array<std::atomic<const char*>, 256> gTemporaryFiles{};
static_assert(std::atomic<const char*>::is_always_lock_free);

// Waits on input that may never come (a pipe, a FIFO, a terminal). A signal
// that lands after the last look at the flag but before the system call
// starts would leave that call blocked for good, so a signal that arrives
// while a wait is marked ends the process here; one that arrives before the
// mark is seen when the mark is taken.
std::atomic<int> gBlockingWaits{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onInterrupt(int) {
    if (gInterrupted.exchange(true) || gBlockingWaits.load() > 0) {
        for (auto& slot : gTemporaryFiles) {
            const char* path = slot.load();
            if (path != nullptr) unlink(path);
        }
        _exit(1);
    }
}

}  // namespace

void installInterruptHandler() {
#if defined(_WIN32)
    // Ctrl-C and Ctrl-Break arrive on a thread of the console's; a read
    // they cannot interrupt is a marked wait, so the handler ends it.
    installConsoleInterruptHandler(&onInterrupt);
#else
    struct sigaction action {};
    action.sa_handler = &onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read returns EINTR
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

bool interruptRequested() { return gInterrupted.load(); }

bool beginBlockingWait() {
    gBlockingWaits.fetch_add(1);
    if (!gInterrupted.load()) return true;
    gBlockingWaits.fetch_sub(1);
    errno = EINTR;
    return false;
}

void endBlockingWait() { gBlockingWaits.fetch_sub(1); }

void registerTemporaryFile(const char* path) {
    for (auto& slot : gTemporaryFiles) {
        const char* empty = nullptr;
        if (slot.compare_exchange_strong(empty, path)) return;
    }
}

void forgetTemporaryFile(const char* path) {
    for (auto& slot : gTemporaryFiles) {
        const char* expected = path;
        if (slot.compare_exchange_strong(expected, nullptr)) return;
    }
}

}  // namespace zorvik::tool
