// The program and timer threads: the program thread's entry and its way out of the
// process, the timer thread's due marking, and the runtime's sleep.
#include <SDL.h>
#include <pthread.h>

#include <cmath>

#include "errors/errors.h"
#include "errors/traps.h"
#include "frame/frame.h"
#include "frame/private/frame_host.h"
#include "frame/private/frame_logic.h"
#include "numbers/numbers.h"
#include "platform/platform.h"

void frame_delay_ms(uint32_t duration_ms) { platform_sleep_ms(duration_ms); }

[[noreturn]] void thread_stop_program() {
    frame_state.finished_mask.fetch_or(1);
    while (error_state.stop_requested.load() == 0) frame_delay_ms(16);
    // The thread ends itself with pthread_exit: the forced unwind runs the destructors of
    // every runtime frame between here and the thread entry, and SDL's wrapper needs
    // nothing after the entry returns (the main thread joins with SDL_WaitThread).
    pthread_exit(nullptr);
}

TimerPassResult frame_timer_pass(double now_seconds) {
    TimerPassResult result{0, 0, false, 0.0};
    const uint32_t count = timer_trap_table.count.load();
    for (uint32_t i = 0; i < count; ++i) {
        TimerTrap& record = timer_trap_table.records[i];
        if (record.in_use.load() != 0 && record.handler_present.load() != 0 && record.state.load() != 0) {
            ++result.armed;
            if (record.due.load() == kTimerIdle &&
                frame_timer_record_due(now_seconds, record.interval_seconds, record.last_time_seconds)) {
                record.due.store(kTimerDue);
                error_state.event_pending.store(1);
                ++result.marked;
            }
            const double next = record.due.load() == kTimerIdle
                                    ? record.last_time_seconds + record.interval_seconds
                                    : now_seconds + kTimerBusyLookSeconds;
            if (result.next_look_seconds == 0.0 || next < result.next_look_seconds) result.next_look_seconds = next;
        }
        if (frame_state.timer_suspend.load() == 1) {
            result.interrupted = true;
            return result;
        }
    }
    return result;
}

uint32_t frame_timer_sleep_ms(const TimerPassResult& pass, double now_seconds, uint32_t limit_ms) {
    if (pass.armed == 0) return limit_ms;
    const double wait_ms = std::ceil((pass.next_look_seconds - now_seconds) * 1000.0) + 1.0;
    if (!(wait_ms >= 1.0)) return 1;
    if (wait_ms >= limit_ms) return limit_ms;
    return static_cast<uint32_t>(wait_ms);
}

namespace {
PlatformSignal* const timer_wake_signal = platform_signal_new();
}  // namespace

void frame_timer_wake() { platform_signal_raise(timer_wake_signal); }

int TimerThread(void*) {
    pthread_setname_np(pthread_self(), "timer");
    // The thread sleeps until the earliest armed record is due; with none armed it
    // sleeps until woken (arming a trap, a suspend request, the stop). The limit only
    // bounds a sleep nobody cut short.
    constexpr uint32_t kSleepLimitMs = 1000;
    while (error_state.stop_requested.load() == 0) {
        const uint64_t seen = platform_signal_count(timer_wake_signal);
        uint32_t expected = 1;
        frame_state.timer_suspend.compare_exchange_strong(expected, 2);
        if (frame_state.timer_suspend.load() != 0) {
            frame_delay_ms(1);
            continue;
        }
        const double now_seconds = timer_ticks_ms() * 0.001;
        const TimerPassResult pass = frame_timer_pass(now_seconds);
        if (pass.interrupted || error_state.stop_requested.load() != 0) continue;
        platform_signal_wait(timer_wake_signal, seen, frame_timer_sleep_ms(pass, now_seconds, kSleepLimitMs));
    }
    frame_state.finished_mask.fetch_or(2);
    return 0;
}
