/*
 * Keeps a process-wide registry of window classes and windows, and one message queue per thread,
 * to stand in for a window system. Creating a window ties it to the creating thread's queue;
 * posting looks the window up and appends to that queue, and the owner's loop takes messages out
 * and dispatches them to the window's procedure. One mutex guards the registry and each queue has
 * its own. Where both are held, the registry's is taken first, and no procedure is called under
 * either.
 */
#include "platform/messages.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zorvik::platform {
namespace {

// The mutex guards the other fields. Quit is a flag rather than a queued message, so messages
// posted even after it are still delivered first.
struct ThreadQueue {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<MSG> messages;
    bool quitPosted = false;  // WM_QUIT waits until the queue is otherwise empty
    int quitCode = 0;
};

struct ClassEntry {
    WNDCLASS windowClass;
    std::string name;   // owns the name that windowClass points to
    int windows;        // windows of this class that exist
};

// The procedure is copied from the class at creation, so dispatch needs no class lookup. Sharing
// the queue keeps it valid for a thread that is posting even if the owner thread has ended.
struct WindowEntry {
    std::string className;
    WNDPROC procedure;
    std::vector<std::uint8_t> extra;     // the window extra bytes
    std::shared_ptr<ThreadQueue> queue;  // the owner thread's queue
    std::thread::id owner;
    bool doomed = false;                 // destroyed from another thread, gone at the owner's next dispatch
};

struct Registry {
    std::mutex lock;
    std::map<std::string, ClassEntry> classes;
    std::map<HWND, WindowEntry> windows;
    // Only ever incremented, so the first handle is 1, 0 stays free to mean no window, and a
    // message left over from a destroyed window cannot reach a newer one.
    HWND lastHandle = 0;
};

// Never destroyed: the library's detach may run after static destructors.
Registry& registry() {
    static Registry* instance = new Registry;
    return *instance;
}

std::shared_ptr<ThreadQueue>& currentQueue() {
    thread_local std::shared_ptr<ThreadQueue> queue = std::make_shared<ThreadQueue>();
    return queue;
}

// Carries a destroy asked for on another thread to the owner. Taken from the
// range Windows keeps for registered messages, and honoured only for a
// window that is doomed, so no message of an application can mean it.
constexpr UINT kDestroyRequest = 0xC0DE;

bool extraRange(const WindowEntry& window, int index) {
    // The sign is tested before the cast, which would turn a negative index into a huge one. With
    // 8 extra bytes and an 8-byte LONG_PTR, index 0 fits (0 + 8 <= 8) and index 1 does not (9 >
    // 8).
    return index >= 0 && static_cast<std::size_t>(index) + sizeof(LONG_PTR) <= window.extra.size();
}

// With the registry locked.
void eraseWindow(Registry& r, std::map<HWND, WindowEntry>::iterator window) {
    // The class is looked up before the erase because the name used as the key lives in the window
    // entry.
    auto cls = r.classes.find(window->second.className);
    if (cls != r.classes.end()) cls->second.windows -= 1;
    r.windows.erase(window);
}

}  // namespace

bool registerClass(const WNDCLASS& windowClass) {
    if (windowClass.lpszClassName == nullptr || windowClass.lpfnWndProc == nullptr || windowClass.cbWndExtra < 0)
        return false;
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    std::string name = windowClass.lpszClassName;
    if (r.classes.count(name) != 0) return false;
    ClassEntry& entry = r.classes[name];
    entry.name = name;
    entry.windowClass = windowClass;
    // Must follow the struct copy, which brings in the caller's pointer. Map nodes do not move, so
    // the pointer to the entry's own string holds until the class is erased, and the caller may
    // free its name.
    entry.windowClass.lpszClassName = entry.name.c_str();
    entry.windows = 0;
    return true;
}

bool unregisterClass(const char* className, HINSTANCE /*instance*/) {
    if (className == nullptr) return false;
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    auto found = r.classes.find(className);
    // Refusing while windows remain means that a window's class entry outlives it, which keeps the
    // count in eraseWindow right.
    if (found == r.classes.end() || found->second.windows != 0) return false;
    r.classes.erase(found);
    return true;
}

HWND createWindow(std::uint32_t /*exStyle*/, const char* className, const char* /*title*/, std::uint32_t /*style*/,
                  int /*x*/, int /*y*/, int /*width*/, int /*height*/, HWND /*parent*/, const void* /*menu*/,
                  HINSTANCE /*instance*/, const void* /*param*/) {
    if (className == nullptr) return 0;
    // Fetched before the registry is locked; this is a copy of the thread's shared pointer, so
    // moving it into the entry below leaves the thread's own in place.
    std::shared_ptr<ThreadQueue> queue = currentQueue();
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    auto found = r.classes.find(className);
    if (found == r.classes.end()) return 0;
    const HWND handle = ++r.lastHandle;
    WindowEntry& window = r.windows[handle];
    window.className = className;
    window.procedure = found->second.windowClass.lpfnWndProc;
    window.extra.assign(static_cast<std::size_t>(found->second.windowClass.cbWndExtra), 0);
    window.queue = std::move(queue);
    window.owner = std::this_thread::get_id();
    found->second.windows += 1;
    return handle;
}

bool destroyWindow(HWND window) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    auto found = r.windows.find(window);
    if (found == r.windows.end()) return false;
    if (found->second.owner != std::this_thread::get_id()) {
        WindowEntry& doomed = found->second;
        // From here dispatchMessage no longer calls the procedure, even for messages queued
        // earlier. Clearing the extra bytes makes a later getWindowLong read 0 instead of a stale
        // instance address.
        doomed.doomed = true;
        std::fill(doomed.extra.begin(), doomed.extra.end(), 0);
        {
            // The registry stays locked here, so the owner cannot erase the entry while its queue
            // is in use. A second request for the same window is harmless: the first erases it and
            // dispatch then finds nothing.
            std::lock_guard queueGuard(doomed.queue->lock);
            doomed.queue->messages.push_back(MSG{window, kDestroyRequest, 0, 0});
        }
        doomed.queue->arrived.notify_one();
        return true;
    }
    eraseWindow(r, found);
    return true;
}

bool isWindow(HWND window) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    return r.windows.count(window) != 0;
}

LONG_PTR setWindowLong(HWND window, int index, LONG_PTR value) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    auto found = r.windows.find(window);
    if (found == r.windows.end() || !extraRange(found->second, index)) return 0;
    std::uint8_t* at = found->second.extra.data() + index;
    LONG_PTR previous;
    // Copied bytewise because the index need not be aligned for a LONG_PTR.
    std::memcpy(&previous, at, sizeof previous);
    std::memcpy(at, &value, sizeof value);
    return previous;
}

LONG_PTR getWindowLong(HWND window, int index) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    auto found = r.windows.find(window);
    if (found == r.windows.end() || !extraRange(found->second, index)) return 0;
    LONG_PTR value;
    std::memcpy(&value, found->second.extra.data() + index, sizeof value);
    return value;
}

int windowCount(const char* className) {
    if (className == nullptr) return 0;
    const auto self = std::this_thread::get_id();
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    int count = 0;
    for (const auto& [handle, window] : r.windows)
        if (window.owner == self && window.className == className) ++count;
    return count;
}

bool postMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<ThreadQueue> queue;
    {
        Registry& r = registry();
        std::lock_guard guard(r.lock);
        auto found = r.windows.find(window);
        if (found == r.windows.end()) return false;
        // Taking a share of the queue lets the registry lock go before the queue's is taken. If
        // the window is destroyed in between, the message is still queued and dispatch drops it.
        queue = found->second.queue;
    }
    {
        std::lock_guard guard(queue->lock);
        queue->messages.push_back(MSG{window, message, wParam, lParam});
    }
    queue->arrived.notify_one();
    return true;
}

void postQuitMessage(int exitCode) {
    ThreadQueue& queue = *currentQueue();
    std::lock_guard guard(queue.lock);
    // No notify is needed: the queue is the calling thread's own, so nobody can be waiting on it
    // now. Posting again before the quit is taken only replaces the exit code.
    queue.quitPosted = true;
    queue.quitCode = exitCode;
}

namespace {

// With the queue locked and something to take.
MSG takeMessage(ThreadQueue& queue) {
    if (queue.messages.empty()) {
        // Clearing the flag delivers each quit once. With one message queued and quit posted with
        // code 3, the first call returns that message and the second returns kQuitMessage with
        // wParam 3.
        queue.quitPosted = false;
        return MSG{0, kQuitMessage, static_cast<WPARAM>(queue.quitCode), 0};
    }
    const MSG message = queue.messages.front();
    queue.messages.pop_front();
    return message;
}

}  // namespace

void getMessage(MSG& message) {
    ThreadQueue& queue = *currentQueue();
    std::unique_lock guard(queue.lock);
    // The wait releases the queue lock so that other threads can post. The condition is tested
    // before sleeping and after each wake, so earlier messages are not missed and spurious wakes
    // are ignored.
    queue.arrived.wait(guard, [&] { return !queue.messages.empty() || queue.quitPosted; });
    message = takeMessage(queue);
}

bool peekMessage(MSG& message) {
    ThreadQueue& queue = *currentQueue();
    std::lock_guard guard(queue.lock);
    if (queue.messages.empty() && !queue.quitPosted) return false;
    message = takeMessage(queue);
    return true;
}

void translateMessage(const MSG& /*message*/) {}

LRESULT dispatchMessage(const MSG& message) {
    WNDPROC procedure = nullptr;
    {
        Registry& r = registry();
        std::lock_guard guard(r.lock);
        auto found = r.windows.find(message.hwnd);
        // Also covers kQuitMessage, whose window is 0: dispatching it does nothing, so the loop
        // itself has to recognise it.
        if (found == r.windows.end()) return 0;
        if (found->second.doomed) {
            if (message.message == kDestroyRequest) eraseWindow(r, found);
            return 0;
        }
        procedure = found->second.procedure;
    }
    // Called after the registry lock is released, because the procedure may create, destroy or
    // post, and each of these locks the same non-recursive mutex.
    return procedure(message.hwnd, message.message, message.wParam, message.lParam);
}

LRESULT defWindowProc(HWND /*window*/, UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) { return 0; }

}  // namespace zorvik::platform
