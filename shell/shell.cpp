// SHELL on Linux: the interpreter is /bin/sh -c, programs are started directly, other
// files go to the desktop's opener, shown forms run in a terminal window, hidden ones
// with no window and their output discarded. The display loop rests while a waiting
// form waits, and a full-screen display becomes a window for the duration.
#include "shell/shell.h"

#include <unistd.h>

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
// Their arguments pass on unchanged (no translation of /switches or drive letters).
struct DosCommand {
    std::string_view name;
    std::string_view body;
};
constexpr std::array<DosCommand, 18> kDosCommands = {{
    {"CD", "if [ $# -eq 0 ]; then pwd; else cd \"$@\"; fi"},
    {"CHDIR", "if [ $# -eq 0 ]; then pwd; else cd \"$@\"; fi"},
    {"CLS", "printf '\\033[H\\033[2J'"},
    {"COPY", "cp -- \"$@\""},
    {"DEL", "rm -- \"$@\""},
    {"DIR", "ls -l -- \"$@\""},
    {"ECHO", "echo \"$@\""},
    {"ERASE", "rm -- \"$@\""},
    {"MD", "mkdir -p -- \"$@\""},
    {"MKDIR", "mkdir -p -- \"$@\""},
    {"MOVE", "mv -- \"$@\""},
    {"PAUSE", "printf 'Press any key to continue . . . '; read -r _ || true; echo"},
    {"RD", "rmdir -- \"$@\""},
    {"REN", "mv -- \"$@\""},
    {"RENAME", "mv -- \"$@\""},
    {"RMDIR", "rmdir -- \"$@\""},
    {"TYPE", "cat -- \"$@\""},
    {"VER", "uname -sr"},
}};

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
    const bool own_group = form.hidden || !in_terminal;
    const int32_t pid = platform_process_start(argv, form.hidden ? PlatformOutput::discard : PlatformOutput::inherit,
                                               own_group);
    if (pid < 0) return {false, 0};
    if (!form.wait) {
        // Only a hidden program is ended with the runtime: nobody could see or close it.
        platform_process_release(pid, end_at_exit && form.hidden);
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
        if (space != std::string_view::npos) script.append(command.substr(space));
        return script;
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
