// The main thread's display loop: the BIOS tick counter, frames on odd passes, focus,
// lock keys and window events on even passes, the idle sleep while the program waits for
// a key, the mouse queue and the shutdown.
#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cstdlib>

#include "display/display.h"
#include "errors/errors.h"
#include "files/files.h"
#include "frame/frame.h"
#include "frame/private/frame_host.h"
#include "frame/private/frame_logic.h"
#include "ime/ime.h"
#include "keyboard/keyboard.h"
#include "platform/platform.h"
#include "sound/sound.h"

namespace {

// A pass sleeps about 16 ms, so the screen is presented about 30 times a second and
// events are read as often between presents.
constexpr uint32_t kLoopPassSleepMs = kLoopPassMs;

// Nothing but the window system can give the loop work while the program sleeps in a
// key wait: no sound waiting to start, no held key to repeat, no composition showing,
// no request from another thread.
bool loop_nothing_else_pending() {
    if (AutoDisplay.load() != 1 || key_composition_state.load() != 0) return false;
    if (frame_state.display_suspend.load() != 0 || frame_state.window_hidden_state.load() != 0 ||
        frame_state.exit_requested.load() != 0) {
        return false;
    }
    if (tone_queue.read_position.load() != tone_queue.write_position.load()) return false;
    if (InputMethod_GetEventNumber() > 0) return false;  // one input-method event per pass
    int key_count = 0;
    const Uint8* keys = SDL_GetKeyState(&key_count);
    for (int k = 0; keys != nullptr && k < key_count; ++k) {
        if (keys[k] != 0 && k != SDLK_NUMLOCK && k != SDLK_CAPSLOCK && k != SDLK_SCROLLOCK) return false;
    }
    return true;
}

// The Xlib connection the window's events arrive on; null where there is none (another
// video driver), which leaves the loop at its plain rhythm.
_XDisplay* loop_window_display() {
    static bool asked = false;
    static _XDisplay* display = nullptr;
    if (!asked) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWMInfo(&info) > 0 && info.subsystem == SDL_SYSWM_X11) display = info.info.x11.display;
        asked = true;
    }
    return display;
}

void loop_wait_while_suspended() {
    uint32_t expected = 1;
    if (!frame_state.display_suspend.compare_exchange_strong(expected, 2)) return;
    while (frame_state.display_suspend.load() == 2) frame_delay_ms(1);
}

// SDL is told only when the setting changes.
void loop_set_key_repeat(bool on) {
    if ((key_repeat_on.load() != 0) != on) {
        SDL_EnableKeyRepeat(on ? kKeyRepeatDelayMs : 0, on ? kKeyRepeatIntervalMs : 0);
    }
    key_repeat_on.store(on ? 1 : 0);
}

void loop_follow_focus() {
    const Uint8 state = SDL_GetAppState();
    loop_set_key_repeat((state & SDL_APPINPUTFOCUS) != 0 && (state & SDL_APPACTIVE) != 0);
}

void loop_mouse_motion(const SDL_MouseMotionEvent& motion) {
    MouseRecord record{motion.x, motion.y, motion.state, motion.xrel, motion.yrel};
    uint32_t ignore = motion_ignore_count.load();
    if (ignore > 0) {
        record.move_x = 0;
        record.move_y = 0;
        motion_ignore_count.store(ignore - 1);
    }
    mouse_queue_append(record);
    record.move_x = 0;
    record.move_y = 0;
    mouse_queue_append(record);
}

void loop_mouse_button(const SDL_MouseButtonEvent& button, bool down) {
    const uint32_t buttons = frame_mouse_buttons_after(mouse_queue.records[mouse_queue.write_position.load()].buttons, button.button, down);
    mouse_queue_append(MouseRecord{button.x, button.y, buttons, 0, 0});
}

void loop_key(const SDL_KeyboardEvent& key) {
    KeyEventRecord record{};
    record.type = key.type == SDL_KEYDOWN ? KeyEventType::down : KeyEventType::up;
    record.symbol = static_cast<int32_t>(key.keysym.sym);
    record.modifiers = static_cast<uint32_t>(key.keysym.mod);
    record.unicode = key.keysym.unicode;
    record.scancode = key.keysym.scancode;
    key_translate_event(record);
}

void loop_handle_events() {
    ime_pump_window();
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                if (!ime_owns_keyboard()) loop_key(event.key);  // else read with the input method
                break;
            case SDL_MOUSEMOTION:
                loop_mouse_motion(event.motion);
                break;
            case SDL_MOUSEBUTTONDOWN:
                loop_mouse_button(event.button, true);
                break;
            case SDL_MOUSEBUTTONUP:
                loop_mouse_button(event.button, false);
                break;
            case SDL_QUIT:
                if (frame_state.close_intercept.load() == 1) {
                    frame_state.close_requests.fetch_or(1);
                } else {
                    runtime_shutdown();
                }
                break;
            default:
                break;  // joystick events go to an input-device service this program lacks
        }
    }
}

}  // namespace

FrameLoopPass frame_loop_pass(uint32_t& parity) {
    FrameLoopPass pass{false, false, 0};
    loop_wait_while_suspended();
    frame_store_bios_ticks();

    bool present_now = false;
    const int32_t hidden = frame_state.window_hidden_state.load();
    if (hidden == -1) {
        frame_delay_ms(64);
        return pass;
    }
    if (hidden != 0) {
        // First pass after hiding: one last frame, no events until shown again.
        int32_t expected = hidden;
        frame_state.window_hidden_state.compare_exchange_strong(expected, -1);
        loop_set_key_repeat(false);
        present_now = true;
    } else {
        display_status_retrace.store(1);
        display_status_frame.store(1);
        if (frame_state.exit_requested.load() != 0) {
            frame_state.display_suspend.store(2);
            runtime_shutdown();
        }
        parity ^= 1;
        sound_service_queue();
        present_now = parity == 1;
    }

    if (present_now && AutoDisplay.load() != 0) {
        const uint32_t sleep_epoch = key_program_sleep_epoch();
        display_frame();
        pass.presented = true;
        if (hidden == 0 && sleep_epoch != 0 && key_program_sleep_epoch() == sleep_epoch && loop_nothing_else_pending()) {
            pass.idle_frames = display_idle_frames();
        }
    }
    display_status_frame.store(0);
    if (hidden != 0) return pass;
    if (frame_state.window_hidden_state.load() == 0 && parity == 0) {
        loop_follow_focus();
        ime_loop_step();
        key_sync_locks();
        loop_handle_events();
        sound_check_music_limit();
        pass.events_handled = true;
    }
    // One sleep per pass, after its work: the first pass presents at once, and the
    // passes keep their 16 ms rhythm of present and event passes.
    frame_delay_ms(kLoopPassSleepMs);
    return pass;
}

void frame_loop_idle(uint32_t idle_frames, uint32_t& parity) {
    // The present pass just run had its sleep; next would come an event pass. Left out:
    // every pass up to the one presenting frame idle_frames from now.
    _XDisplay* display = loop_window_display();
    if (idle_frames < 2 || display == nullptr) return;
    SDL_Event queued;
    if (SDL_PeepEvents(&queued, 1, SDL_PEEKEVENT, SDL_ALLEVENTS) > 0) return;
    const uint32_t passes = 2 * idle_frames - 1;
    const uint32_t start_ms = SDL_GetTicks();
    if (!platform_wait_window_input(display, passes * kLoopPassMs)) {
        display_skip_frames(idle_frames - 1);
        parity = 0;  // the next pass presents
        return;
    }
    // Input arrived: count the presents slept through and handle it in an event pass now.
    const uint32_t skipped = std::min(frame_idle_presents_skipped(SDL_GetTicks() - start_ms), idle_frames - 1);
    display_skip_frames(skipped);
    parity = 1;  // the next pass handles events
}

[[noreturn]] void DisplayLoop() {
    uint32_t parity = 0;
    for (;;) {
        const FrameLoopPass pass = frame_loop_pass(parity);
        if (pass.idle_frames >= 2) frame_loop_idle(pass.idle_frames, parity);
    }
}

[[noreturn]] void runtime_shutdown() {
    error_state.stop_requested.store(1);
    error_state.event_pending.store(1);
    key_wake_waiters();
    error_wake_check();
    frame_timer_wake();
    if (frame_state.program_thread != nullptr) SDL_WaitThread(frame_state.program_thread, nullptr);
    frame_state.program_thread = nullptr;
    while (frame_state.finished_mask.load() != 3) frame_delay_ms(16);
    if (frame_state.timer_thread != nullptr) SDL_WaitThread(frame_state.timer_thread, nullptr);
    frame_state.timer_thread = nullptr;
    file_close_all_at_exit();
    SDL_ShowCursor(0);
    if (frame_mouse_cursor != nullptr) SDL_FreeCursor(frame_mouse_cursor);
    frame_mouse_cursor = nullptr;
    std::exit(frame_state.exit_code.load());
}
