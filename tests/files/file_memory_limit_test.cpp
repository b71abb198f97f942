// Reads whose size the file decides, under an address-space limit: a line or an INPUT$
// count larger than the memory the process may take is error 7 and the process goes on
// (no exception escapes, nothing is written past room, the process is not ended).
#include <fcntl.h>

#include "file_fixture.h"
#include "support/memory_limit.h"

namespace {

constexpr uint64_t kHeadroom = 192u << 20;

// INPUT$ of the whole file; the target changes only if the value is not empty.
void refused_input_chars(BasicString* target) {
    BasicString* value = file_input_chars(file_lof(1), 1);
    if (value->length != 0) string_assign(target, value);
}

class FileMemoryLimitTest : public FileTest {
protected:
    // A sparse file of `size` zero bytes: no line end, no end mark, no disk space.
    void sparse_file(const std::string& name, int64_t size) {
        const int fd = ::open(path(name).c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, size), 0);
        ::close(fd);
    }
    // In the limited child: the error the statement raised (its exit code), provided the
    // target kept its value and the runtime still reads a small file afterwards.
    int statement_error(const std::function<void()>& statement) {
        return run_with_memory_limit(kHeadroom, [&] {
            statement();
            const int error = static_cast<int>(take_error());
            file_close(1);
            write_file(path("small.txt"), "still here\r\n");
            open("small.txt", kFileModeInput, 2);
            BasicString* v = variable();
            file_line_input(2, v);
            const bool works = text_of(v) == "still here" && take_error() == 0;
            return works ? error : 100;
        });
    }
};

TEST_F(FileMemoryLimitTest, LargeReadsAreErrorSevenAndTheProgramGoesOn) {
    if (!kMemoryLimitTestsRun) GTEST_SKIP() << "sanitizer runtimes reserve more address space than the limit";
    sparse_file("line.txt", (int64_t{3} << 30) + 7);  // one line of 3 GiB, no line end
    sparse_file("big.dat", int64_t{1200} << 20);      // 1.2 GB

    const struct {
        const char* what;
        const char* file;
        int32_t mode;
        std::function<void(BasicString*)> statement;
    } cases[] = {
        {"LINE INPUT # of a 3 GiB line", "line.txt", kFileModeInput, [](BasicString* v) { file_line_input(1, v); }},
        {"INPUT # of a 3 GiB item", "line.txt", kFileModeInput, [](BasicString* v) { file_input_string(1, v); }},
        // A function: its value after the error is the empty string.
        {"INPUT$(LOF(1), #1) FOR INPUT", "big.dat", kFileModeInput, [](BasicString* v) { refused_input_chars(v); }},
        {"INPUT$(LOF(1), #1) FOR BINARY", "big.dat", kFileModeBinary, [](BasicString* v) { refused_input_chars(v); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int status = statement_error([&] {
            open(c.file, c.mode, 1);
            if (take_error() != 0) return;
            BasicString* v = variable();
            string_assign(v, bstr("kept"));
            c.statement(v);
            // The target keeps its value when the statement fails.
            if (text_of(v) != "kept") error_state.error_number = 99;
        });
        EXPECT_EQ(status, 7);
    }
}

}  // namespace
