// SHELL: running other programs and the command interpreter, shown or hidden, waiting
// for their exit code or not.
#pragma once

#include <atomic>
#include <cstdint>

struct BasicString;

// The two options of every SHELL form (bits of shell_run's options).
inline constexpr uint32_t kShellHide = 1;      // no window; output discarded
inline constexpr uint32_t kShellDontWait = 2;  // return once started; no exit code

// -1 until the first SHELL with a command has tried the interpreter, then 1 when it
// could be started and 0 when not. Kept for the run.
extern std::atomic<int32_t> InterpreterAvailable;

// Runs command in the form the options name and returns the other program's exit code
// (0 when none was collected). Does nothing and returns 1 while an error is pending.
// Program thread.
int32_t shell_run(const BasicString* command, uint32_t options);

// 1 when the upper-cased command is, as a whole, a command only the interpreter knows.
int32_t shell_is_internal(const BasicString* command);
