// SHELL on Linux: the interpreter is /bin/sh -c, programs are started directly, other
// files go to the desktop's opener, shown forms run in a terminal window, hidden ones
// with no window and their output discarded. The display loop rests while a waiting
// form waits, and a full-screen display becomes a window for the duration.
#include "shell/shell.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/display.h"
#include "errors/errors.h"
#include "frame/frame.h"
#include "platform/ascii_case.h"
#include "platform/platform.h"
#include "shell/private/shell_rules.h"
#include "strings/strings.h"

std::atomic<int32_t> InterpreterAvailable{-1};

namespace {

constexpr std::array<std::string_view, 46> kInternalCommands = {
    "ASSOC", "BREAK",  "BCDBOOT", "BCDEDIT", "CALL",    "CD",     "CHDIR",  "CLS",   "COLOR", "COPY",
    "DATE",  "DEFRAG", "DEL",     "DIR",     "ECHO",    "ENDLOCAL", "ERASE", "FOR",  "FTYPE", "GOTO",
    "GRAFTABL", "IF",  "MD",      "MKDIR",   "MKLINK",  "MOVE",   "PATH",   "PAUSE", "POPD",  "PROMPT",
    "PUSHD", "RD",     "REM",     "REN",     "RENAME",  "RMDIR",  "SET",    "SETLOCAL", "SHIFT", "START",
    "TIME",  "TITLE",  "TYPE",    "VER",     "VERIFY",  "VOL"};

// The old interpreter commands that old programs use most, as POSIX shell functions.
// Those that take files get DOS paths; no /switches or drive letters are translated.
enum class DosArguments : uint8_t {
    text,    // passed on as written (ECHO)
    paths,   // file and folder names, each found by the DOS path rule and quoted
    rename,  // paths, and a bare new name stays in the old name's folder (REN)
};
struct DosCommand {
    std::string_view name;
    std::string_view body;
    DosArguments arguments;
};
constexpr std::array<DosCommand, 18> kDosCommands = {{
    {"CD", "if [ $# -eq 0 ]; then pwd; else cd \"$@\"; fi", DosArguments::paths},
    {"CHDIR", "if [ $# -eq 0 ]; then pwd; else cd \"$@\"; fi", DosArguments::paths},
    {"CLS", "printf '\\033[H\\033[2J'", DosArguments::text},
    {"COPY", "cp -- \"$@\"", DosArguments::paths},
    {"DEL", "rm -- \"$@\"", DosArguments::paths},
    {"DIR", "ls -l -- \"$@\"", DosArguments::paths},
    {"ECHO", "echo \"$@\"", DosArguments::text},
    {"ERASE", "rm -- \"$@\"", DosArguments::paths},
    {"MD", "mkdir -p -- \"$@\"", DosArguments::paths},
    {"MKDIR", "mkdir -p -- \"$@\"", DosArguments::paths},
    {"MOVE", "mv -- \"$@\"", DosArguments::paths},
    {"PAUSE", "printf 'Press any key to continue . . . '; read -r _ || true; echo", DosArguments::text},
    {"RD", "rmdir -- \"$@\"", DosArguments::paths},
    {"REN", "mv -- \"$@\"", DosArguments::rename},
    {"RENAME", "mv -- \"$@\"", DosArguments::rename},
    {"RMDIR", "rmdir -- \"$@\"", DosArguments::paths},
    {"TYPE", "cat -- \"$@\"", DosArguments::paths},
    {"VER", "uname -sr", DosArguments::text},
}};

// Text in single quotes: sh takes every byte of it literally.
void append_quoted(std::string& out, std::string_view text) {
    out.push_back('\'');
    for (char c : text) {
        if (c == '\'') {
            out.append("'\\''");
        } else {
            out.push_back(c);
        }
    }
    out.push_back('\'');
}

// One DOS path argument for sh: backslashes become slashes and existing names are found
// in any letter case, as OPEN finds them. In a last part with * or ?, the wildcards stay
// live for sh's file-name matching, letters match either case and "*.*" means every name.
std::string dos_path_word(std::string_view argument) {
    std::string path(argument);
    std::replace(path.begin(), path.end(), '\\', '/');
    const size_t cut = path.rfind('/');
    const std::string_view last = std::string_view(path).substr(cut == std::string::npos ? 0 : cut + 1);
    std::string word;
    if (last.find_first_of("*?") == std::string_view::npos) {
        append_quoted(word, platform_host_path(path));
        return word;
    }
    if (cut != std::string::npos) append_quoted(word, platform_host_path(path.substr(0, cut + 1)));
    if (last == "*.*") return word + "*";
    for (char c : last) {
        if (c == '*' || c == '?') {
            word.push_back(c);
        } else if (platform_ascii_is_letter(c)) {
            word.append({'[', platform_ascii_upper(c), static_cast<char>(platform_ascii_upper(c) + ('a' - 'A')), ']'});
        } else {
            append_quoted(word, std::string_view(&c, 1));
        }
    }
    return word;
}

// The arguments of a path command, split the old interpreter's way (spaces; double quotes
// group and are removed) up to the first | & < or > outside quotes, which with the rest
// of the command goes to sh as written (pipes, redirection, &&).
std::string dos_path_arguments(std::string_view text, DosArguments kind) {
    std::vector<std::string> arguments;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i == text.size() || std::string_view("|&<>\n").find(text[i]) != std::string_view::npos) break;
        std::string argument;
        bool quoted = false;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '"') {
                quoted = !quoted;
                continue;
            }
            if (!quoted && (c == ' ' || c == '\t' || std::string_view("|&<>\n").find(c) != std::string_view::npos)) break;
            argument.push_back(c);
        }
        arguments.push_back(std::move(argument));
    }
    if (kind == DosArguments::rename && arguments.size() == 2 &&
        arguments[1].find_first_of("/\\") == std::string::npos) {
        const size_t cut = arguments[0].find_last_of("/\\");
        if (cut != std::string::npos) arguments[1] = arguments[0].substr(0, cut + 1) + arguments[1];
    }
    std::string out;
    for (const std::string& argument : arguments) out.append(" ").append(dos_path_word(argument));
    if (i < text.size()) out.append(" ").append(text.substr(i));
    return out;
}

std::string interpreter_path = "/bin/sh";

// One SHELL form.
struct ShellForm {
    bool hidden;
    bool wait;
    std::string title;
};

// A start attempt: whether the program started and, in a waiting form, its exit status.
struct ShellStarted {
    bool started;
    int32_t status;
};

// The display loop neither presents nor polls while the program thread waits here.
int32_t wait_with_window_resting(int32_t pid) {
    frame_state.window_hidden_state.store(1);
    const int32_t status = platform_process_wait(pid);
    frame_state.window_hidden_state.store(0);
    return status;
}

// Starts argv in the form's way: hidden with no window; shown in a terminal window when
// in_terminal (programs and the interpreter) or as it is (the desktop's opener, which
// makes its own window). A shown program with no terminal emulator to run in uses the
// runtime's own standard input and output.
ShellStarted shell_launch(const ShellForm& form, const std::vector<std::string>& argv, bool in_terminal,
                          bool end_at_exit) {
    if (!form.hidden && in_terminal) {
        PlatformTerminalRun run;
        if (platform_terminal_start(form.title, argv, form.wait, run)) {
            if (!form.wait) {
                platform_process_release(run.terminal_pid, false);
                return {true, 0};
            }
            frame_state.window_hidden_state.store(1);
            const int32_t status = platform_terminal_wait(run);
            frame_state.window_hidden_state.store(0);
            return {true, status};
        }
    }
    // From here on a program has no window of its own (only the desktop's opener makes
    // one): left running after the runtime, hidden or shown, nobody could see or close
    // it, so a no-wait one is ended with the runtime, in a process group of its own.
    const bool end_with_runtime = end_at_exit && !form.wait && (form.hidden || in_terminal);
    const bool own_group = form.hidden || !in_terminal || end_with_runtime;
    const int32_t pid = platform_process_start(argv, form.hidden ? PlatformOutput::discard : PlatformOutput::inherit,
                                               own_group);
    if (pid < 0) return {false, 0};
    if (!form.wait) {
        platform_process_release(pid, end_with_runtime);
        return {true, 0};
    }
    return {true, wait_with_window_resting(pid)};
}

// Opens a file or program by name: an executable runs directly with the parameters as
// its arguments (split as the shell would, but no shell runs); a name without a slash
// is looked for on PATH first and then in the current folder. Another file or a folder
// goes to the desktop's opener, when there are no parameters and there is an opener.
ShellStarted shell_open_by_name(std::string_view program, std::string_view parameters, bool has_parameters,
                                const ShellForm& form) {
    const std::string name = shell_unquote(program);
    if (name.empty()) return {false, 0};
    std::string path = name;
    if (name.find('/') == std::string::npos) {
        path = platform_find_on_path(name);
        if (path.empty()) path = "./" + name;
    }
    const PlatformPathKind kind = platform_path_kind(path);
    if (kind == PlatformPathKind::executable) {
        std::vector<std::string> argv{path};
        if (has_parameters) {
            std::vector<std::string> words;
            if (!platform_split_words(std::string(parameters), words)) return {false, 0};  // needs the interpreter
            argv.insert(argv.end(), words.begin(), words.end());
        }
        return shell_launch(form, argv, true, true);
    }
    if (kind == PlatformPathKind::missing || has_parameters) return {false, 0};
    const std::string opener = platform_desktop_opener();
    if (opener.empty()) return {false, 0};
    return shell_launch(form, {opener, path}, false, false);
}

// The interpreter is tried once per run, the way the old one was: a trivial command.
bool interpreter_available() {
    int32_t known = InterpreterAvailable.load();
    if (known < 0) {
        const int32_t pid = platform_process_start({interpreter_path, "-c", ":"}, PlatformOutput::discard, true);
        known = pid >= 0 && platform_process_wait(pid) == 0 ? 1 : 0;
        InterpreterAvailable.store(known);
    }
    return known == 1;
}

// SHELL with an empty command: an interactive shell in a terminal window. With no
// terminal emulator the runtime's own terminal serves when it has one; otherwise nothing
// runs.
int32_t shell_interactive(const ShellForm& form) {
    const char* user_shell = getenv("SHELL");
    std::string shell = user_shell != nullptr ? user_shell : "";
    if (shell.empty() || platform_path_kind(shell) != PlatformPathKind::executable) shell = "/bin/sh";
    ShellForm window = form;
    window.title = shell;
    PlatformTerminalRun run;
    if (platform_terminal_start(window.title, {shell}, form.wait, run)) {
        if (!form.wait) {
            platform_process_release(run.terminal_pid, false);
            return 0;
        }
        frame_state.window_hidden_state.store(1);
        const int32_t status = platform_terminal_wait(run);
        frame_state.window_hidden_state.store(0);
        return status;
    }
    if (isatty(STDIN_FILENO) == 0) return 0;
    const int32_t pid = platform_process_start({shell}, PlatformOutput::inherit, false);
    if (pid < 0) return 0;
    if (!form.wait) {
        platform_process_release(pid, false);
        return 0;
    }
    return wait_with_window_resting(pid);
}

int32_t shell_run_command(const std::string& command, const ShellForm& form) {
    if (command.empty()) return form.hidden ? 0 : shell_interactive(form);

    const ShellSplit split = shell_split(command);
    if (!interpreter_available()) {
        // Without an interpreter the program part is started as it is; no exit code.
        shell_open_by_name(split.program, split.parameters, split.has_parameters, form);
        return 0;
    }
    if (!shell_is_internal_text(command)) {
        const ShellStarted whole = shell_open_by_name(command, "", false, form);
        if (whole.started) return whole.status;
    }
    if (split.has_parameters && !shell_is_internal_text(split.program)) {
        const ShellStarted with_parameters = shell_open_by_name(split.program, split.parameters, true, form);
        if (with_parameters.started) return with_parameters.status;
    }
    const ShellStarted interpreter =
        shell_launch(form, {interpreter_path, "-c", shell_interpreter_script(command)}, true, true);
    return interpreter.started ? interpreter.status : 1;
}

}  // namespace

bool shell_is_internal_text(std::string_view text) {
    const std::string upper = platform_ascii_upper_text(text);
    for (std::string_view name : kInternalCommands) {
        if (upper == name) return true;
    }
    return false;
}

ShellSplit shell_split(std::string_view command) {
    bool quoted = false;
    for (size_t i = 0; i < command.size(); ++i) {
        if (command[i] == '"') quoted = !quoted;
        if (command[i] == ' ' && !quoted) {
            return {std::string(command.substr(0, i)), std::string(command.substr(i + 1)), true};
        }
    }
    return {std::string(command), "", false};
}

std::string shell_unquote(std::string_view program) {
    if (program.size() >= 2 && program.front() == '"' && program.back() == '"') {
        return std::string(program.substr(1, program.size() - 2));
    }
    return std::string(program);
}

std::string shell_interpreter_script(std::string_view command) {
    const size_t space = command.find(' ');
    const std::string first = platform_ascii_upper_text(command.substr(0, space));
    for (const DosCommand& dos : kDosCommands) {
        if (first != dos.name) continue;
        std::string script;
        script.reserve(command.size() + 96);
        script.append(dos.name).append("() { ").append(dos.body).append("; }\n").append(dos.name);
        if (space == std::string_view::npos) return script;
        if (dos.arguments == DosArguments::text) return script.append(command.substr(space));
        return script.append(dos_path_arguments(command.substr(space + 1), dos.arguments));
    }
    return std::string(command);
}

std::string shell_window_title(std::string_view command) {
    std::string title;
    for (char c : command.substr(0, 120)) {
        const auto byte = static_cast<unsigned char>(c);
        title.push_back(byte < 32 || byte == 127 ? '?' : c);
    }
    return title;
}

void shell_use_interpreter(const char* path) {
    interpreter_path = path;
    InterpreterAvailable.store(-1);
}

int32_t shell_is_internal(const BasicString* command) {
    if (command == nullptr || command->length <= 0) return 0;
    return shell_is_internal_text(std::string_view(reinterpret_cast<const char*>(command->text),
                                                   static_cast<size_t>(command->length)))
               ? 1
               : 0;
}

int32_t shell_run(const BasicString* command, uint32_t options) {
    if (error_pending()) return 1;
    std::string text;
    if (command != nullptr && command->length > 0) {
        text.assign(reinterpret_cast<const char*>(command->text), static_cast<size_t>(command->length));
    }
    ShellForm form{(options & kShellHide) != 0, (options & kShellDontWait) == 0, shell_window_title(text)};
    // No program can receive a NUL byte; cutting the text there could run a different
    // command than the one written, so such a command counts as one that cannot start.
    if (text.find('\0') != std::string::npos) return form.wait ? 1 : 0;

    // A waiting, shown program must be visible: a full-screen display becomes a window
    // while it runs and returns to its mode afterwards.
    const int32_t fullscreen = !form.hidden && form.wait ? display_fullscreen_mode() : 0;
    if (fullscreen != 0) display_request_fullscreen(1);
    const int32_t status = shell_run_command(text, form);
    if (fullscreen != 0) display_request_fullscreen(fullscreen == 1 ? 2 : 3);
    return form.wait ? status : 0;
}
