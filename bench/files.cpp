// Speed of the file statements against the system calls and stdio doing the same work:
// RANDOM records against pwrite/pread, PRINT # and LINE INPUT # against fwrite/fgets.
// Prints each measured/baseline ratio after the runs.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "errors/errors.h"
#include "files/files.h"
#include "strings/strings.h"
#include "ratio_reporter.h"

namespace {

// 100,000 records of 128 bytes make a 12.8 MB file per iteration.
constexpr int kRecords = 100000;
constexpr int kRecordBytes = 128;
constexpr int kLines = 1000000;

// The lambda runs once, on the first call: it makes one temporary folder shared by every benchmark
// and starts the string engine. A failed mkdtemp aborts the program.
const std::string& folder() {
    static const std::string path = [] {
        char pattern[] = "/tmp/bench_files.XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        string_engine_init();
        return std::string(pattern);
    }();
    return path;
}

// The returned string is made between a temporary mark and its release in each caller.
BasicString* name_of(const std::string& path) {
    return string_new_literal(path.data(), static_cast<int32_t>(path.size()));
}

int32_t line_text(int i, char* out) { return std::snprintf(out, 32, "line number %d", i); }

// ---------------------------------------------------------------- RANDOM records

void random_records_runtime(benchmark::State& state) {
    const std::string path = folder() + "/records.dat";
    std::vector<uint8_t> record(kRecordBytes, 'r');
    for (auto _ : state) {
        // Taken before OPEN so the file-name string made for it is released at the end of the
        // iteration.
        const int32_t mark = string_temporary_mark();
        file_open(name_of(path), kFileModeRandom, kFileAccessDefault, kFileLockDefault, 1, kRecordBytes, 1);
        for (int i = 0; i < kRecords; ++i) {
            // The first four bytes of each record carry its index; the other 124 stay 'r'.
            std::memcpy(record.data(), &i, sizeof i);
            // Record numbers start at 1, so index i goes to record i + 1.
            file_put(1, i + 1, 1, record.data(), kRecordBytes);
        }
        int64_t sum = 0;
        for (int i = 0; i < kRecords; ++i) {
            file_get(1, i + 1, 1, record.data(), kRecordBytes);
            int value = 0;
            std::memcpy(&value, record.data(), sizeof value);
            sum += value;
        }
        file_close(1);
        string_release_temporaries(mark, 0);
        // 0 + 1 + ... + 99,999 = 99,999 * 100,000 / 2 = 4,999,950,000, which needs the 64-bit sum.
        if (error_pending() || sum != int64_t{kRecords} * (kRecords - 1) / 2) state.SkipWithError("records read back wrong");
    }
    // Removed after the runs so the folder is empty for the rmdir in main.
    unlink(path.c_str());
}

void random_records_syscalls(benchmark::State& state) {
    const std::string path = folder() + "/records_raw.dat";
    std::vector<uint8_t> record(kRecordBytes, 'r');
    for (auto _ : state) {
        // No O_TRUNC: the three iterations rewrite the same offsets in the same file.
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        for (int i = 0; i < kRecords; ++i) {
            std::memcpy(record.data(), &i, sizeof i);
            // Byte offset i * 128 is where the runtime's record i + 1 sits.
            if (pwrite(fd, record.data(), kRecordBytes, static_cast<off_t>(i) * kRecordBytes) != kRecordBytes) std::abort();
        }
        int64_t sum = 0;
        for (int i = 0; i < kRecords; ++i) {
            if (pread(fd, record.data(), kRecordBytes, static_cast<off_t>(i) * kRecordBytes) != kRecordBytes) std::abort();
            int value = 0;
            std::memcpy(&value, record.data(), sizeof value);
            sum += value;
        }
        close(fd);
        benchmark::DoNotOptimize(sum);
    }
    unlink(path.c_str());
}

// ---------------------------------------------------------------- text lines

void text_lines_runtime(benchmark::State& state) {
    const std::string path = folder() + "/lines.txt";
    char text[32];
    for (auto _ : state) {
        const int32_t mark = string_temporary_mark();
        file_open(name_of(path), kFileModeOutput, kFileAccessDefault, kFileLockDefault, 1, 0, 0);
        for (int i = 0; i < kLines; ++i) {
            const int32_t length = line_text(i, text);
            file_print_bytes(1, reinterpret_cast<const uint8_t*>(text), length, 0, 0, 1);
        }
        file_close(1);
        file_open(name_of(path), kFileModeInput, kFileAccessDefault, kFileLockDefault, 1, 0, 0);
        // One string is reused by every LINE INPUT #.
        BasicString* line = string_new(0, false);
        int64_t characters = 0;
        for (int i = 0; i < kLines; ++i) {
            file_line_input(1, line);
            characters += line->length;
            // Released after each line so temporaries made while reading do not pile up over a
            // million lines.
            string_release_temporaries(mark, 0);
        }
        file_close(1);
        string_free(line);
        string_release_temporaries(mark, 0);
        // Every line has at least 13 characters (see line_text), so fewer than 12 per line on
        // average means lines were lost or cut.
        if (error_pending() || characters < kLines * 12) state.SkipWithError("lines read back wrong");
    }
    unlink(path.c_str());
}

void text_lines_stdio(benchmark::State& state) {
    const std::string path = folder() + "/lines_stdio.txt";
    char text[32];
    char line[64];
    for (auto _ : state) {
        FILE* out = std::fopen(path.c_str(), "wb");
        for (int i = 0; i < kLines; ++i) {
            const int32_t length = line_text(i, text);
            // The longest text is 18 bytes, so the CR LF at 18 and 19 fits in text[32].
            text[length] = '\r';
            text[length + 1] = '\n';
            std::fwrite(text, 1, static_cast<size_t>(length) + 2, out);
        }
        std::fclose(out);
        FILE* in = std::fopen(path.c_str(), "rb");
        int64_t characters = 0;
        while (std::fgets(line, sizeof line, in) != nullptr) characters += static_cast<int64_t>(std::strlen(line)) - 2;
        std::fclose(in);
        benchmark::DoNotOptimize(characters);
    }
    unlink(path.c_str());
}

// Fixed iteration counts, because one iteration already writes 12.8 MB or a million lines.
BENCHMARK(random_records_runtime)->Name("random_records/runtime")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(random_records_syscalls)->Name("random_records/pwrite_pread")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(text_lines_runtime)->Name("text_lines/runtime")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(text_lines_stdio)->Name("text_lines/fwrite_fgets")->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    // Each pair divides the runtime's time by its baseline's.
    const int status = bench_main_with_ratios(argc, argv,
                                              {{"random_records/runtime", "random_records/pwrite_pread"},
                                               {"text_lines/runtime", "text_lines/fwrite_fgets"}});
    // rmdir removes only an empty folder, so it relies on every benchmark unlinking its file.
    rmdir(folder().c_str());
    return status;
}
