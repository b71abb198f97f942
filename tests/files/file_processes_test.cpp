// Two processes on one file: byte-range locks and share restrictions seen by the other
// process, a process killed right after a statement leaving every byte it wrote, other
// programs' flocks and locks, the file size limit, and a FIFO fed by another process.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>

#include "file_fixture.h"

namespace {

// A forked child running a script, in step with the parent through two pipes: the child
// reports each step with one byte and waits for one byte before going on.
class Child {
public:
    // If a pipe cannot be made, the constructor returns without forking and pid_ stays -1.
    explicit Child(const std::function<int(Child&)>& script) {
        if (pipe(to_parent_) != 0 || pipe(to_child_) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(to_parent_[0]);
            close(to_child_[1]);
            // The script runs in the forked copy and its return value becomes the exit status;
            // _exit skips the destructors and exit handlers of the test process that fork copied.
            const int status = script(*this);
            _exit(status);
        }
        // Each side closes the pipe ends it does not use, so once one side is gone the other
        // side's read sees end of file.
        close(to_parent_[1]);
        close(to_child_[0]);
    }
    // A child still running, for example after a failed ASSERT left the test early, is killed and
    // reaped here, so no process is left waiting in wait_parent.
    ~Child() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(to_parent_[0]);
        close(to_child_[1]);
    }
    // Child side.
    void report(char c) { (void)!write(to_parent_[1], &c, 1); }
    char wait_parent() {
        char c = 0;
        // Returns 0 on end of file or a failed read, a value no script sends as a step.
        return read(to_child_[0], &c, 1) == 1 ? c : 0;
    }
    // Parent side.
    char wait_child() {
        char c = 0;
        return read(to_parent_[0], &c, 1) == 1 ? c : 0;
    }
    void tell(char c) { (void)!write(to_child_[1], &c, 1); }
    // Blocks until the child ends and returns the raw wait status, which callers decode with
    // WIFEXITED or WIFSIGNALED; reaped_ keeps the destructor from killing it afterwards.
    int finish() {
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        return status;
    }
    pid_t pid() const { return pid_; }

private:
    // Index 0 is each pipe's read end and index 1 its write end.
    int to_parent_[2] = {-1, -1};
    int to_child_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool reaped_ = false;
};

}  // namespace

// Runs as the parent process; each Child is a second process working in the same test folder.
class FileProcessTest : public FileTest {};

// The child locks bytes 10 to 19, then the parent's transfers on and beside that range are checked
// before and after the unlock.
TEST_F(FileProcessTest, ALockInOneProcessStopsTheOthersAccessUntilUnlocked) {
    write_file(path("shared.dat"), std::string(64, 'a'));
    const std::string name = path("shared.dat");
    Child child([&](Child& self) {
        file_open(bstr(name), kFileModeBinary, kFileAccessDefault, kFileLockDefault, 1, 0, 0);
        file_lock(1, 11, 1, 20, 1);  // bytes 10..19
        self.report(error_state.error_number == 0 ? 'L' : 'E');
        self.wait_parent();
        file_unlock(1, 11, 1, 20, 1);
        self.report(error_state.error_number == 0 ? 'U' : 'E');
        self.wait_parent();
        return 0;
    });
    // The parent waits until the child holds the lock before trying any transfer.
    ASSERT_EQ(child.wait_child(), 'L');

    open("shared.dat", kFileModeBinary, 1);
    char byte = 0;
    // Position 11 in BINARY mode is the first byte of the child's locked range.
    file_get(1, 11, 1, &byte, 1);
    EXPECT_EQ(take_error(), 70u) << "GET of a locked byte";
    char five[5];
    // Positions 5 to 9 end just before the lock.
    file_get(1, 5, 1, five, 5);
    EXPECT_EQ(take_error(), 0u) << "GET before the locked range";
    file_put(1, 15, 1, "b", 1);
    EXPECT_EQ(take_error(), 70u) << "PUT into the locked range";
    file_put(1, 21, 1, "b", 1);
    EXPECT_EQ(take_error(), 0u) << "PUT after it";
    // A LOCK overlapping the other process's range is refused as well.
    file_lock(1, 15, 1, 16, 1);
    EXPECT_EQ(take_error(), 70u) << "LOCK of an overlapping range";
    open("shared.dat", kFileModeInput, 2);
    BasicString* line = variable();
    // The 64-byte file has no line end, so the line would run through bytes 10 to 19 and is
    // refused as a whole.
    file_line_input(2, line);
    EXPECT_EQ(take_error(), 70u) << "a line running into the locked range";
    EXPECT_EQ(file_loc(2), 1);
    // Back at position 1, ten bytes stop at byte 9, just below the lock.
    file_seek(2, 1);
    EXPECT_EQ(text_of(file_input_chars(10, 2)), std::string(10, 'a')) << "the bytes before the lock still read";
    EXPECT_EQ(take_error(), 0u);

    child.tell('u');
    ASSERT_EQ(child.wait_child(), 'U');
    file_get(1, 11, 1, &byte, 1);
    EXPECT_EQ(take_error(), 0u);
    file_put(1, 15, 1, "c", 1);
    EXPECT_EQ(take_error(), 0u);
    child.tell('q');
    EXPECT_EQ(child.finish(), 0);
    // 64 bytes: 'c' at position 15 from the PUT after the unlock, 'b' at 21 from the PUT beside
    // the lock, and no trace of the refused 'b' at 15; 14 + 1 + 5 + 1 + 43 = 64.
    EXPECT_EQ(read_file(path("shared.dat")), std::string(14, 'a') + "c" + std::string(5, 'a') + "b" + std::string(43, 'a'));
}

TEST_F(FileProcessTest, ALockOnAFileOpenedForInputHoldsAgainstTheOtherProcess) {
    write_file(path("read.txt"), "locked text\r\n");
    const std::string name = path("read.txt");
    Child child([&](Child& self) {
        file_open(bstr(name), kFileModeInput, kFileAccessDefault, kFileLockDefault, 1, 0, 0);
        // The no-range LOCK form, which the tests below use to lock the whole file.
        file_lock(1, 0, 0, 0, 0);
        self.report(error_state.error_number == 0 ? 'L' : 'E');
        self.wait_parent();
        return 0;
    });
    ASSERT_EQ(child.wait_child(), 'L');
    open("read.txt", kFileModeBinary, 1);
    ASSERT_EQ(take_error(), 0u);
    file_put(1, 1, 1, "X", 1);
    // A write through this process's own handle is still stopped by a lock the other process took
    // on a file it only reads.
    EXPECT_EQ(take_error(), 70u);
    child.tell('q');
    EXPECT_EQ(child.finish(), 0);
    file_put(1, 1, 1, "X", 1);
    // The lock ended with the process that held it, without any UNLOCK.
    EXPECT_EQ(take_error(), 0u) << "the lock went with the process";
}

TEST_F(FileProcessTest, ShareRestrictionsAtOpenAreSeenByTheOtherProcess) {
    struct Case {
        const char* what;
        int32_t child_mode, child_lock;
        int32_t parent_mode, parent_lock;
        uint32_t error;
    };
    // In each case the child opens first with its LOCK clause and keeps the file open; the
    // parent's open is then expected to give the error in the last column.
    const Case cases[] = {
        {"LOCK READ WRITE keeps readers out", kFileModeInput, kFileLockReadWrite, kFileModeInput, kFileLockDefault, 70},
        {"LOCK WRITE lets readers in", kFileModeInput, kFileLockWrite, kFileModeInput, kFileLockDefault, 0},
        {"LOCK WRITE keeps writers out", kFileModeInput, kFileLockWrite, kFileOpenAppend, kFileLockDefault, 70},
        {"LOCK READ keeps readers out", kFileOpenAppend, kFileLockRead, kFileModeInput, kFileLockDefault, 70},
        {"LOCK READ lets writers in", kFileOpenAppend, kFileLockRead, kFileOpenAppend, kFileLockDefault, 0},
        {"a new LOCK READ WRITE meets a shared opener", kFileModeRandom, kFileLockShared, kFileModeRandom, kFileLockReadWrite, 70},
        {"a new LOCK READ meets a reader", kFileModeInput, kFileLockDefault, kFileOpenAppend, kFileLockRead, 70},
        {"a new LOCK WRITE beside a reader", kFileModeInput, kFileLockDefault, kFileOpenAppend, kFileLockWrite, 0},
        {"two default openers", kFileModeRandom, kFileLockDefault, kFileModeBinary, kFileLockDefault, 0},
    };
    const std::string name = path("share.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rewritten each round so every case starts from the same eight bytes.
        write_file(name, "shared\r\n");
        Child child([&](Child& self) {
            file_open(bstr(name), c.child_mode, kFileAccessDefault, c.child_lock, 1, 0, 0);
            self.report(error_state.error_number == 0 ? 'O' : 'E');
            self.wait_parent();
            return 0;
        });
        ASSERT_EQ(child.wait_child(), 'O');
        file_open(bstr(name), c.parent_mode, kFileAccessDefault, c.parent_lock, 1, 0, 0);
        EXPECT_EQ(take_error(), c.error);
        // A negative record value for number 1 means nothing is open under it, so a refused open
        // leaves the number free.
        EXPECT_EQ(file_number_record(1) >= 0, c.error == 0);
        // Closed whether or not the open succeeded, so the retry below can reuse number 1.
        file_close(1);
        child.tell('q');
        EXPECT_EQ(child.finish(), 0);
        file_open(bstr(name), c.parent_mode, kFileAccessDefault, c.parent_lock, 1, 0, 0);
        EXPECT_EQ(take_error(), 0u) << "once the other process is gone";
        file_close(1);
        // No case opens for OUTPUT, so the expected contents are always the original bytes.
        EXPECT_EQ(read_file(name), c.parent_mode == kFileModeOutput ? "" : "shared\r\n")
            << "a refused open changes nothing";
    }
}

// The child writes one record and one line per step and stops after each; the parent kills it
// after 1, 4 or 9 steps and checks that every finished step is in the files.
TEST_F(FileProcessTest, AProcessKilledAfterAStatementLeavesEveryByteItWrote) {
    const std::string records = path("records.dat");
    const std::string lines = path("lines.txt");
    // The first byte holds the index and the other 31 a letter, so each record differs and their
    // order is checked.
    auto record_bytes = [](int i) {
        std::string r(32, static_cast<char>('A' + i));
        r[0] = static_cast<char>(i);
        return r;
    };
    for (int kill_after : {1, 4, 9}) {
        SCOPED_TRACE(kill_after);
        unlink(records.c_str());
        unlink(lines.c_str());
        Child child([&](Child& self) {
            // RANDOM with a 32-byte record length, so record i + 1 starts at byte 32 * i.
            file_open(bstr(records), kFileModeRandom, kFileAccessDefault, kFileLockDefault, 1, 32, 1);
            file_open(bstr(lines), kFileModeOutput, kFileAccessDefault, kFileLockDefault, 2, 0, 0);
            for (int i = 0; i < 20; ++i) {
                const std::string r = record_bytes(i);
                file_put(1, i + 1, 1, r.data(), 32);
                file_print(2, bstr("line " + std::to_string(i)), 0, 1, 0);
                file_print(2, bstr(std::to_string(i * i)), 1, 0, 1);
                // Reported only after both files have this step's data; the child then waits, so
                // the kill never lands in the middle of a statement.
                self.report(error_state.error_number == 0 ? 'S' : 'E');
                self.wait_parent();
            }
            return 0;
        });
        // For kill_after 4 the parent takes four step bytes and answers only the first three, so
        // the child stops after exactly four records and four lines.
        for (int i = 0; i < kill_after; ++i) {
            ASSERT_EQ(child.wait_child(), 'S');
            if (i + 1 < kill_after) child.tell('g');
        }
        // SIGKILL runs no exit code, so bytes held only in a user-space buffer would be lost; the
        // checks pass only if each statement put its bytes into the file.
        kill(child.pid(), SIGKILL);
        const int status = child.finish();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        std::string expected_records, expected_lines;
        for (int i = 0; i < kill_after; ++i) {
            expected_records += record_bytes(i);
            std::string item = "line " + std::to_string(i);
            item += std::string(14 - item.size(), ' ');
            expected_lines += item + std::to_string(i * i) + " \r\n";
        }
        EXPECT_EQ(read_file(records), expected_records);
        EXPECT_EQ(read_file(lines), expected_lines);
    }
}

// A program outside the runtime holds an exclusive flock; each open must fail with error 70
// quickly instead of waiting.
TEST_F(FileProcessTest, OpenReturnsWhileAnotherProgramHoldsTheFileUnderFlock) {
    write_file(path("held.txt"), "held\r\n");
    const std::string name = path("held.txt");
    Child child([&](Child& self) {
        const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        self.report(fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'F' : 'E');
        self.wait_parent();
        return 0;
    });
    ASSERT_EQ(child.wait_child(), 'F');
    const auto started = std::chrono::steady_clock::now();
    for (const int32_t mode : {int32_t{kFileModeInput}, int32_t{kFileOpenAppend}, int32_t{kFileModeRandom}}) {
        SCOPED_TRACE(mode);
        open("held.txt", mode, 1);
        EXPECT_EQ(take_error(), 70u) << "the share check cannot be made";
        EXPECT_LT(file_number_record(1), 0) << "nothing is left half open";
    }
    // All three refusals together must take under five seconds, so no open waits for the flock to
    // go.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "each open waits a bounded time";
    child.tell('q');
    EXPECT_EQ(child.finish(), 0);
    open("held.txt", kFileModeInput, 1);
    EXPECT_EQ(take_error(), 0u) << "once the flock is gone";
}

TEST_F(FileProcessTest, OpenForOutputLeavesAFileAnotherProcessLockedAsItWas) {
    // Thirteen bytes, so bytes 5 and 6 lie inside the data.
    const std::string contents = "thirteen byte";
    struct Case {
        const char* what;
        int32_t child_mode;
        bool whole;  // LOCK of the whole file, else of bytes 5..6 only
    };
    const Case cases[] = {
        {"the whole file of a BINARY opener", kFileModeBinary, true},
        {"two bytes of a RANDOM opener", kFileModeRandom, false},
        {"the whole file of an INPUT opener", kFileModeInput, true},
    };
    const std::string name = path("locked.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(name, contents);
        Child child([&](Child& self) {
            // Record length 1 for RANDOM, so records 6 and 7 in the range LOCK below are bytes 5
            // and 6.
            file_open(bstr(name), c.child_mode, kFileAccessDefault, kFileLockDefault, 1, 1, c.child_mode == kFileModeRandom);
            if (c.whole) file_lock(1, 0, 0, 0, 0);
            else file_lock(1, 6, 1, 7, 1);
            self.report(error_state.error_number == 0 ? 'L' : 'E');
            self.wait_parent();
            return 0;
        });
        ASSERT_EQ(child.wait_child(), 'L');
        // OUTPUT would empty the file; the refusal must come before that, which the next check
        // confirms.
        open("locked.txt", kFileModeOutput, 1);
        EXPECT_EQ(take_error(), 70u);
        EXPECT_LT(file_number_record(1), 0);
        EXPECT_EQ(read_file(name), contents) << "not one byte lost";
        child.tell('q');
        EXPECT_EQ(child.finish(), 0);
        open("locked.txt", kFileModeOutput, 1);
        EXPECT_EQ(take_error(), 0u) << "once the lock went with the process";
        file_close(1);
        // Once the open is allowed, OUTPUT leaves the file empty.
        EXPECT_EQ(read_file(name), "");
    }
}

TEST_F(FileProcessTest, AForeignLockToTheEndOfTheFileRefusesNoOpen) {
    struct Case {
        const char* what;
        short type;            // the foreign program's plain fcntl lock, l_len = 0
        off_t start;
        int32_t child_lock;    // a runtime opener beside it (kFileLockDefault: none)
        int32_t mode;
        uint32_t error;
    };
    // The foreign locks alone refuse nothing; only with a runtime opener's LOCK clause beside them
    // is the parent's open error 70.
    const Case cases[] = {
        {"a read lock from byte 0, INPUT", F_RDLCK, 0, kFileLockDefault, kFileModeInput, 0},
        {"a read lock from byte 0, APPEND", F_RDLCK, 0, kFileLockDefault, kFileOpenAppend, 0},
        {"a write lock past the data, INPUT", F_WRLCK, 100, kFileLockDefault, kFileModeInput, 0},
        {"a write lock past the data, APPEND", F_WRLCK, 100, kFileLockDefault, kFileOpenAppend, 0},
        {"a read lock over a runtime's LOCK READ, INPUT", F_RDLCK, 0, kFileLockRead, kFileModeInput, 70},
        {"a read lock over a runtime's LOCK WRITE, APPEND", F_RDLCK, 50, kFileLockWrite, kFileOpenAppend, 70},
    };
    const std::string name = path("foreign.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(name, "foreign\r\n");
        Child foreign([&](Child& self) {
            // A write lock needs a descriptor open for writing, so the F_WRLCK cases open
            // read-write.
            const int fd = ::open(name.c_str(), (c.type == F_WRLCK ? O_RDWR : O_RDONLY) | O_CLOEXEC);
            struct flock lock {};
            lock.l_type = c.type;
            lock.l_whence = SEEK_SET;
            lock.l_start = c.start;
            // l_len 0 locks from l_start to the end of the file and beyond.
            lock.l_len = 0;
            self.report(fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 'F' : 'E');
            self.wait_parent();
            return 0;
        });
        ASSERT_EQ(foreign.wait_child(), 'F');
        std::unique_ptr<Child> runtime;
        // A second child, a runtime opener, is started only for cases with a LOCK clause.
        if (c.child_lock != kFileLockDefault) {
            runtime = std::make_unique<Child>([&](Child& self) {
                file_open(bstr(name), kFileModeBinary, kFileAccessDefault, c.child_lock, 1, 0, 0);
                self.report(error_state.error_number == 0 ? 'O' : 'E');
                self.wait_parent();
                return 0;
            });
            ASSERT_EQ(runtime->wait_child(), 'O');
        }
        file_open(bstr(name), c.mode, kFileAccessDefault, kFileLockDefault, 1, 0, 0);
        EXPECT_EQ(take_error(), c.error);
        // Successful INPUT opens also read the line, showing the foreign read lock does not block
        // reading.
        if (c.error == 0 && c.mode == kFileModeInput) {
            BasicString* line = variable();
            file_line_input(1, line);
            EXPECT_EQ(take_error(), 0u);
            EXPECT_EQ(text_of(line), "foreign");
        }
        file_close(1);
        if (runtime != nullptr) {
            runtime->tell('q');
            EXPECT_EQ(runtime->finish(), 0);
        }
        foreign.tell('q');
        EXPECT_EQ(foreign.finish(), 0);
    }
}

// Under a file size limit the writes must stop with error 61; a process ended by a signal fails
// the test.
TEST_F(FileProcessTest, WritingPastTheFileSizeLimitIsDiskFullNotASignal) {
    const std::string name = path("limited.txt");
    struct Case {
        const char* what;
        int32_t mode;
    };
    const Case cases[] = {{"PRINT #", kFileModeOutput}, {"PUT", kFileModeBinary}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(name.c_str());
        Child child([&](Child& self) {
            struct rlimit limit {};
            // A 1000-byte file size limit, set in the child only.
            limit.rlim_cur = 1000;
            limit.rlim_max = 1000;
            // 100 tells a failed setrlimit apart from the runtime's error numbers.
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 100;
            file_open(bstr(name), c.mode, kFileAccessDefault, kFileLockDefault, 1, 0, 0);
            const std::string text(700, 'x');
            // The first 700-byte write fits under the limit and the second reaches it; the loop
            // stops at the first error, and that error number becomes the child's exit status.
            for (int i = 0; i < 3 && error_state.error_number == 0; ++i) {
                if (c.mode == kFileModeOutput) file_print(1, bstr(text), 0, 0, 1);
                else file_put(1, 0, 0, text.data(), static_cast<int64_t>(text.size()));
            }
            self.report('W');
            return static_cast<int>(error_state.error_number);
        });
        // The child sends W without waiting for an answer, so finish returns once it exits.
        child.wait_child();
        const int status = child.finish();
        // A process ended by the size-limit signal would show here as signaled, not exited.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 61);
        // The file stops exactly at the limit, keeping the bytes that fitted.
        EXPECT_EQ(read_file(name).size(), 1000u);
    }
}

TEST_F(FileProcessTest, AFifoFedByAnotherProcessIsReadInOrder) {
    const std::string name = path("feed");
    ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
    // The writer opens the FIFO before the parent, so the parent's INPUT open finds it there; it
    // writes only when told to.
    Child writer([&](Child& self) {
        // Read-write, so the open waits for nobody; the reader opens once it is there.
        const int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
        self.report(fd >= 0 ? 'R' : 'E');
        self.wait_parent();
        const std::string lines = "first line\r\n12, 34\r\nlast";
        const bool written = write(fd, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
        close(fd);
        return written ? 0 : 1;
    });
    ASSERT_EQ(writer.wait_child(), 'R');
    open("feed", kFileModeInput, 1);
    ASSERT_EQ(take_error(), 0u);
    // The writer sends its lines only after the parent's open has succeeded.
    writer.tell('g');
    BasicString* line = variable();
    file_line_input(1, line);
    EXPECT_EQ(take_error(), 0u);
    EXPECT_EQ(text_of(line), "first line");
    // The second line gives two numbers separated by a comma.
    EXPECT_EQ(file_input_number(1, 16), 12);
    EXPECT_EQ(file_input_number(1, 16), 34);
    // Not end of file yet: "last" is still unread.
    EXPECT_EQ(file_eof(1), 0);
    file_line_input(1, line);
    EXPECT_EQ(take_error(), 0u);
    EXPECT_EQ(text_of(line), "last");
    // After the writer exits, no process holds a write end, so the pipe reports end of file.
    EXPECT_EQ(writer.finish(), 0);
    EXPECT_EQ(file_eof(1), -1) << "the writer is gone";
    file_line_input(1, line);
    // Reading past the end is error 62.
    EXPECT_EQ(take_error(), 62u);
}

// Each mode is checked with a lock taken by a process that opened after this one; every transfer
// must then be refused with error 70.
TEST_F(FileProcessTest, ALockTakenAfterThisProcessOpenedTheFileIsHonoured) {
    // This process opens first (alone with the file, its transfers ask no lock query);
    // the other process opens afterwards and locks the whole file.
    struct Case {
        const char* what;
        int32_t mode;
    };
    const Case cases[] = {{"PUT and GET", kFileModeRandom}, {"PRINT #", kFileModeOutput}, {"LINE INPUT #", kFileModeInput}};
    const std::string name = path("later.dat");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(name, std::string(64, 'a') + "\r\n");
        // A 16-byte record length applies to RANDOM only.
        open("later.dat", c.mode, 1, 16, c.mode == kFileModeRandom);
        ASSERT_EQ(take_error(), 0u);
        if (c.mode == kFileModeRandom) {
            // Record 2 starts at byte 16, so "before" covers bytes 16 to 21.
            file_put(1, 2, 1, "before", 6);
            EXPECT_EQ(take_error(), 0u);
        } else if (c.mode == kFileModeOutput) {
            file_print(1, bstr("before"), 0, 0, 1);
            EXPECT_EQ(take_error(), 0u);
        }
        Child child([&](Child& self) {
            // Number 1 came along with the fork.
            file_open(bstr(name), kFileModeBinary, kFileAccessDefault, kFileLockDefault, 2, 0, 0);
            // A whole-file lock taken while this process already has the file open.
            file_lock(2, 0, 0, 0, 0);
            self.report(error_state.error_number == 0 ? 'L' : 'E');
            self.wait_parent();
            return 0;
        });
        ASSERT_EQ(child.wait_child(), 'L');
        if (c.mode == kFileModeRandom) {
            // Record 3 would cover bytes 32 to 47, inside the locked file.
            file_put(1, 3, 1, "after", 5);
            EXPECT_EQ(take_error(), 70u) << "PUT";
            char bytes[6] = {};
            file_get(1, 2, 1, bytes, 6);
            EXPECT_EQ(take_error(), 70u) << "GET";
        } else if (c.mode == kFileModeOutput) {
            file_print(1, bstr("after"), 0, 0, 1);
            EXPECT_EQ(take_error(), 70u);
        } else {
            BasicString* line = variable();
            file_line_input(1, line);
            EXPECT_EQ(take_error(), 70u);
        }
        child.tell('q');
        EXPECT_EQ(child.finish(), 0);
        file_close(1);
        // RANDOM: 16 + 6 + 42 + 2 = 66 bytes, the original length, holding only the PUT made
        // before the lock; OUTPUT: the open emptied the file and only the first line was written;
        // INPUT: unchanged.
        const std::string expected = c.mode == kFileModeRandom   ? std::string(16, 'a') + "before" + std::string(42, 'a') + "\r\n"
                                     : c.mode == kFileModeOutput ? "before\r\n"
                                                                 : std::string(64, 'a') + "\r\n";
        EXPECT_EQ(read_file(name), expected);
    }
}
