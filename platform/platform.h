// The small Linux layer that stands in for the Windows calls the runtime makes:
// message boxes, lock-key state, the executable's path, sleeping and starting other programs.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class MessageBoxButtons { ok, yes_no };
enum class MessageBoxResult { ok, yes, no, failed };

// Shows a modal message box with a caption and text (lines separated by '\n').
// On a desktop it is a real dialog window; with no display it writes the caption
// and text to standard error and answers No (or OK).
MessageBoxResult platform_message_box(const char* caption, const char* text, MessageBoxButtons buttons);

// Shows the runtime's SDL window maximised (after an error report in full-screen mode).
void platform_maximize_program_window();

// Termination signals (SIGTERM, SIGINT, SIGHUP) call on_signal on a thread of their own,
// whatever the other threads are doing. Programs started later begin with the default
// actions. False when the watch cannot be set up.
bool platform_termination_watch(void (*on_signal)(int signal_number));
// Ends the process at once with status, without the exit handlers (another thread may be
// inside a library they would tear down); released programs are ended first.
[[noreturn]] void platform_exit_now(int32_t status);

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
// (0: only what is already waiting); a set *cancel flag ends the wait within about
// 100 ms. The number of bytes read, or -errno.
int64_t platform_serial_read(int fd, void* buffer, int64_t count, uint32_t timeout_ms,
                             const std::atomic<uint8_t>* cancel);

// Writes count bytes, waiting at most timeout_ms in total (0: no limit); a set *cancel
// flag ends the wait within about 100 ms. The number of bytes written, or -errno.
int64_t platform_serial_write(int fd, const void* data, int64_t count, uint32_t timeout_ms,
                              const std::atomic<uint8_t>* cancel);

// Bytes waiting in the input queue, or -1 when the device cannot tell.
int64_t platform_serial_waiting(int fd);

// ---------------------------------------------------------------------------------------
// The window's keyboard through the X input method (stands in for the window procedure
// and the input-method manager): key events, dead keys and compositions as messages.
// ---------------------------------------------------------------------------------------

// Keys routed to fixed codes instead of the key translation.
enum class PlatformSpecialKey : uint8_t { none, cancel, pause, volume, next_track, previous_track, stop, play_pause };

enum class PlatformWindowMessageKind : uint8_t {
    key_down,           // a key went down (what it types, or its accent for a dead key)
    key_up,
    character,          // a character that came without a key of its own
    start_composition,
    composition,        // the composition text, caret and selected clause changed
    end_composition,
    result,             // the composition ended with this text
    open_status,        // the input method was switched on or off
};

struct PlatformWindowMessage {
    PlatformWindowMessageKind kind = PlatformWindowMessageKind::key_down;
    int32_t symbol = 0;           // SDL 1.2 key symbol of the key
    uint32_t modifiers = 0;       // SDL 1.2 modifier mask
    uint8_t scancode = 0;         // the window system's key code
    PlatformSpecialKey special = PlatformSpecialKey::none;
    uint32_t character = 0;       // what the key types (Unicode), 0 when nothing
    uint16_t dead_character = 0;  // the accent of a dead key, 0 for other keys
    std::u16string text;          // composition and result texts (UTF-16)
    int32_t cursor = 0;           // caret, in UTF-16 units
    int32_t clause_start = 0;     // selected clause, in UTF-16 units
    int32_t clause_length = 0;
    bool has_clause = false;
    bool open = false;            // open_status: switched on
    bool result_pending = false;  // end_composition: a result text came with this composition
    bool ending_key_down = false; // end_composition: the key that ended it is still held
};

// Before and after SDL starts its video: keeps SDL's own input-method client off, so
// that keys reach the input method once.
void platform_window_input_before_video_init();
void platform_window_input_after_video_init();

// Opens the own X connection and the input method (the server XMODIFIERS names, else
// the built-in one until a server starts). Main thread, before other threads exist.
void platform_window_input_open();

// Attaches to the SDL window once it exists (own X connection, input method and input
// context); true while attached. Main thread, once per event pass.
bool platform_window_input_attach();

// Reads the window's pending key and input-method events and hands each resulting
// message to `handle`, in order. Server key repeats are dropped unless key_repeat.
void platform_window_input_pump(void (*handle)(const PlatformWindowMessage&), bool key_repeat);

// The window's input context: whether there is one, its open state (false when the
// input method cannot tell), switching it on or off, cancelling a composition, and the
// input method's name ("" when none).
bool platform_window_input_has_context();
// For a loop that sleeps until window input: true when events of the input method's own
// connection are already read and waiting; otherwise fd is that connection to watch
// (-1 when there is none).
bool platform_window_input_watch(int& fd);
bool platform_window_input_is_open();
void platform_window_input_set_open(bool open);
void platform_window_input_cancel_composition();
std::string platform_window_input_method_name();

// SDL 1.2 key symbol, special-key class and dead accent of an X key symbol (the symbol
// of the key's first level for the key symbol; the typed level for the accent).
int32_t platform_sdl_symbol_of_keysym(uint32_t keysym);
PlatformSpecialKey platform_special_key_of_keysym(uint32_t keysym);
uint16_t platform_dead_character_of_keysym(uint32_t keysym);

// ---------------------------------------------------------------------------------------
// Other programs: starting, waiting, reaping and the desktop's helpers.
// ---------------------------------------------------------------------------------------

// Where a started program's standard input and output go.
enum class PlatformOutput {
    inherit,  // the runtime's own (a terminal window gives the program its own anyway)
    discard,  // /dev/null for input, output and errors
};

// Starts argv[0] (a path; no search) with the rest as its arguments, in a process group of
// its own when own_group is set. Every signal starts at its default and no descriptor of
// the runtime beyond 0, 1 and 2 is passed on. Returns the process id, or -1 when the
// program could not be started.
int32_t platform_process_start(const std::vector<std::string>& argv, PlatformOutput output, bool own_group);

// Waits for a started program to end and reaps it. Returns its exit status, 128 + the
// signal number when a signal ended it, or -1 when pid is not a waiting child.
int32_t platform_process_wait(int32_t pid);

// Leaves a started program to run on without anyone waiting: it is reaped as soon as it
// ends (no zombie), and, when end_at_exit is set, its process group is ended (TERM, then
// KILL after a short grace) when the runtime exits while it still runs.
void platform_process_release(int32_t pid, bool end_at_exit);

// Ends released programs that are to end with the runtime (as the exit path does).
void platform_process_end_released();

// Released programs still running (for tests and the exit path).
size_t platform_process_released_count();

// What a path names: nothing, a program this user may run, a directory, or another file.
enum class PlatformPathKind { missing, executable, directory, other };
PlatformPathKind platform_path_kind(const std::string& path);

// The first executable called name in the directories of PATH ("" when none). Names
// with a slash are not searched.
std::string platform_find_on_path(const std::string& name);

// Splits a parameter text into words as the POSIX shell would (quotes, backslashes,
// variables, file-name patterns) but without running commands. False when the text needs
// a shell: unbalanced quotes, or any of | & ; < > ( ) { } and newline outside quotes,
// or a command substitution.
bool platform_split_words(const std::string& text, std::vector<std::string>& words);

// The desktop's opener for files that are not programs (xdg-open), "" when there is none
// or no desktop to show it on.
std::string platform_desktop_opener();

// The desktop's terminal emulator (x-terminal-emulator, else xterm), "" when there is none
// or no desktop to show it on.
std::string platform_terminal_emulator();

// A program running in a terminal window of its own, its exit status carried back
// through a private pipe because a terminal emulator does not report it.
struct PlatformTerminalRun {
    int32_t terminal_pid = -1;
    int32_t status_fd = -1;      // read end of the status pipe, -1 when not waiting
    std::string status_folder;   // private folder of the pipe, "" when not waiting
};

// Opens a terminal window called title running argv. With wait_for_status the exit
// status can be collected with platform_terminal_wait. False when no terminal started.
bool platform_terminal_start(const std::string& title, const std::vector<std::string>& argv, bool wait_for_status,
                             PlatformTerminalRun& run);

// Waits until the program in the window has ended and its terminal has closed; returns
// the program's exit status (128 + signal when a signal ended it), or 1 when the window
// was closed before the program could report one.
int32_t platform_terminal_wait(PlatformTerminalRun& run);

// A wake-up one thread sleeps on and others raise: a counter guarded by a mutex and a
// condition variable, so a raise between "look" and "sleep" is never lost. The waiter
// reads the count, looks for its work, and sleeps only while the count is unchanged.
struct PlatformSignal;
PlatformSignal* platform_signal_new();
uint64_t platform_signal_count(PlatformSignal* signal);
void platform_signal_raise(PlatformSignal* signal);
// Sleeps until the count differs from seen_count or timeout_ms pass; true when raised.
bool platform_signal_wait(PlatformSignal* signal, uint64_t seen_count, uint32_t timeout_ms);
