// The small Linux layer that stands in for the Windows calls the runtime makes:
// message boxes, lock-key state, the executable's path and sleeping.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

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

// Full path of the running executable ("" when unknown).
std::string platform_module_path();

// Sleeps the calling thread. 0 stands for "let others run" and sleeps about 1 ms.
void platform_sleep_ms(uint32_t duration_ms);

// A DOS-style path as the Linux file system knows it: backslashes become slashes, and
// each part that does not exist as written is matched without regard to ASCII case
// against its directory, when exactly one entry matches that way. Parts that match
// nothing, and everything after them, are kept as written (a file about to be made).
std::string platform_host_path(std::string_view dos_path);

// Serial lines through termios. Port n is /dev/ttyS(n-1) unless the environment
// variable BASIC_COMn names another device (a USB adapter, a pty).
std::string platform_serial_device_path(uint32_t port);

enum class PlatformParity : uint8_t { none, even, odd, space, mark };
struct PlatformSerialConfig {
    uint32_t baud;
    PlatformParity parity;
    uint8_t data_bits;   // 5 ... 8
    uint8_t stop_tenths; // 10, 15, 20
    bool rts_off;        // hold RTS low and use no hardware flow control
};

// Opens the device exclusively and sets it up; a descriptor, or -errno on failure
// (the device is closed again when set-up fails).
int platform_serial_open(const std::string& device_path, bool readable, bool writable,
                         const PlatformSerialConfig& config);
void platform_serial_close(int fd);

// Reads up to count bytes, waiting at most timeout_ms in total for all of them
// (0: only what is already waiting). The number of bytes read, or -errno.
int64_t platform_serial_read(int fd, void* buffer, int64_t count, uint32_t timeout_ms);

// Writes count bytes, waiting at most timeout_ms in total (0: no limit, though a set
// *cancel flag ends the wait). The number of bytes written, or -errno.
int64_t platform_serial_write(int fd, const void* data, int64_t count, uint32_t timeout_ms,
                              const std::atomic<uint8_t>* cancel);

// Bytes waiting in the input queue, or -1 when the device cannot tell.
int64_t platform_serial_waiting(int fd);
