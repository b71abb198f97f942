// Waiting for a key without polling: INPUT and the key wait sleep until a key reaches
// the BIOS ring or a stop is requested.
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "input_fixture.h"

namespace {

// Voluntary context switches of one thread of this process: one per sleep.
long thread_sleeps(pid_t tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    }
    return -1;
}

using KeyWait = InputTest;

TEST_F(KeyWait, AKeyOrAStopRequestEndsTheWaitAtOnce) {
    using clock = std::chrono::steady_clock;
    struct Case { const char* what; void (*wake)(); };
    const Case cases[] = {
        {"a key", [] { key_press('x'); key_release('x'); }},
        {"a stop request", [] { error_state.stop_requested.store(1); key_wake_waiters(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        error_state.stop_requested.store(0);
        const uint64_t seen = key_arrival_count();
        std::thread waker([&c] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            c.wake();
        });
        const auto start = clock::now();
        key_wait_for_arrival(seen, 60000);
        EXPECT_LT(clock::now() - start, std::chrono::seconds(20));  // woken, not timed out
        waker.join();
        while (key_hit_pop() != 0) {
        }
    }
    error_state.stop_requested.store(0);
}

// INPUT with nothing typed sleeps: over 400 ms its thread sleeps a handful of times
// (polling every 10 ms made it about 40), and the key typed afterwards still ends it.
TEST_F(KeyWait, InputSleepsUntilTheKeyArrives) {
    int16_t value = 0;
    InputTargetList[1] = InputTarget{16, &value};  // a 16-bit INTEGER
    std::atomic<pid_t> input_tid{0};
    std::thread input([&] {
        input_tid.store(static_cast<pid_t>(syscall(SYS_gettid)));
        input_statement(1, 1);
    });
    while (input_tid.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const long before = thread_sleeps(input_tid.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const long after = thread_sleeps(input_tid.load());
    for (KeyHitCode code : typed("42\r")) {
        key_press(code);
        key_release(code);
    }
    input.join();
    EXPECT_EQ(value, 42);
    ASSERT_GE(before, 0);
    EXPECT_LT(after - before, 10);
}

}  // namespace
