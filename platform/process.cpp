// Other programs on Linux: starting them with posix_spawn, waiting for and reaping them,
// finding programs, the desktop's opener and terminal emulator, and terminal windows
// that carry their program's exit status back.
#include "platform/platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wordexp.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace {

// Exit status as the shell reports it: the program's own, or 128 + the signal.
int32_t status_from_wait(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return 1;
}

// Programs left running by the no-wait forms. The record is never destroyed: reaper
// threads may still be blocked on its lock while the process exits.
struct ReleasedPrograms {
    std::mutex mutex;
    struct Entry {
        pid_t pid;
        bool end_at_exit;
    };
    std::vector<Entry> live;
};

ReleasedPrograms& released_programs() {
    static auto* programs = new ReleasedPrograms;
    return *programs;
}

bool program_has_ended(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// At exit: hidden programs nobody could see or end are ended with their groups. The lock
// is kept to the end, so no reaper frees a process id that is then used again.
void end_released_programs() {
    ReleasedPrograms& programs = released_programs();
    programs.mutex.lock();
    bool any = false;
    for (const auto& entry : programs.live) {
        if (!entry.end_at_exit) continue;
        kill(-entry.pid, SIGTERM);
        any = true;
    }
    if (!any) return;
    for (int waited_ms = 0; waited_ms < 300; waited_ms += 10) {
        bool all_ended = true;
        for (const auto& entry : programs.live) {
            if (entry.end_at_exit && !program_has_ended(entry.pid)) all_ended = false;
        }
        if (all_ended) break;
        platform_sleep_ms(10);
    }
    // The leaders are not reaped yet, so their group numbers still belong to them.
    for (const auto& entry : programs.live) {
        if (entry.end_at_exit) kill(-entry.pid, SIGKILL);
    }
}

void reap_when_ended(pid_t pid) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    ReleasedPrograms& programs = released_programs();
    std::lock_guard<std::mutex> lock(programs.mutex);
    for (size_t i = 0; i < programs.live.size(); ++i) {
        if (programs.live[i].pid == pid) {
            programs.live.erase(programs.live.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

bool has_desktop() {
    const char* x = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0');
}

// Runs in the terminal: announces itself on the status pipe, runs the program without
// the pipe, then writes its exit status.
constexpr const char* kTerminalWrapper =
    "f=$1; shift; exec 3>\"$f\"; printf 'S\\n' >&3; \"$@\" 3>&-; s=$?; printf '%d\\n' \"$s\" >&3; exit \"$s\"";

// How long a terminal that handed its window to a server process (and ended at once)
// is given to start the program before the run counts as failed.
constexpr int kLauncherGraceMs = 30000;

void remove_status_pipe(PlatformTerminalRun& run) {
    if (run.status_fd >= 0) close(run.status_fd);
    run.status_fd = -1;
    if (!run.status_folder.empty()) {
        unlink((run.status_folder + "/status").c_str());
        rmdir(run.status_folder.c_str());
    }
    run.status_folder.clear();
}

}  // namespace

void platform_process_end_released() {
    end_released_programs();
}

int32_t platform_process_start(const std::vector<std::string>& argv, PlatformOutput output, bool own_group) {
    if (argv.empty() || argv[0].empty()) return -1;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    if (posix_spawnattr_init(&attributes) != 0) return -1;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        posix_spawnattr_destroy(&attributes);
        return -1;
    }
    sigset_t no_signals, default_signals;
    sigemptyset(&no_signals);
    sigfillset(&default_signals);
    sigdelset(&default_signals, SIGKILL);
    sigdelset(&default_signals, SIGSTOP);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (own_group) flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setflags(&attributes, flags);
    posix_spawnattr_setsigmask(&attributes, &no_signals);
    posix_spawnattr_setsigdefault(&attributes, &default_signals);
    posix_spawnattr_setpgroup(&attributes, 0);
    if (output == PlatformOutput::discard) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    std::vector<char*> arguments;
    arguments.reserve(argv.size() + 1);
    for (const std::string& a : argv) arguments.push_back(const_cast<char*>(a.c_str()));
    arguments.push_back(nullptr);
    pid_t pid = -1;
    const int result = posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return result == 0 ? static_cast<int32_t>(pid) : -1;
}

int32_t platform_process_wait(int32_t pid) {
    if (pid <= 0) return -1;
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, 0) == pid) return status_from_wait(status);
        if (errno != EINTR) return -1;
    }
}

void platform_process_release(int32_t pid, bool end_at_exit) {
    if (pid <= 0) return;
    static std::once_flag exit_hook;
    std::call_once(exit_hook, [] { std::atexit(platform_process_end_released); });
    {
        ReleasedPrograms& programs = released_programs();
        std::lock_guard<std::mutex> lock(programs.mutex);
        programs.live.push_back({pid, end_at_exit});
    }
    std::thread(reap_when_ended, static_cast<pid_t>(pid)).detach();
}

size_t platform_process_released_count() {
    ReleasedPrograms& programs = released_programs();
    std::lock_guard<std::mutex> lock(programs.mutex);
    return programs.live.size();
}

PlatformPathKind platform_path_kind(const std::string& path) {
    struct stat info{};
    if (path.empty() || stat(path.c_str(), &info) != 0) return PlatformPathKind::missing;
    if (S_ISDIR(info.st_mode)) return PlatformPathKind::directory;
    if (S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0) return PlatformPathKind::executable;
    return PlatformPathKind::other;
}

std::string platform_find_on_path(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return "";
    const char* path = getenv("PATH");
    const std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        const size_t end = folders.find(':', start);
        std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (folder.empty()) folder = ".";
        const std::string candidate = folder + "/" + name;
        if (platform_path_kind(candidate) == PlatformPathKind::executable) return candidate;
        if (end == std::string::npos) return "";
        start = end + 1;
    }
}

bool platform_split_words(const std::string& text, std::vector<std::string>& words) {
    words.clear();
    if (text.find('\0') != std::string::npos) return false;
    wordexp_t expansion{};
    if (wordexp(text.c_str(), &expansion, WRDE_NOCMD) != 0) {
        return false;  // wordexp frees its own partial result on failure
    }
    for (size_t i = 0; i < expansion.we_wordc; ++i) words.emplace_back(expansion.we_wordv[i]);
    wordfree(&expansion);
    return true;
}

std::string platform_desktop_opener() {
    if (!has_desktop()) return "";
    return platform_find_on_path("xdg-open");
}

std::string platform_terminal_emulator() {
    if (!has_desktop()) return "";
    std::string terminal = platform_find_on_path("x-terminal-emulator");
    if (terminal.empty()) terminal = platform_find_on_path("xterm");
    return terminal;
}

bool platform_terminal_start(const std::string& title, const std::vector<std::string>& argv, bool wait_for_status,
                             PlatformTerminalRun& run) {
    run = PlatformTerminalRun{};
    const std::string terminal = platform_terminal_emulator();
    if (terminal.empty() || argv.empty()) return false;
    std::vector<std::string> command{terminal, "-T", title, "-e"};
    if (wait_for_status) {
        char folder[] = "/tmp/basic-shell.XXXXXX";
        if (mkdtemp(folder) == nullptr) return false;
        run.status_folder = folder;
        const std::string pipe_path = run.status_folder + "/status";
        if (mkfifo(pipe_path.c_str(), 0600) != 0) {
            remove_status_pipe(run);
            return false;
        }
        // Open before the terminal starts, so the program's end is seen as a hang-up.
        run.status_fd = open(pipe_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (run.status_fd < 0) {
            remove_status_pipe(run);
            return false;
        }
        command.insert(command.end(), {"/bin/sh", "-c", kTerminalWrapper, "basic-shell", pipe_path});
    }
    command.insert(command.end(), argv.begin(), argv.end());
    run.terminal_pid = platform_process_start(command, PlatformOutput::discard, true);
    if (run.terminal_pid < 0) {
        remove_status_pipe(run);
        return false;
    }
    return true;
}

int32_t platform_terminal_wait(PlatformTerminalRun& run) {
    if (run.terminal_pid <= 0) return 1;
    if (run.status_fd < 0) return platform_process_wait(run.terminal_pid);

    std::string report;
    bool program_started = false;
    bool terminal_ended = false;
    int32_t terminal_status = 0;
    int waited_after_terminal_ms = 0;
    for (;;) {
        pollfd watch{run.status_fd, POLLIN, 0};
        const int ready = poll(&watch, 1, 50);
        bool hung_up = false;
        if (ready > 0 && (watch.revents & POLLIN) != 0) {
            char buffer[64];
            const ssize_t n = read(run.status_fd, buffer, sizeof buffer);
            if (n > 0) {
                report.append(buffer, static_cast<size_t>(n));
                program_started = true;
                continue;
            }
            hung_up = n == 0;  // end of file: the writer that came has gone
        } else if (ready > 0 && (watch.revents & (POLLHUP | POLLERR)) != 0) {
            hung_up = true;  // a FIFO reports a hang-up only after a writer has come and gone
        }
        if (hung_up) break;
        if (!terminal_ended) {
            int status = 0;
            if (waitpid(run.terminal_pid, &status, WNOHANG) == run.terminal_pid) {
                terminal_ended = true;
                terminal_status = status_from_wait(status);
            }
        }
        if (terminal_ended && !program_started) {
            // A terminal that failed never ran the program; one that handed the window
            // to a server process gets a while to start it.
            waited_after_terminal_ms += 50;
            if (terminal_status != 0 || waited_after_terminal_ms >= kLauncherGraceMs) break;
        }
    }
    if (!terminal_ended) platform_process_wait(run.terminal_pid);
    remove_status_pipe(run);

    // The report is "S" and then the exit status, one per line.
    const size_t line_end = report.find('\n');
    if (line_end == std::string::npos || line_end + 1 >= report.size()) return 1;
    const std::string status_text = report.substr(line_end + 1);
    char* end = nullptr;
    const long status = std::strtol(status_text.c_str(), &end, 10);
    if (end == status_text.c_str()) return 1;
    return static_cast<int32_t>(status);
}
