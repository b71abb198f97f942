// Tests of the display loop's passes on the dummy video driver: present and event passes
// alternate, close requests, mouse records, key events, the hidden window, the suspend
// handshake and the BIOS tick counter.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "display/display.h"
#include "display/fonts.h"
#include "errors/errors.h"
#include "frame/frame.h"
#include "frame/private/frame_host.h"
#include "frame/private/frame_logic.h"
#include "keyboard/keyboard.h"
#include "numbers/numbers.h"
#include "screen/screen.h"
#include "strings/strings.h"

namespace {

// SDL is started once for the whole suite with the dummy video driver and timer. Each test then
// starts with automatic display on, close requests intercepted and counted from zero, and the
// window shown.
class FrameLoop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER), 0) << SDL_GetError();
        font_tables_init();
        string_engine_init();
        key_tables_init();
        timer_calibrate();
        screen_startup();
    }
    static void TearDownTestSuite() { SDL_Quit(); }

    void SetUp() override {
        AutoDisplay.store(1);
        frame_state.close_intercept.store(1);  // a close request must never end the test
        frame_state.close_requests.store(0);
        frame_state.window_hidden_state.store(0);
        frame_state.exit_requested.store(0);
        drain();  // the first frame opens the window, which ignores the next motions
        // Zeroing the count after the drain lets each test's first motion be recorded with its
        // movement.
        motion_ignore_count.store(0);
    }

    // Runs passes until an event pass has handled everything pushed so far.
    void drain() {
        // Passes alternate between present and event, so two passes hold one event pass whatever
        // the parity is. The key hits drained afterwards keep leftover keys from reaching the next
        // test.
        for (int i = 0; i < 2; ++i) frame_loop_pass(parity);
        while (key_hit_pop() != 0) {
        }
    }

    static void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 0) << SDL_GetError(); }

    // Step 0 is the slot at write_position, which the tests treat as the newest record, and step 1
    // is the one before it. The uint16_t cast wraps the subtraction in step with the 16-bit
    // position.
    const MouseRecord& record_back(int steps) const {
        return mouse_queue.records[static_cast<uint16_t>(mouse_queue.write_position.load() - steps)];
    }

    // Kept across a test's passes so that drain continues the same present and event alternation.
    uint32_t parity = 0;
};

TEST_F(FrameLoop, PresentAndEventPassesAlternateStartingWithAPresent) {
    uint32_t fresh_parity = 0;
    const FrameLoopPass first = frame_loop_pass(fresh_parity);
    EXPECT_TRUE(first.presented);
    EXPECT_FALSE(first.events_handled);
    const FrameLoopPass second = frame_loop_pass(fresh_parity);
    EXPECT_FALSE(second.presented);
    EXPECT_TRUE(second.events_handled);
    EXPECT_TRUE(frame_loop_pass(fresh_parity).presented);
}

TEST_F(FrameLoop, ManualDisplayLeavesPresentingToTheProgram) {
    AutoDisplay.store(0);
    uint32_t fresh_parity = 0;
    EXPECT_FALSE(frame_loop_pass(fresh_parity).presented);
    AutoDisplay.store(1);
}

// Ten passes taking at least 160 ms means each pass waits about 16 ms.
TEST_F(FrameLoop, APassSleepsAboutSixteenMilliseconds) {
    const uint32_t start = SDL_GetTicks();
    for (int i = 0; i < 10; ++i) frame_loop_pass(parity);
    EXPECT_GE(SDL_GetTicks() - start, 160u);
}

// With close_intercept set, a quit event is only counted in close_requests, and exit_requested
// stays 0.
TEST_F(FrameLoop, InterceptedCloseOnlyRecordsTheRequest) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    push(quit);
    drain();
    EXPECT_EQ(frame_state.close_requests.load(), 1u);
    EXPECT_EQ(frame_state.exit_requested.load(), 0);
}

TEST_F(FrameLoop, MotionMakesTwoRecordsTheSecondWithoutMovement) {
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 100;
    motion.motion.y = 50;
    motion.motion.xrel = 3;
    motion.motion.yrel = -2;
    motion.motion.state = SDL_BUTTON(1);
    // The wrapping 16-bit difference from this position counts the records the motion added.
    const uint16_t before = mouse_queue.write_position.load();
    push(motion);
    drain();
    ASSERT_EQ(static_cast<uint16_t>(mouse_queue.write_position.load() - before), 2);
    EXPECT_EQ(record_back(1).x, 100);
    EXPECT_EQ(record_back(1).y, 50);
    EXPECT_EQ(record_back(1).buttons, 1u);
    EXPECT_EQ(record_back(1).move_x, 3);
    EXPECT_EQ(record_back(1).move_y, -2);
    EXPECT_EQ(record_back(0).x, 100);
    EXPECT_EQ(record_back(0).move_x, 0);
    EXPECT_EQ(record_back(0).move_y, 0);
}

TEST_F(FrameLoop, MotionAfterAModeChangeRecordsNoMovement) {
    // With one motion to ignore, that motion is recorded with zero movement and uses up the count.
    motion_ignore_count.store(1);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 7;
    motion.motion.y = 8;
    motion.motion.xrel = 5;
    motion.motion.yrel = 5;
    push(motion);
    drain();
    EXPECT_EQ(record_back(1).move_x, 0);
    EXPECT_EQ(record_back(1).move_y, 0);
    EXPECT_EQ(motion_ignore_count.load(), 0u);
}

// SDL button 3 shows as bit value 4 in the record's buttons, just as button 1 showed as 1 in the
// motion test.
TEST_F(FrameLoop, ButtonsSetAndClearTheirBitsOnThePreviousRecord) {
    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.button = 3;
    button.button.x = 30;
    button.button.y = 40;
    push(button);
    drain();
    EXPECT_EQ(record_back(0).buttons & 4u, 4u);
    EXPECT_EQ(record_back(0).x, 30);
    button.type = SDL_MOUSEBUTTONUP;
    push(button);
    drain();
    EXPECT_EQ(record_back(0).buttons & 4u, 0u);
}

TEST_F(FrameLoop, KeyEventsReachTheKeyHitQueue) {
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_a;
    key.key.keysym.unicode = 'a';
    push(key);
    key.type = SDL_KEYUP;
    push(key);
    // Two bare passes stand in for drain here, since drain would pop the keys before they could be
    // checked. The key up arrives as the negated code.
    for (int i = 0; i < 2; ++i) frame_loop_pass(parity);
    EXPECT_EQ(key_hit_pop(), 97);
    EXPECT_EQ(key_hit_pop(), -97);
}

TEST_F(FrameLoop, HiddenWindowPresentsOnceThenNeitherPresentsNorPolls) {
    // State 1 asks for hiding. The first pass presents once and sets the state to -1, and key
    // repeat goes off. Passes after that skip both presenting and polling until the state is set
    // back to 0.
    frame_state.window_hidden_state.store(1);
    const FrameLoopPass first = frame_loop_pass(parity);
    EXPECT_TRUE(first.presented);
    EXPECT_FALSE(first.events_handled);
    EXPECT_EQ(frame_state.window_hidden_state.load(), -1);
    EXPECT_EQ(key_repeat_on.load(), 0);
    const FrameLoopPass hidden = frame_loop_pass(parity);
    EXPECT_FALSE(hidden.presented);
    EXPECT_FALSE(hidden.events_handled);
    frame_state.window_hidden_state.store(0);
    drain();
}

// The pass sets display_suspend to 2 and waits. The holder sees 2, waits 30 ms and writes 0, so
// the pass can only return after released is true.
TEST_F(FrameLoop, SuspendHandshakeHoldsThePassUntilReleased) {
    std::atomic<bool> released{false};
    frame_state.display_suspend.store(1);
    std::thread holder([&] {
        while (frame_state.display_suspend.load() != 2) SDL_Delay(1);
        SDL_Delay(30);
        released.store(true);
        frame_state.display_suspend.store(0);
    });
    frame_loop_pass(parity);
    EXPECT_TRUE(released.load());
    holder.join();
}

TEST_F(FrameLoop, PassKeepsTheBiosTickCounterCurrent) {
    frame_loop_pass(parity);
    const uint32_t expected = frame_bios_ticks(timer_ticks_ms(), timer_origin_ticks, timer_origin_ms) & 0xFFFFFF;
    // The counter is stored as three little-endian bytes, masked to 24 bits, with the fourth byte
    // 0. The unsigned difference allows the clock to move on by one tick after the pass stored it.
    const uint32_t stored = EmulatedMemory[kBiosTickCounter] | EmulatedMemory[kBiosTickCounter + 1] << 8 |
                            EmulatedMemory[kBiosTickCounter + 2] << 16;
    EXPECT_LE(expected - stored, 1u);  // at most one tick passed since the pass stored it
    EXPECT_EQ(EmulatedMemory[kBiosTickCounter + 3], 0);
}

// An idle sleep counts the present passes it went past, so the blink keeps time; the
// first present pass comes one pass (16 ms) after the sleep began, then every 32 ms.
TEST(FrameIdle, PresentsSkippedFollowThePassRhythm) {
    struct Case { uint32_t elapsed_ms; uint32_t presents; };
    // Every case fits (elapsed + 16) / 32 rounded down. For example, 47 ms gives 63 / 32 = 1 and
    // 48 ms gives 64 / 32 = 2.
    constexpr Case kCases[] = {{0, 0}, {15, 0}, {16, 1}, {47, 1}, {48, 2}, {79, 2}, {80, 3}, {112, 4}};
    for (const Case& c : kCases) EXPECT_EQ(frame_idle_presents_skipped(c.elapsed_ms), c.presents) << c.elapsed_ms;
}

// On a text page the next frame with anything new is the next cursor or blink phase:
// the frame counter's next multiple of 4.
TEST_F(FrameLoop, IdleFramesRunToTheNextCursorPhase) {
    drain();
    // The first count depends on where the frame counter stands, between 1 and 4. After skipping
    // to that phase the next one is a full 4 frames away, and one skipped frame leaves 3.
    const uint32_t first = display_idle_frames();
    EXPECT_GE(first, 1u);
    EXPECT_LE(first, 4u);
    display_skip_frames(first);
    EXPECT_EQ(display_idle_frames(), 4u);
    display_skip_frames(1);
    EXPECT_EQ(display_idle_frames(), 3u);
}

// 0x46C and TIMER read one clock: whatever the tick source says, the counter is TIMER's
// seconds times 18.2.
TEST_F(FrameLoop, BiosTickCounterAndTimerShareOneClock) {
    // fake_ms is static so the lambda below can read it without a capture. Only a lambda without
    // captures converts to the plain function pointer that timer_tick_source holds.
    static uint32_t fake_ms = 0;
    // The tick source and the timer origin are saved so the end of the test can put them back for
    // later tests.
    uint32_t (*const saved_source)() = timer_tick_source;
    const uint32_t saved_ticks = timer_origin_ticks;
    const uint32_t saved_ms = timer_origin_ms;
    timer_tick_source = [] { return fake_ms; };
    struct Case { uint32_t now_ms; uint32_t origin_ticks; uint32_t origin_ms; };
    constexpr Case kCases[] = {{1000000, 0, 3600000}, {5000, 4000, 43200500}, {77777, 77000, 0}};
    for (const Case& c : kCases) {
        fake_ms = c.now_ms;
        timer_origin_ticks = c.origin_ticks;
        timer_origin_ms = c.origin_ms;
        frame_store_bios_ticks();
        const uint32_t stored = EmulatedMemory[kBiosTickCounter] | EmulatedMemory[kBiosTickCounter + 1] << 8 |
                                EmulatedMemory[kBiosTickCounter + 2] << 16;
        const double timer = timer_seconds(0.001, 1);
        // Seconds times 18.2 in integer arithmetic: TIMER rounded to whole milliseconds, times
        // 182, divided by 10000.
        EXPECT_EQ(stored, static_cast<uint32_t>(std::llround(timer * 1000.0) * 182 / 10000)) << c.now_ms;
    }
    timer_tick_source = saved_source;
    timer_origin_ticks = saved_ticks;
    timer_origin_ms = saved_ms;
}

}  // namespace
