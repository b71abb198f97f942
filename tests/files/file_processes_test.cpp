// Two processes on one file: byte-range locks and share restrictions seen by the other
// process, and a process killed right after a statement leaving every byte it wrote.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "file_fixture.h"

namespace {

// A forked child running a script, in step with the parent through two pipes: the child
// reports each step with one byte and waits for one byte before going on.
class Child {
public:
    explicit Child(const std::function<int(Child&)>& script) {
        if (pipe(to_parent_) != 0 || pipe(to_child_) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(to_parent_[0]);
            close(to_child_[1]);
            const int status = script(*this);
            _exit(status);
        }
        close(to_parent_[1]);
        close(to_child_[0]);
    }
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
        return read(to_child_[0], &c, 1) == 1 ? c : 0;
    }
    // Parent side.
    char wait_child() {
        char c = 0;
        return read(to_parent_[0], &c, 1) == 1 ? c : 0;
    }
    void tell(char c) { (void)!write(to_child_[1], &c, 1); }
    int finish() {
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        return status;
    }
    pid_t pid() const { return pid_; }

private:
    int to_parent_[2] = {-1, -1};
    int to_child_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool reaped_ = false;
};

}  // namespace

class FileProcessTest : public FileTest {};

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
    ASSERT_EQ(child.wait_child(), 'L');

    open("shared.dat", kFileModeBinary, 1);
    char byte = 0;
    file_get(1, 11, 1, &byte, 1);
    EXPECT_EQ(take_error(), 70u) << "GET of a locked byte";
    char five[5];
    file_get(1, 5, 1, five, 5);
    EXPECT_EQ(take_error(), 0u) << "GET before the locked range";
    file_put(1, 15, 1, "b", 1);
    EXPECT_EQ(take_error(), 70u) << "PUT into the locked range";
    file_put(1, 21, 1, "b", 1);
    EXPECT_EQ(take_error(), 0u) << "PUT after it";
    file_lock(1, 15, 1, 16, 1);
    EXPECT_EQ(take_error(), 70u) << "LOCK of an overlapping range";
    open("shared.dat", kFileModeInput, 2);
    BasicString* line = variable();
    file_line_input(2, line);
    EXPECT_EQ(take_error(), 70u) << "a line running into the locked range";
    EXPECT_EQ(file_loc(2), 1);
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
    EXPECT_EQ(read_file(path("shared.dat")), std::string(14, 'a') + "c" + std::string(5, 'a') + "b" + std::string(43, 'a'));
}

TEST_F(FileProcessTest, ALockOnAFileOpenedForInputHoldsAgainstTheOtherProcess) {
    write_file(path("read.txt"), "locked text\r\n");
    const std::string name = path("read.txt");
    Child child([&](Child& self) {
        file_open(bstr(name), kFileModeInput, kFileAccessDefault, kFileLockDefault, 1, 0, 0);
        file_lock(1, 0, 0, 0, 0);
        self.report(error_state.error_number == 0 ? 'L' : 'E');
        self.wait_parent();
        return 0;
    });
    ASSERT_EQ(child.wait_child(), 'L');
    open("read.txt", kFileModeBinary, 1);
    ASSERT_EQ(take_error(), 0u);
    file_put(1, 1, 1, "X", 1);
    EXPECT_EQ(take_error(), 70u);
    child.tell('q');
    EXPECT_EQ(child.finish(), 0);
    file_put(1, 1, 1, "X", 1);
    EXPECT_EQ(take_error(), 0u) << "the lock went with the process";
}

TEST_F(FileProcessTest, ShareRestrictionsAtOpenAreSeenByTheOtherProcess) {
    struct Case {
        const char* what;
        int32_t child_mode, child_lock;
        int32_t parent_mode, parent_lock;
        uint32_t error;
    };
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
        EXPECT_EQ(file_number_record(1) >= 0, c.error == 0);
        file_close(1);
        child.tell('q');
        EXPECT_EQ(child.finish(), 0);
        file_open(bstr(name), c.parent_mode, kFileAccessDefault, c.parent_lock, 1, 0, 0);
        EXPECT_EQ(take_error(), 0u) << "once the other process is gone";
        file_close(1);
        EXPECT_EQ(read_file(name), c.parent_mode == kFileModeOutput ? "" : "shared\r\n")
            << "a refused open changes nothing";
    }
}

TEST_F(FileProcessTest, AProcessKilledAfterAStatementLeavesEveryByteItWrote) {
    const std::string records = path("records.dat");
    const std::string lines = path("lines.txt");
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
            file_open(bstr(records), kFileModeRandom, kFileAccessDefault, kFileLockDefault, 1, 32, 1);
            file_open(bstr(lines), kFileModeOutput, kFileAccessDefault, kFileLockDefault, 2, 0, 0);
            for (int i = 0; i < 20; ++i) {
                const std::string r = record_bytes(i);
                file_put(1, i + 1, 1, r.data(), 32);
                file_print(2, bstr("line " + std::to_string(i)), 0, 1, 0);
                file_print(2, bstr(std::to_string(i * i)), 1, 0, 1);
                self.report(error_state.error_number == 0 ? 'S' : 'E');
                self.wait_parent();
            }
            return 0;
        });
        for (int i = 0; i < kill_after; ++i) {
            ASSERT_EQ(child.wait_child(), 'S');
            if (i + 1 < kill_after) child.tell('g');
        }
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
