// The text rules of SHELL, kept apart from the host so tests can look at them directly.
#pragma once

#include <string>
#include <string_view>

// The whole text, upper-cased, is one of the interpreter's own commands.
bool shell_is_internal_text(std::string_view text);

// The command cut at the first space outside double quotes; the program keeps its quotes.
struct ShellSplit {
    std::string program;
    std::string parameters;
    bool has_parameters;  // a space was found (the parameters may still be empty)
};
ShellSplit shell_split(std::string_view command);

// The program part as a file name: one pair of enclosing double quotes removed.
std::string shell_unquote(std::string_view program);

// The script the interpreter runs for a command: the old interpreter commands that have
// a POSIX meaning (DIR, TYPE, COPY, ...) as the first word, in any letter case, become
// a small shell function of that name; everything else is passed on as written.
std::string shell_interpreter_script(std::string_view command);

// The window title of a shown command: printable, at most 120 bytes.
std::string shell_window_title(std::string_view command);

// The interpreter used and whether it was found; tests point it elsewhere and forget
// the earlier answer.
void shell_use_interpreter(const char* path);
