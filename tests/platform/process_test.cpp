// Starting other programs: clean signal state and descriptors for the child, exit
// statuses, the word rules of parameters, and how names and paths are classified.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

// Starts argv with the given output handling, expects a positive process id and returns what
// platform_process_wait reports for it; the tests below read that as the exit code, or 128 plus
// the signal number when a signal ended the child.
int32_t run_and_wait(const std::vector<std::string>& argv, PlatformOutput output = PlatformOutput::discard) {
    const int32_t pid = platform_process_start(argv, output, true);
    EXPECT_GT(pid, 0) << argv[0];
    return platform_process_wait(pid);
}

TEST(PlatformProcess, ChildStartsWithDefaultSignalsAndOnlyTheStandardDescriptors) {
    // The runtime may ignore or block signals; a started program must not inherit that.
    struct sigaction ignore{};
    struct sigaction previous{};
    ignore.sa_handler = SIG_IGN;
    // An ignored disposition survives exec, so if the start kept it, the shell would ignore its
    // own kill -TERM, run on to exit 0 and miss the expected 128 + SIGTERM; the previous action is
    // kept for the restore below.
    sigaction(SIGTERM, &ignore, &previous);
    sigset_t blocked, old_mask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    // A blocked mask also survives exec, so the child only dies of its kill -INT if the start
    // unblocks SIGINT for it.
    pthread_sigmask(SIG_BLOCK, &blocked, &old_mask);
    EXPECT_EQ(run_and_wait({"/bin/sh", "-c", "kill -TERM $$; exit 0"}), 128 + SIGTERM);
    EXPECT_EQ(run_and_wait({"/bin/sh", "-c", "kill -INT $$; exit 0"}), 128 + SIGINT);
    // Both are put back so that later tests run with this process's usual signal state.
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    sigaction(SIGTERM, &previous, nullptr);

    // 0 to 2 are the standard descriptors, so a new one lands at 3 or above and is one the child
    // must not see.
    const int descriptor = open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
    ASSERT_GE(descriptor, 3);
    // /proc/self in the shell names the shell itself: it exits 1 if the descriptor number is open
    // there, so 0 means the start closed it.
    const std::string probe = "[ -e /proc/self/fd/" + std::to_string(descriptor) + " ] && exit 1; exit 0";
    EXPECT_EQ(run_and_wait({"/bin/sh", "-c", probe}), 0);
    close(descriptor);
}

TEST(PlatformProcess, ExitStatusesAndStartFailures) {
    // 255 is the largest value an exit status carries, and 127 is the code a shell uses for a
    // command it cannot find.
    for (int code : {0, 1, 2, 127, 255}) {
        EXPECT_EQ(run_and_wait({"/bin/sh", "-c", "exit " + std::to_string(code)}), code);
    }
    // A missing program, an empty argument list and a directory all fail in the start call itself,
    // with -1 rather than a process id.
    EXPECT_EQ(platform_process_start({"/no/such/program"}, PlatformOutput::discard, true), -1);
    EXPECT_EQ(platform_process_start({}, PlatformOutput::discard, true), -1);
    EXPECT_EQ(platform_process_start({"/tmp"}, PlatformOutput::discard, true), -1);
    EXPECT_EQ(platform_process_wait(-1), -1);
    // Process 1 is never a child of the test, so the wait has nothing to collect.
    EXPECT_EQ(platform_process_wait(1), -1);  // not our child
}

TEST(PlatformProcess, ParametersSplitLikeTheShellButNeverRunCommands) {
    // Variables are expanded, while pipes, redirections, separators and both forms of command
    // substitution make the split fail; quoted metacharacters stay literal.
    setenv("PLATFORM_TEST_WORD", "value", 1);
    struct Case {
        const char* text;
        bool ok;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"", true, {}},
        {"a b  c", true, {"a", "b", "c"}},
        {"\"a b\" 'c d' e\\ f", true, {"a b", "c d", "e f"}},
        {"$PLATFORM_TEST_WORD x", true, {"value", "x"}},
        {"\"unbalanced", false, {}},
        {"a | b", false, {}},
        {"a > out", false, {}},
        {"a; b", false, {}},
        {"$(touch /tmp/platform-test-ran)", false, {}},
        {"`touch /tmp/platform-test-ran`", false, {}},
        {"\"a | b\"", true, {"a | b"}},
    };
    for (const Case& c : cases) {
        // The vector starts non-empty, so a successful split must replace its contents, not append
        // to them; the empty text must come back with no words at all.
        std::vector<std::string> words{"stale"};
        EXPECT_EQ(platform_split_words(c.text, words), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(words, c.words) << c.text;
        }
    }
    std::vector<std::string> words;
    // The length-3 constructor keeps the NUL byte inside the text, and such text is refused.
    EXPECT_FALSE(platform_split_words(std::string("a\0b", 3), words));
    // Had either substitution been run, the file would exist.
    EXPECT_NE(access("/tmp/platform-test-ran", F_OK), 0);
}

TEST(PlatformProcess, PathKindsAndTheProgramSearch) {
    char folder[] = "/tmp/platform-path.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string base = folder;
    const std::string program = base + "/tool", text = base + "/notes.txt";
    FILE* f = fopen(program.c_str(), "w");
    fputs("#!/bin/sh\n", f);
    fclose(f);
    chmod(program.c_str(), 0755);
    f = fopen(text.c_str(), "w");
    fclose(f);
    // The file with a shebang and mode 0755 counts as executable, a plain file as other, and both
    // a missing name and the empty path as missing.
    EXPECT_EQ(platform_path_kind(program), PlatformPathKind::executable);
    EXPECT_EQ(platform_path_kind(text), PlatformPathKind::other);
    EXPECT_EQ(platform_path_kind(base), PlatformPathKind::directory);
    EXPECT_EQ(platform_path_kind(base + "/missing"), PlatformPathKind::missing);
    EXPECT_EQ(platform_path_kind(""), PlatformPathKind::missing);

    const char* old_path = getenv("PATH");
    const std::string saved = old_path != nullptr ? old_path : "";
    // The first entry does not exist, so the search must step past it to reach base.
    setenv("PATH", ("/no/such/folder:" + base + ":/usr/bin:/bin").c_str(), 1);
    EXPECT_EQ(platform_find_on_path("tool"), program);
    EXPECT_EQ(platform_find_on_path("notes.txt"), "");  // not executable
    // A name with a slash in it is not looked up in PATH.
    EXPECT_EQ(platform_find_on_path(base + "/tool"), "");  // paths are not searched
    EXPECT_EQ(platform_find_on_path("sh").empty(), false);
    setenv("PATH", saved.c_str(), 1);

    // With neither variable set, no terminal or opener is named and the start fails, leaving
    // status_fd at -1.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(platform_terminal_emulator(), "");  // no desktop to show a window on
    EXPECT_EQ(platform_desktop_opener(), "");
    PlatformTerminalRun run;
    EXPECT_FALSE(platform_terminal_start("title", {"/bin/true"}, true, run));
    EXPECT_EQ(run.status_fd, -1);
    unlink(program.c_str());
    unlink(text.c_str());
    rmdir(base.c_str());
}

// A stand-in terminal emulator on PATH (the desktop is only named, never reached) shows
// how the exit status comes back whatever kind of terminal runs the program.
TEST(PlatformTerminal, ExitStatusComesBackThroughThePrivatePipe) {
    char folder[] = "/tmp/platform-terminal.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string base = folder;
    const std::string terminal = base + "/x-terminal-emulator";
    FILE* f = fopen(terminal.c_str(), "w");
    fputs("#!/bin/sh\n"
          "[ \"$1\" = -T ] && [ \"$3\" = -e ] || exit 64\n"
          "shift 3\n"
          "case \"$FAKE_TERMINAL\" in\n"
          "  launcher) \"$@\" & exit 0 ;;\n"             // hands the window to a server, ends at once
          "  broken) exit 1 ;;\n"                          // never runs the program
          "  closed) \"$@\" & sleep 0.3; kill -HUP $!; wait; exit 0 ;;\n"  // window closed early
          "  *) \"$@\"; exit 0 ;;\n"
          "esac\n",
          f);
    fclose(f);
    chmod(terminal.c_str(), 0755);
    const char* old_path = getenv("PATH");
    const std::string saved = old_path != nullptr ? old_path : "";
    setenv("PATH", (base + ":" + saved).c_str(), 1);
    setenv("DISPLAY", ":0", 1);
    EXPECT_EQ(platform_terminal_emulator(), terminal);

    struct Case {
        const char* kind;
        const char* command;
        int32_t status;
    };
    // The launcher exits before the program does, yet 7 comes back, so the status travels through
    // the pipe, not through the terminal's exit. Broken and closed both expect 1, whether the
    // terminal itself exits 1 or 0.
    const Case cases[] = {
        {"plain", "exit 0", 0},      {"plain", "exit 1", 1},         {"plain", "exit 255", 255},
        {"plain", "kill -TERM $$", 128 + SIGTERM},
        {"launcher", "sleep 0.3; exit 7", 7},
        {"broken", "exit 0", 1},     {"closed", "sleep 1; exit 0", 1},
    };
    for (const Case& c : cases) {
        setenv("FAKE_TERMINAL", c.kind, 1);
        PlatformTerminalRun run;
        ASSERT_TRUE(platform_terminal_start("title", {"/bin/sh", "-c", c.command}, true, run)) << c.kind;
        EXPECT_GE(run.status_fd, 0);
        // Copied before the wait so that the check after it does not depend on what the wait
        // leaves in run.
        const std::string pipe_folder = run.status_folder;
        EXPECT_EQ(platform_terminal_wait(run), c.status) << c.kind << ": " << c.command;
        EXPECT_EQ(access(pipe_folder.c_str(), F_OK), -1) << "the status pipe's folder is removed";
    }
    setenv("FAKE_TERMINAL", "plain", 1);
    PlatformTerminalRun run;
    ASSERT_TRUE(platform_terminal_start("title", {"/bin/sh", "-c", "exit 3"}, false, run));
    EXPECT_EQ(run.status_fd, -1);
    EXPECT_EQ(platform_terminal_wait(run), 0);  // without the pipe: the terminal's own status

    unsetenv("FAKE_TERMINAL");
    unsetenv("DISPLAY");
    setenv("PATH", saved.c_str(), 1);
    unlink(terminal.c_str());
    rmdir(base.c_str());
}

}  // namespace
