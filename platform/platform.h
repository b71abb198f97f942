// The small Linux layer that stands in for the Windows calls the runtime makes:
// message boxes, lock-key state, the executable's path and sleeping.
#pragma once

#include <cstdint>
#include <string>

enum class MessageBoxButtons { ok, yes_no };
enum class MessageBoxResult { ok, yes, no, failed };

// Shows a modal message box with a caption and text (lines separated by '\n').
// On a desktop it is a real dialog window; with no display it writes the caption
// and text to standard error and answers No (or OK).
MessageBoxResult platform_message_box(const char* caption, const char* text, MessageBoxButtons buttons);

// Shows the runtime's SDL window maximised (after an error report in full-screen mode).
void platform_maximize_program_window();

// Lock and modifier keys as the window system sees them now.
enum class PlatformKey { scroll_lock, caps_lock, num_lock, left_shift, right_shift,
                         left_ctrl, right_ctrl, left_alt, right_alt };
struct PlatformKeyState {
    bool held;     // the key is down
    bool toggled;  // the lock is on (lock keys only)
    bool known;    // false when the window system could not be asked (no display)
};
PlatformKeyState platform_key_state(PlatformKey key);

// The three lock toggles at once, for following them every event pass. After the first
// call it costs no round trip to the window system: the state follows the keyboard's
// indicator-change events (where the window system lacks them, one query per call).
struct PlatformLockStates {
    bool known;   // false when the window system could not be asked (no display)
    bool scroll_lock;
    bool caps_lock;
    bool num_lock;
};
PlatformLockStates platform_lock_states();

// Sleeps until the window system has something for the program: input on the window's
// own connection (the Xlib display the window was made on) or a lock-indicator change;
// or until timeout_ms pass or a signal arrives. True when input arrived or was already
// waiting. Main thread (the one that reads the window's events).
struct _XDisplay;
bool platform_wait_window_input(_XDisplay* window_display, uint32_t timeout_ms);

// Full path of the running executable ("" when unknown).
std::string platform_module_path();

// Sleeps the calling thread. 0 stands for "let others run" and sleeps about 1 ms.
void platform_sleep_ms(uint32_t duration_ms);

// A wake-up one thread sleeps on and others raise: a counter guarded by a mutex and a
// condition variable, so a raise between "look" and "sleep" is never lost. The waiter
// reads the count, looks for its work, and sleeps only while the count is unchanged.
struct PlatformSignal;
PlatformSignal* platform_signal_new();
uint64_t platform_signal_count(PlatformSignal* signal);
void platform_signal_raise(PlatformSignal* signal);
// Sleeps until the count differs from seen_count or timeout_ms pass; true when raised.
bool platform_signal_wait(PlatformSignal* signal, uint64_t seen_count, uint32_t timeout_ms);
