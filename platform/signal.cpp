// Wake-ups between threads: a waiting thread sleeps until another raises its signal,
// instead of polling on a timer.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/platform.h"

struct PlatformSignal {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t count = 0;
};

// Signals live for the whole process: threads may still wait on them while it exits.
PlatformSignal* platform_signal_new() { return new PlatformSignal; }

uint64_t platform_signal_count(PlatformSignal* signal) {
    std::lock_guard<std::mutex> lock(signal->mutex);
    return signal->count;
}

void platform_signal_raise(PlatformSignal* signal) {
    {
        std::lock_guard<std::mutex> lock(signal->mutex);
        ++signal->count;
    }
    signal->changed.notify_all();
}

bool platform_signal_wait(PlatformSignal* signal, uint64_t seen_count, uint32_t timeout_ms) {
    std::unique_lock<std::mutex> lock(signal->mutex);
    return signal->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                    [&] { return signal->count != seen_count; });
}
