// SHELL with real processes: the command rules, the exit codes of the waiting forms,
// the resting display loop, the no-wait forms and their reaping, and bad input.
#include <atomic>
#include <cctype>
#include <chrono>
#include <thread>
#include <vector>

#include "frame/frame.h"
#include "platform/platform.h"
#include "shell_fixture.h"

namespace {

// The whole command, ignoring case, must equal a listed name. Any surrounding space, quote or
// extra character makes it external.
TEST(ShellRules, InternalCommandsAreWholeCommandsInAnyLetterCase) {
    struct Case {
        const char* command;
        int32_t internal;
    };
    const Case cases[] = {
        {"dir", 1},      {"DIR", 1},       {"Dir", 1},     {"vOl", 1},   {"graftabl", 1}, {"mklink", 1},
        {"dir C:\\", 0}, {"dir ", 0},      {" dir", 0},    {"DIRX", 0},  {"notepad", 0},  {"", 0},
        {"ls", 0},       {"\"dir\"", 0},   {"cmd", 0},     {"EXIT", 0},  {"echo.", 0},    {"setlocal", 1},
    };
    for (const Case& c : cases) {
        CommandText text(c.command);
        EXPECT_EQ(shell_is_internal(text.get()), c.internal) << c.command;
    }
    // The count only confirms that the loop covered all 46 names in this array. Each name is
    // checked as written and again in lower case.
    const char* names[] = {"ASSOC", "BREAK", "BCDBOOT", "BCDEDIT", "CALL", "CD", "CHDIR", "CLS", "COLOR", "COPY",
                           "DATE", "DEFRAG", "DEL", "DIR", "ECHO", "ENDLOCAL", "ERASE", "FOR", "FTYPE", "GOTO",
                           "GRAFTABL", "IF", "MD", "MKDIR", "MKLINK", "MOVE", "PATH", "PAUSE", "POPD", "PROMPT",
                           "PUSHD", "RD", "REM", "REN", "RENAME", "RMDIR", "SET", "SETLOCAL", "SHIFT", "START",
                           "TIME", "TITLE", "TYPE", "VER", "VERIFY", "VOL"};
    int count = 0;
    for (const char* name : names) {
        std::string lower(name);
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_TRUE(shell_is_internal_text(name)) << name;
        EXPECT_TRUE(shell_is_internal_text(lower)) << lower;
        ++count;
    }
    EXPECT_EQ(count, 46);
    // A null descriptor is treated as not internal.
    EXPECT_EQ(shell_is_internal(nullptr), 0);
}

TEST(ShellRules, SplitAtTheFirstSpaceOutsideQuotesKeepsTheProgramsQuotes) {
    struct Case {
        const char* command;
        const char* program;
        const char* parameters;
        bool has_parameters;
    };
    const Case cases[] = {
        {"notepad", "notepad", "", false},
        {"dir C:\\", "dir", "C:\\", true},
        {"\"C:\\Program Files\\Editor\\ed.exe\" letter.txt", "\"C:\\Program Files\\Editor\\ed.exe\"", "letter.txt", true},
        {"\"/opt/my tools/run\" -v \"a b\"", "\"/opt/my tools/run\"", "-v \"a b\"", true},
        {"\"unbalanced quote and more", "\"unbalanced quote and more", "", false},
        {"x\"a b\"y z", "x\"a b\"y", "z", true},
        {" leading", "", "leading", true},
        {"two  spaces", "two", " spaces", true},
        {"trailing ", "trailing", "", true},
        {"", "", "", false},
    };
    // The split is at the first space outside quotes, and the program keeps its quotes. A quote
    // with no partner makes the whole text the program. A leading space yields an empty program.
    // Of two spaces, the second stays in the parameters. A trailing space sets has_parameters even
    // though the parameters are empty.
    for (const Case& c : cases) {
        const ShellSplit split = shell_split(c.command);
        EXPECT_EQ(split.program, c.program) << c.command;
        EXPECT_EQ(split.parameters, c.parameters) << c.command;
        EXPECT_EQ(split.has_parameters, c.has_parameters) << c.command;
    }
    // Quotes are removed only when a matched pair encloses the whole word. A lone quote, or a
    // single quote character, is kept.
    EXPECT_EQ(shell_unquote("\"/opt/my tools/run\""), "/opt/my tools/run");
    EXPECT_EQ(shell_unquote("\"half"), "\"half");
    EXPECT_EQ(shell_unquote("\""), "\"");
}

TEST(ShellRules, OldInterpreterCommandsBecomeShellFunctionsOnlyAsTheFirstWord) {
    // A first word that is not an old command passes through unchanged. "set" is also left as is,
    // so not every internal name is rewritten.
    EXPECT_EQ(shell_interpreter_script("ls -l | wc -l"), "ls -l | wc -l");
    EXPECT_EQ(shell_interpreter_script("set"), "set");
    // The function is defined under the upper-case name and then called. "dir" as a later word
    // stays an ordinary argument.
    EXPECT_EQ(shell_interpreter_script("echo dir"), "ECHO() { echo \"$@\"; }\nECHO dir");
    EXPECT_EQ(shell_interpreter_script("Dir"), "DIR() { ls -l -- \"$@\"; }\nDIR");
    // Path arguments are sh-quoted, so 'a.txt' is passed as one literal word.
    EXPECT_EQ(shell_interpreter_script("type a.txt"), "TYPE() { cat -- \"$@\"; }\nTYPE 'a.txt'");
    // Tabs and NUL bytes in a window title become '?', and a long title is cut to 120 bytes.
    EXPECT_EQ(shell_window_title(std::string("a\tb\0c", 5)), "a?b?c");
    EXPECT_EQ(shell_window_title(std::string(500, 'x')).size(), 120u);
}

// The path commands take DOS paths: each argument becomes one quoted word for sh, its
// backslashes slashes; wildcards stay live in either letter case. The rest of the
// command from a pipe or redirection on is the interpreter's.
TEST(ShellRules, PathCommandsGiveShQuotedDosPaths) {
    struct Case {
        const char* command;
        const char* arguments;  // what follows the function's name on the script's last line
    };
    // An embedded quote becomes '\''. $(...), backticks and ";" end up inside quoted words, so
    // none of them run. Wildcards stay unquoted, with each letter turned into a [Xx] class, and
    // "*.*" becomes "*". A pipe or redirection is passed through as written.
    const Case cases[] = {
        {"DEL NO-SUCH\\OLD.DAT", " 'NO-SUCH/OLD.DAT'"},
        {"del it's.txt", " 'it'\\''s.txt'"},
        {"erase $(touch x) `id` ;a", " '$(touch' 'x)' '`id`' ';a'"},
        {"copy \"my file.txt\" b.txt", " 'my file.txt' 'b.txt'"},
        {"DEL *.TMP", " *'.'[Tt][Mm][Pp]"},
        {"del NO-SUCH\\*.*", " 'NO-SUCH/'*"},
        {"dir a?.b", " [Aa]?'.'[Bb]"},
        {"type a.txt | wc -l", " 'a.txt' | wc -l"},
        {"type a.txt>out.txt", " 'a.txt' >out.txt"},
        {"cd NO-SUCH\\DIR && ls", " 'NO-SUCH/DIR' && ls"},
        {"ren NO-SUCH\\OLD.DAT NEW.DAT", " 'NO-SUCH/OLD.DAT' 'NO-SUCH/NEW.DAT'"},  // the new name stays in the folder
        {"move NO-SUCH\\OLD.DAT NEW.DAT", " 'NO-SUCH/OLD.DAT' 'NEW.DAT'"},
        {"echo a\\b 'c'", " a\\b 'c'"},  // not a path command: as written
    };
    // The script's last line is the function name followed by the arguments. The name is cut off
    // so only the arguments are compared.
    for (const Case& c : cases) {
        const std::string script = shell_interpreter_script(c.command);
        const std::string last_line = script.substr(script.rfind('\n') + 1);
        const std::string name = last_line.substr(0, last_line.find(' '));
        EXPECT_EQ(last_line.substr(name.size()), c.arguments) << c.command;
    }
}

TEST_F(ShellTest, PathCommandsFindDosPathsInAnyLetterCase) {
    ASSERT_EQ(mkdir(path("Saves").c_str(), 0777), 0);
    write_file(path("Saves/old.dat"), "old\n", 0644);
    write_file(path("Saves/keep.dat"), "keep\n", 0644);
    write_file(path("Saves/.hidden"), "h\n", 0644);
    // This file sits where the path would land if its backslash were dropped rather than turned
    // into "/". It must come through untouched.
    write_file(path("SAVESOLD.DAT"), "other\n", 0644);  // what the backslash-less name would hit
    struct Step {
        std::string command;
        int32_t code;
    };
    // The steps run in order, and each depends on the files earlier steps left behind. The ";"
    // step returns 1 because the whole text is one quoted path that does not exist.
    const Step steps[] = {
        {"DEL SAVES\\OLD.DAT", 0},
        {"COPY saves\\KEEP.DAT SAVES\\COPY.DAT", 0},
        {"REN SAVES\\COPY.DAT Renamed.dat", 0},
        {"TYPE Saves\\RENAMED.DAT > typed.txt", 0},
        {"MD SAVES\\SUB", 0},
        {"CD saves\\sub && echo here > here.txt", 0},
        {"DIR SAVES\\*.DAT > listing.txt", 0},
        {"DEL SAVES\\x;touch pwned", 1},
        {"DEL \"saves\\it's here.txt\"", 0},
        {"RD saves\\sub", 1},  // not empty
        {"DEL SAVES\\SUB\\HERE.TXT", 0},
        {"RD saves\\sub", 0},
        {"DEL saves\\*.*", 0},
    };
    // This file is written before any step runs, for the quoted DEL with its apostrophe and space.
    write_file(path("Saves/it's here.txt"), "q\n", 0644);
    for (const Step& step : steps) EXPECT_EQ(run(step.command), step.code) << step.command;
    EXPECT_EQ(read_file(path("SAVESOLD.DAT")), "other\n");
    EXPECT_EQ(read_file(path("typed.txt")), "keep\n");
    const std::string listing = read_file(path("listing.txt"));
    EXPECT_NE(listing.find("keep.dat"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Renamed.dat"), std::string::npos) << listing;
    EXPECT_FALSE(exists(path("pwned")));
    // The final "DEL saves\\*.*" removes keep.dat and Renamed.dat. The second RD removes SUB once
    // it is empty.
    EXPECT_FALSE(exists(path("Saves/keep.dat")));
    EXPECT_FALSE(exists(path("Saves/Renamed.dat")));
    EXPECT_FALSE(exists(path("Saves/SUB")));
    EXPECT_TRUE(exists(path("Saves/.hidden")));  // "*.*" leaves hidden files, as KILL does
}

TEST_F(ShellTest, WaitingFormsReturnTheProgramsOwnExitCodeHiddenAndShown) {
    write_file(path("code"), "#!/bin/sh\nexit \"$1\"\n", 0755);
    // The script records its own argument count and first argument beside itself, then exits 9.
    // This checks both the quoted and unquoted ways of naming a path that contains a space.
    write_file(path("my program"), "#!/bin/sh\necho \"$#:$1\" > \"$(dirname \"$0\")/args.txt\"\nexit 9\n", 0755);
    struct Case {
        std::string command;
        int32_t code;
    };
    const Case cases[] = {
        {path("code") + " 0", 0},
        {path("code") + " 1", 1},
        {path("code") + " 255", 255},
        {"sh -c 'exit 255'", 255},                 // a program on PATH, shell-style quoting of its words
        {"exit 1", 1},                             // not a program: the interpreter runs it
        {"EXIT 7", 127},                           // the interpreter's own "not found"
        {"no-such-program-here", 127},
        {"sh -c 'kill -TERM $$'", 128 + 15},       // ended by a signal
        {path("my program"), 9},                   // the whole command names a program with a space
        {"\"" + path("my program") + "\" \"one two\"", 9},
    };
    // Each case must give the same code in the hidden form and in the shown form. With no desktop
    // in reach, the shown form uses the runtime's own output.
    for (uint32_t options : {kShellHide, 0u}) {
        for (const Case& c : cases) EXPECT_EQ(run(c.command, options), c.code) << c.command << " options " << options;
    }
    // The quoted call is the last to write args.txt, in both passes. Its one argument "one two"
    // arrives as a single word.
    EXPECT_EQ(read_file(path("args.txt")), "1:one two\n");
    // Running the commands above has settled that the interpreter can be found.
    EXPECT_EQ(InterpreterAvailable.load(), 1);
}

TEST_F(ShellTest, OldInterpreterCommandsWorkOnFilesAndPipesGoToTheInterpreter) {
    const char* steps[] = {"md sub", "echo hello> sub/a.txt", "COPY sub/a.txt sub/b.txt", "ren sub/b.txt sub/c.txt",
                           "type sub/c.txt > typed.txt", "DEL sub/a.txt", "dir sub > listing.txt",
                           "ls sub | wc -l > count.txt", "cd sub && echo here > here.txt"};
    for (const char* step : steps) EXPECT_EQ(run(step), 0) << step;
    EXPECT_TRUE(exists(path("sub/c.txt")));
    EXPECT_FALSE(exists(path("sub/a.txt")));
    EXPECT_FALSE(exists(path("sub/b.txt")));
    EXPECT_EQ(read_file(path("typed.txt")), "hello\n");
    EXPECT_NE(read_file(path("listing.txt")).find("c.txt"), std::string::npos);
    // After the rename and delete, only c.txt remains in sub, so the count is 1.
    EXPECT_EQ(read_file(path("count.txt")), "1\n");
    EXPECT_EQ(read_file(path("sub/here.txt")), "here\n");
    EXPECT_NE(run("dir no-such-file"), 0);
    EXPECT_EQ(run("rd sub"), 1);  // not empty
}

TEST_F(ShellTest, HiddenOutputIsDiscardedAndTheProgramSeesNoInput) {
    write_file(path("reader"), "#!/bin/sh\nif read -r line; then exit 3; fi\necho out; echo err >&2\nexit 4\n", 0755);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Exit 4 rather than 3 shows that the read met end of input. The empty captures show that both
    // output streams were discarded.
    EXPECT_EQ(run(path("reader")), 4);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(ShellTest, TheDisplayLoopRestsOnlyWhileAWaitingFormWaits) {
    std::atomic<bool> sampling{true};
    std::atomic<int> seen_resting{0};
    frame_state.window_hidden_state.store(0);
    // Polls the resting flag every 5 ms on its own thread and counts the samples that find it set.
    std::thread sampler([&] {
        while (sampling.load()) {
            if (frame_state.window_hidden_state.load() != 0) seen_resting.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    for (uint32_t options : {kShellHide, 0u}) {
        seen_resting.store(0);
        // During a waiting run of 0.4 s the flag is seen set, and it is back to 0 once run
        // returns.
        EXPECT_EQ(run("sleep 0.4", options), 0);
        EXPECT_GT(seen_resting.load(), 0) << "options " << options;
        EXPECT_EQ(frame_state.window_hidden_state.load(), 0);
    }
    seen_resting.store(0);
    // The no-wait form returns at once. For 200 ms of sampling afterward the flag is never seen
    // set.
    EXPECT_EQ(run("sleep 0.4", kShellHide | kShellDontWait), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(seen_resting.load(), 0);
    // The sampler is stopped before joining, otherwise join would never return.
    sampling.store(false);
    sampler.join();
    // The no-wait child must eventually be released, bringing the count back to 0.
    EXPECT_TRUE(eventually([] { return platform_process_released_count() == 0; }));
}

TEST_F(ShellTest, NoWaitFormsReturnAtOnceAndTheirChildrenAreReaped) {
    for (uint32_t options : {kShellHide | kShellDontWait, kShellDontWait}) {
        const auto start = std::chrono::steady_clock::now();
        // No-wait forms return 0 rather than the child's 5 or 6. Both calls must finish well under
        // the child's 2-second sleep.
        EXPECT_EQ(run("sh -c 'sleep 2; exit 5'", options), 0);
        EXPECT_EQ(run("exit 6", options), 0);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, std::chrono::milliseconds(1500)) << "options " << options;
    }
    // Right after the calls, at least two children are still counted. They must later drop to 0
    // with no unreaped zombies, and the 20-second limit covers the 2-second sleep.
    EXPECT_GE(platform_process_released_count(), 2u);
    EXPECT_TRUE(eventually([] { return platform_process_released_count() == 0 && zombie_children() == 0; }, 20000));
}

TEST_F(ShellTest, AnErrorPendingAtEntryRunsNothing) {
    error_raise(53);
    for (uint32_t options : {kShellHide, 0u, kShellDontWait, kShellHide | kShellDontWait}) {
        // Every form returns 1 with error 53 pending and leaves that error unchanged.
        EXPECT_EQ(run("touch ran.txt", options), 1);
    }
    EXPECT_EQ(error_state.error_number, 53u);
    error_state.error_number = 0;
    // The pause gives any started no-wait child time to create the file, so its absence is
    // meaningful.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(exists(path("ran.txt")));
}

TEST_F(ShellTest, BadInputGivesTheRulesResultsWithoutHarm) {
    write_file(path("plain.txt"), "not a program\n", 0644);
    write_file(path("locked"), "#!/bin/sh\nexit 0\n", 0644);
    mkdir(path("folder").c_str(), 0755);
    struct Case {
        std::string command;
        int32_t code;
    };
    // "exit 7 " plus "#" plus 99,992 x's makes a command of exactly 100,000 bytes. The shell still
    // runs it and treats the tail as a comment.
    const std::string comment_to_100000_bytes = "#" + std::string(100000 - 8, 'x');
    // The cases cover a syntax error (2), a command too long to start (1), targets that cannot be
    // executed (126), an empty hidden command (0), and an embedded NUL byte (1, nothing runs).
    const Case cases[] = {
        {"\"unbalanced quote", 2},                      // the interpreter's syntax error
        {"exit 7 " + comment_to_100000_bytes, 7},
        {"exit 7 " + std::string(300000, '#'), 1},     // too long for any program: cannot start
        {path("folder"), 126},                          // a folder is no program
        {path("plain.txt"), 126},                       // nor is a file without execute permission
        {path("locked") + " arg", 126},
        {"", 0},                                        // hidden and empty: nothing runs
        {std::string("touch ran.txt\0; exit 5", 22), 1},  // a NUL byte: nothing runs
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.command), c.code) << c.command.substr(0, 40);
    // In the no-wait form a NUL byte still returns 0 but starts nothing, which the missing file
    // confirms.
    EXPECT_EQ(run(std::string("touch ran.txt\0", 14), kShellHide | kShellDontWait), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(exists(path("ran.txt")));
    // None of the bad inputs leaves an unreaped child behind.
    EXPECT_EQ(zombie_children(), 0);
}

TEST_F(ShellTest, WithoutAnInterpreterProgramsStillRunButGiveNoExitCode) {
    write_file(path("mark"), "#!/bin/sh\ntouch \"$1\"\nexit 9\n", 0755);
    shell_use_interpreter("/no/such/interpreter");
    // Before any run, availability is still undecided at -1. The first run fails to find the
    // interpreter and sets it to 0.
    EXPECT_EQ(InterpreterAvailable.load(), -1);
    EXPECT_EQ(run(path("mark") + " " + path("ran.txt")), 0);
    EXPECT_EQ(InterpreterAvailable.load(), 0);
    EXPECT_TRUE(exists(path("ran.txt")));
    // Without the interpreter, interpreter-only commands run nothing and return 0.
    EXPECT_EQ(run("exit 5"), 0);
    EXPECT_EQ(run("dir"), 0);
    // Restored because tests outside the fixture do not reset the interpreter.
    shell_use_interpreter("/bin/sh");
}

TEST_F(ShellTest, AnEmptyCommandDecidesNothingAboutTheInterpreter) {
    EXPECT_EQ(run(""), 0);
    EXPECT_EQ(run("", 0), 0);  // shown, but no terminal window and no terminal to use here
    // An empty command starts nothing, so whether an interpreter exists stays undecided.
    EXPECT_EQ(InterpreterAvailable.load(), -1);
}

// Shown forms with a stand-in terminal emulator on PATH that records its window title:
// the command runs inside it and its exit status comes back; hidden forms never use it.
TEST_F(ShellTest, ShownFormsRunInATerminalWindowNamedAfterTheCommand) {
    // The emulator script appends its second argument, the title, to titles.txt. It then drops
    // three arguments and runs the rest as the command.
    write_file(path("x-terminal-emulator"),
               "#!/bin/sh\nprintf '%s\\n' \"$2\" >> \"$(dirname \"$0\")/titles.txt\"\nshift 3\n\"$@\"\n", 0755);
    const char* old_path = getenv("PATH");
    const std::string saved = old_path != nullptr ? old_path : "";
    // Putting the test folder first on PATH makes its x-terminal-emulator the one found.
    setenv("PATH", (folder_ + ":" + saved).c_str(), 1);
    setenv("DISPLAY", ":0", 1);  // named only: the stand-in never talks to it
    const std::string long_command = "exit 7 #" + std::string(100000 - 8, 'x');
    EXPECT_EQ(run("exit 0", 0), 0);
    EXPECT_EQ(run("sh -c 'exit 255'", 0), 255);
    EXPECT_EQ(run(long_command, 0), 7);
    // The hidden form writes no title. The shown no-wait form does write one but returns 0. Only
    // the first 120 bytes of the long command appear as its title.
    EXPECT_EQ(run("exit 1", kShellHide), 1);
    EXPECT_EQ(run("exit 5", kShellDontWait), 0);
    EXPECT_TRUE(eventually([] { return platform_process_released_count() == 0; }));
    EXPECT_EQ(read_file(path("titles.txt")),
              "exit 0\nsh -c 'exit 255'\n" + long_command.substr(0, 120) + "\nexit 5\n");
    setenv("PATH", saved.c_str(), 1);
    unsetenv("DISPLAY");
}

// A hidden program that never ends does not outlive the runtime; the runtime's exit
// ends it with its process group.
TEST(ShellExit, HiddenNoWaitProgramsEndWithTheRuntime) {
    // The unusual sleep length marks these processes. Because /proc cmdline separates words with
    // NUL, "sleep\0987.125" matches only them.
    const char* marker = "987.125";
    // The block runs in a child process. It starts two hidden no-wait programs, waits until both
    // run, and exits 0 only if both are seen. The parent then checks that they ended along with
    // the child.
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            run("sleep 987.125", kShellHide | kShellDontWait);
            run("sh -c 'sleep 987.125; :'", kShellHide | kShellDontWait);
            eventually([&] { return processes_running(std::string("sleep") + '\0' + marker) == 2; });
            std::exit(processes_running(std::string("sleep") + '\0' + marker) == 2 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(eventually([&] { return processes_running(std::string("sleep") + '\0' + marker) == 0; }))
        << "a hidden no-wait program outlived the runtime";
}

// Shown no-wait programs with no terminal emulator to run in get no window either: they
// are ended with the runtime as the hidden ones are. A desktop is named, but PATH holds
// only the program (no x-terminal-emulator, no xterm).
TEST(ShellExit, ShownNoWaitProgramsWithoutATerminalWindowEndWithTheRuntime) {
    char folder[] = "/tmp/shell-test.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string bin = folder;
    // PATH will hold only this link to sleep, so no terminal emulator can be found.
    ASSERT_EQ(symlink("/usr/bin/sleep", (bin + "/sleep").c_str()), 0);
    const char* marker = "987.375";
    EXPECT_EXIT(
        {
            setenv("DISPLAY", ":0", 1);
            setenv("PATH", bin.c_str(), 1);
            if (!platform_terminal_emulator().empty()) std::exit(4);
            run("sleep 987.375", kShellDontWait);            // a program, started directly
            run("sleep 987.375; exit 3", kShellDontWait);    // the interpreter
            eventually([&] { return processes_running(std::string("sleep") + '\0' + marker) == 2; });
            std::exit(processes_running(std::string("sleep") + '\0' + marker) == 2 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(eventually([&] { return processes_running(std::string("sleep") + '\0' + marker) == 0; }))
        << "a shown no-wait program without a terminal window outlived the runtime";
    // This folder lies outside any fixture, so it is removed here.
    std::system(("rm -rf '" + bin + "'").c_str());
}

}  // namespace
