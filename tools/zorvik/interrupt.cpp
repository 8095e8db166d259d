#include "interrupt.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>

namespace zorvik::tool {
namespace {

std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// One slot per output being written at a time (-j allows 256).
std::array<std::atomic<const char*>, 256> gTemporaryFiles{};
static_assert(std::atomic<const char*>::is_always_lock_free);

extern "C" void onInterrupt(int) {
    if (gInterrupted.exchange(true)) {
        for (auto& slot : gTemporaryFiles) {
            const char* path = slot.load();
            if (path != nullptr) unlink(path);
        }
        _exit(1);
    }
}

}  // namespace

void installInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = &onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read returns EINTR
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool interruptRequested() { return gInterrupted.load(); }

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
